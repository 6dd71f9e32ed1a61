/*
 * Brings a launcher's token in from the environment or from bus data, and writes it out as
 * platform data. Both ways in go through IsAcceptableToken, so a part they return is either empty
 * or visible ASCII.
 */
#include "launch_token.h"

#include <cstdlib>

namespace desktop {
namespace {

QByteArray TakeVariable(const char* name) {
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): no other thread runs yet
    // Copied before unsetenv, which may invalidate getenv's pointer; a refused value leaves the
    // environment too.
    const QByteArray taken = value != nullptr && IsAcceptableToken(QString::fromLatin1(value)) ? value : "";
    ::unsetenv(name);  // NOLINT(concurrency-mt-unsafe)
    return taken;
}

QByteArray TokenIn(const QVariantMap& data, const QString& key) {
    const QVariant value = data.value(key);
    // The type is checked because toString would turn the number 5 into "5"; a missing key gives
    // an invalid variant, which fails here as well.
    if (value.typeId() != QMetaType::QString || !IsAcceptableToken(value.toString())) return {};
    return value.toString().toLatin1();
}

}  // namespace

LaunchToken TakeLaunchToken() { return {TakeVariable("XDG_ACTIVATION_TOKEN"), TakeVariable("DESKTOP_STARTUP_ID")}; }

bool IsAcceptableToken(const QString& text) {
    if (text.isEmpty() || text.size() > kMaxLaunchTokenBytes) return false;
    for (const QChar c : text)
        if (c.unicode() <= u' ' || c.unicode() > u'~') return false;
    return true;
}

QVariantMap PlatformData(const LaunchToken& token) {
    QVariantMap data;
    if (!token.activation.isEmpty()) data.insert(kActivationTokenKey, QString::fromLatin1(token.activation));
    if (!token.startupId.isEmpty()) data.insert(kStartupIdKey, QString::fromLatin1(token.startupId));
    return data;
}

LaunchToken TokenFromPlatformData(const QVariantMap& data) {
    return {TokenIn(data, kActivationTokenKey), TokenIn(data, kStartupIdKey)};
}

}  // namespace desktop

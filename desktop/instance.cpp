#include "instance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QElapsedTimer>
#include <cstdio>

#include "mpris.h"

namespace desktop {
namespace {

enum class Claim { Owned, Taken, NoBus };

Claim ClaimName(QDBusConnection& bus) {
    QDBusConnectionInterface* daemon = bus.interface();
    if (!daemon) return Claim::NoBus;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = daemon->registerService(
        kBusName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) return Claim::NoBus;
    return reply.value() == QDBusConnectionInterface::ServiceRegistered ? Claim::Owned : Claim::Taken;
}

// Empty when the running player took the files; else why not. Launch first, then Open for a player
// of a version without Launch (as hand_over.cpp does).
QString HandOver(QDBusConnection& bus, const QByteArrayList& files, const LaunchToken& token, int timeoutMs) {
    QElapsedTimer waited;
    waited.start();
    QDBusMessage call = QDBusMessage::createMethodCall(kBusName, kObjectPath, kInstanceInterface,
                                                       QStringLiteral("Launch"));
    call << QVariant::fromValue(files) << PlatformData(token);
    QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    const int left = timeoutMs - static_cast<int>(waited.elapsed());
    if (QDBusError(reply).type() == QDBusError::UnknownMethod && left > 0) {
        call = QDBusMessage::createMethodCall(kBusName, kObjectPath, kInstanceInterface, QStringLiteral("Open"));
        call << QVariant::fromValue(files);
        reply = bus.call(call, QDBus::Block, left);
    }
    if (reply.type() == QDBusMessage::ReplyMessage) return {};
    return reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
}

}  // namespace

void ConnectSessionBus() { QDBusConnection::sessionBus(); }

Instance::Instance(const QByteArrayList& files, const LaunchToken& token, int handOverMs)
    : files_(files), token_(token), service_(std::make_unique<MprisService>()) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // The object first: a launch that finds the name owned may call it at once.
    bus.registerObject(kObjectPath, service_.get(), QDBusConnection::ExportAdaptors);
    // Twice: a player that ends between our two steps leaves the name free for the second try.
    QElapsedTimer waited;
    waited.start();
    QString failure;
    for (int attempt = 0; attempt < 2; ++attempt) {
        switch (ClaimName(bus)) {
            case Claim::Owned: ownsName_ = true; return;
            case Claim::NoBus: return;
            case Claim::Taken: break;
        }
        const int left = handOverMs - int(waited.elapsed());
        if (left <= 0) break;
        failure = HandOver(bus, files_, token_, left);
        if (failure.isEmpty()) {
            handedOver_ = true;
            return;
        }
    }
    // The launch that tried before the toolkit started said why already.
    if (handOverMs <= 0) return;
    if (failure.isEmpty()) failure = QStringLiteral("no answer");
    std::fprintf(stderr, "mp3player: the running player did not take the files (%s); playing here instead\n",
                 qPrintable(failure));
}

Instance::~Instance() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    bus.unregisterObject(kObjectPath);
    // The name is given back without waiting for the bus's answer: a busy or hung bus must not hold
    // the program's end (the bus gives it back by itself anyway once this connection closes).
    if (ownsName_) {
        QDBusMessage release = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReleaseName"));
        release << kBusName;
        bus.send(release);
    }
}

}  // namespace desktop

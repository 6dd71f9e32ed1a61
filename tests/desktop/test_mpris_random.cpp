// A seeded random walk over the player's bus interfaces: thousands of calls picked from every method
// and property of org.mpris.MediaPlayer2, org.mpris.MediaPlayer2.Player and the player's own
// org.mp3player.Instance, with extreme and malformed arguments (integers at their ends, doubles that
// are no numbers, wrong types and counts, URIs and paths of every odd shape), while the window plays
// into a capture output that the walk renders now and then. After every call: the call was
// answered, and what the player shows is within its ranges.
//
// The seed is printed; MPRIS_RANDOM_SEED=<n> replays a walk, and MPRIS_RANDOM_TRACE=1 prints each
// call before it is sent (a crash leaves no failure message behind).
//
// Quit is left out: it ends the application's event loop (QCoreApplication::exit), which also makes
// every event loop the test starts afterwards return at once, so no later call would be served.
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QDBusVariant>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "fixtures.h"
#include "mpris.h"
#include "mpris_bus.h"
#include "playlist_box.h"
#include "test_playback_support.h"

namespace {

using mpristest::AsMap;
using mpristest::Bus;
using mpristest::Ok;

constexpr std::uint64_t kDefaultSeed = 20240611;
constexpr int kCalls = 3000;
// The calls shown with a failure, the latest last.
constexpr std::size_t kTrailLength = 16;

// Whether every entry that reaches the playlist, whichever way it came in, is held to the entry
// rule: no zero byte, no CR or LF, at most kLongestEntryBytes.
constexpr bool kCheckPlaylistEntryRule = true;
constexpr qsizetype kLongestEntryBytes = PATH_MAX - 1;

const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = desktop::kPlayerInterface;
const QString kInstance = desktop::kInstanceInterface;
const QString kProperties = mpristest::kProperties;

const QStringList kRootProperties{
    "CanQuit", "CanRaise", "HasTrackList", "Identity", "DesktopEntry", "SupportedUriSchemes", "SupportedMimeTypes"};
const QStringList kPlayerProperties{"PlaybackStatus", "Rate",        "Metadata",  "Volume",        "Position",
                                    "MinimumRate",    "MaximumRate", "CanGoNext", "CanGoPrevious", "CanPlay",
                                    "CanPause",       "CanSeek",     "CanControl"};
// Names no interface of the player has (the first two are optional in MPRIS and left out).
const QStringList kUnknownProperties{"LoopStatus", "Shuffle", "volume", "Bogus", ""};

// The walk's one source of chance: everything it draws comes from the seed.
class Draw {
public:
    explicit Draw(std::uint64_t seed) : engine_(seed) {}

    // A whole number in [low, high].
    qint64 Between(qint64 low, qint64 high) { return std::uniform_int_distribution<qint64>(low, high)(engine_); }
    int Below(int n) { return int(Between(0, n - 1)); }
    bool Percent(int chance) { return Below(100) < chance; }
    qint64 AnyInt64() { return qint64(engine_()); }
    double Uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(engine_); }

    template <typename List>
    const auto& Pick(const List& items) {
        return *std::next(std::begin(items), Below(int(std::size(items))));
    }
    template <typename T>
    T Pick(std::initializer_list<T> items) {
        return *std::next(items.begin(), Below(int(items.size())));
    }

    QByteArray Bytes(qsizetype size) {
        QByteArray bytes(size, '\0');
        for (char& byte : bytes) byte = char(Between(0, 255));
        return bytes;
    }

private:
    std::mt19937_64 engine_;
};

// The fixtures the walk hands the player.
struct Files {
    QByteArrayList playable;  // short real audio files
    QByteArrayList broken;    // a missing file, one that is not audio, an empty one
    QByteArray folder;
};

// What the walk knows of the player from its last look.
struct Seen {
    QString trackId = desktop::kNoTrack;
    qlonglong lengthUs = 0;
    QStringList trackIds;  // every track id seen, for stale ones
    int entriesChecked = 0;
    // Looks at which a track was loaded, playing, paused.
    int loaded = 0;
    int playing = 0;
    int paused = 0;
};

QDBusMessage MethodCall(const QString& interface, const QString& member, const QVariantList& arguments = {},
                        const QString& path = desktop::kObjectPath) {
    QDBusMessage call = QDBusMessage::createMethodCall(desktop::kBusName, path, interface, member);
    call.setArguments(arguments);
    return call;
}

// ---- values ----

qlonglong Microseconds(Draw& d, qlonglong lengthUs) {
    constexpr qlonglong kMin = std::numeric_limits<qlonglong>::min();
    constexpr qlonglong kMax = std::numeric_limits<qlonglong>::max();
    switch (d.Below(4)) {
        case 0:
            return d.Pick({kMin, kMin + 1, -9'000'000'000'000LL, -1'000'000LL, -1LL, 0LL, 1LL, 1'000'000LL,
                           9'000'000'000'000LL, kMax - 1, kMax});
        case 1: return d.AnyInt64();
        case 2: return lengthUs + d.Between(-2, 2);  // about the end of the track
        default: return d.Between(-2 * lengthUs - 1'000'000, 2 * lengthUs + 1'000'000);
    }
}

double AnyDouble(Draw& d) {
    using Limits = std::numeric_limits<double>;
    if (d.Percent(25)) return d.Uniform(-3.0, 3.0);
    static const std::vector<double> kEdges{Limits::quiet_NaN(), -Limits::quiet_NaN(), Limits::infinity(),
                                            -Limits::infinity(), -0.0, 0.0, 1.0, -1.0, 0.5, Limits::denorm_min(),
                                            -Limits::denorm_min(), Limits::min(), Limits::max(), Limits::lowest(), 1e19,
                                            -1e19, Limits::epsilon(), 1.0 + Limits::epsilon(),
                                            // the rate's ends (MinimumRate, MaximumRate) and just past them
                                            100 / 44100.0, 100000 / 44100.0, 99 / 44100.0, 100001 / 44100.0};
    return d.Pick(kEdges);
}

// Text as callers might send it: path and URI syntax, escapes good and bad, other scripts, and
// now and then any UTF-16 unit at all (a zero, a lone surrogate, a control character).
QString AnyText(Draw& d, qint64 pieces) {
    static const QStringList kPieces{"a",   "Z",   "0",   "/",      "..",           ".",     "%",   "%00",
                                     "%0A", "%0d", "%zz", "%2F",    "%E9",          "%ff",   " ",   "?",
                                     "#",   ":",   "@",   "\u00e9", "\u65e5\u672c", "\t",    "\\",  "//",
                                     "~",   "*",   "'",   "\"",     "[::1]",        "file:", ".mp3"};
    QString text;
    for (qint64 i = 0; i < pieces; ++i) {
        if (d.Percent(10))
            text += QChar(char16_t(d.Between(0, 0xffff)));
        else
            text += d.Pick(kPieces);
    }
    return text;
}

QString FileUri(const QByteArray& path) {
    return QString::fromLatin1(QUrl::fromLocalFile(QFile::decodeName(path)).toEncoded());
}

QString AnyUri(Draw& d, const Files& files) {
    const QByteArray fixture = d.Pick(files.playable);
    const QString encodedFixture = QString::fromLatin1(fixture.toPercentEncoding("/"));
    switch (d.Below(15)) {
        case 0: return FileUri(fixture);
        case 1: return QUrl::fromLocalFile(QFile::decodeName(fixture)).toString();  // spaces and all unencoded
        case 2: return "file://localhost" + encodedFixture;
        case 3: return d.Pick({QStringLiteral("file://otherhost/x.mp3"), "file://otherhost" + encodedFixture});
        case 4: return d.Pick({QStringLiteral("file:///x%00.mp3"), "file://" + encodedFixture + "%00"});
        case 5: return "file://" + encodedFixture + d.Pick({"%0A", "%0D", "%0D%0A", "%0A/b.mp3"});
        case 6: return "file:///" + QString::fromLatin1(d.Bytes(d.Between(0, 64)).toPercentEncoding("/"));
        case 7: {
            // A path about as long as a path may be, and one more byte or so.
            const qsizetype bytes = d.Between(kLongestEntryBytes - 2, kLongestEntryBytes + 2);
            return "file:///" + QString(bytes - 1, QLatin1Char('a'));
        }
        case 8: {
            // Random bytes, percent-encoded: the URI is three times as long as the path.
            QByteArray path = d.Bytes(d.Between(kLongestEntryBytes - 2, kLongestEntryBytes + 2));
            path[0] = '/';
            return "file://" + QString::fromLatin1(path.toPercentEncoding("/"));
        }
        case 9:
            return d.Pick({"http://example.org/a.mp3", "https://localhost/a.mp3", "ftp://host/a.mp3",
                           "smb://host/share/a.mp3", "sftp://host/a.mp3", "data:audio/mpeg;base64,AAAA", "mailto:a@b.c",
                           "javascript:alert(1)", "about:blank", "trash:///a.mp3"});
        case 10: return AnyText(d, d.Between(0, 24));
        case 11: return "file://" + AnyText(d, d.Between(0, 24));
        case 12: return FileUri(d.Pick(files.broken));
        case 13:
            return d.Pick({"", "file:", "file://", "file:///", "/abs/no/scheme.mp3", "file:relative.mp3",
                           "FILE:///x.mp3", "file:////x.mp3", "file:///..", "file://[::1]/x.mp3"});
        default: return FileUri(files.folder);
    }
}

// A playlist entry as a second launch might hand it over.
QByteArray AnyEntry(Draw& d, const Files& files) {
    const QByteArray fixture = d.Pick(files.playable);
    switch (d.Below(12)) {
        case 0:
        case 1: return fixture;
        case 2: return d.Pick(files.broken);
        case 3: {
            // Two names on one line, as a playlist file would split them.
            const char* lineBreak = d.Pick({"\n", "\r", "\r\n"});
            return fixture + lineBreak + d.Pick(files.playable);
        }
        case 4: {
            QByteArray entry = fixture;
            entry.insert(d.Between(0, entry.size()), '\0');
            return entry;
        }
        case 5: return d.Bytes(d.Between(0, 64));
        case 6: {
            // About the longest entry, now and then with one byte no entry may hold.
            QByteArray entry = '/' + QByteArray(d.Between(kLongestEntryBytes - 2, kLongestEntryBytes + 2) - 1, 'a');
            if (d.Percent(30)) {
                const qint64 at = d.Between(1, entry.size() - 1);
                entry[at] = d.Pick({'\0', '\r', '\n'});
            }
            return entry;
        }
        case 7: {
            QByteArray entry = d.Bytes(d.Between(kLongestEntryBytes - 2, kLongestEntryBytes + 2));
            entry[0] = '/';
            return entry;
        }
        case 8: return QByteArray();
        case 9: return files.folder;
        case 10: return QByteArray("a.wav");  // relative
        default: return fixture + "/";
    }
}

QVariant ObjectPath(const QString& path) { return QVariant::fromValue(QDBusObjectPath(path)); }

// The track id of a SetPosition. A path that is no object path at all cannot be sent (the client's
// library refuses it before the bus sees it), so the bad ones here are well-formed paths of no
// track, and a string in place of a path.
QVariant AnyTrackId(Draw& d, const Seen& seen) {
    switch (d.Below(8)) {
        case 0:
        case 1:
        case 2: return ObjectPath(seen.trackId);
        case 3: return ObjectPath(seen.trackIds.isEmpty() ? desktop::kNoTrack : d.Pick(seen.trackIds));
        case 4: return ObjectPath(desktop::kNoTrack);
        case 5:
            return ObjectPath(d.Pick({QStringLiteral("/"), desktop::kObjectPath, desktop::kTrackIdPrefix + "0",
                                      desktop::kTrackIdPrefix + "18446744073709551616",
                                      desktop::kTrackIdPrefix + "99999999999999999999999999999",
                                      QStringLiteral("/org/mp3player/track")}));
        case 6: return seen.trackId;
        default: return ObjectPath(seen.trackId + "/0");
    }
}

// A value of any type the bus carries, for arguments of the wrong type.
QVariant AnyValue(Draw& d, const Seen& seen, int depth = 0) {
    switch (d.Below(depth > 1 ? 14 : 15)) {
        case 0: return Microseconds(d, seen.lengthUs);                                             // x
        case 1: return AnyDouble(d);                                                               // d
        case 2: return AnyText(d, d.Between(0, 8));                                                // s
        case 3: return d.Percent(50);                                                              // b
        case 4: return ObjectPath(seen.trackId);                                                   // o
        case 5: return d.Bytes(d.Between(0, 16));                                                  // ay
        case 6: return QVariant::fromValue(QByteArrayList{d.Bytes(3), QByteArray()});              // aay
        case 7: return QStringList{AnyText(d, 2), QString()};                                      // as
        case 8: return int(d.AnyInt64());                                                          // i
        case 9: return uint(d.AnyInt64());                                                         // u
        case 10: return QVariant::fromValue(uchar(d.Between(0, 255)));                             // y
        case 11: return QVariant::fromValue(qint16(d.AnyInt64()));                                 // n
        case 12: return QVariant::fromValue(QDBusSignature(QStringLiteral("a{sv}")));              // g
        case 13: return QVariantMap{{QStringLiteral("mpris:trackid"), ObjectPath(seen.trackId)}};  // a{sv}
        default: return QVariant::fromValue(QDBusVariant(AnyValue(d, seen, depth + 1)));           // v
    }
}

QString AnyInterface(Draw& d) {
    return d.Pick({kRoot, kPlayer, kPlayer, kInstance, kProperties, QStringLiteral("org.example.Bogus"), QString()});
}

QString AnyPropertyName(Draw& d) {
    switch (d.Below(5)) {
        case 0: return d.Pick(kRootProperties);
        case 1: return d.Pick(kUnknownProperties);
        default: return d.Pick(kPlayerProperties);
    }
}

// Properties.Set: mostly the two writable properties with doubles of every kind; also read-only and
// unknown ones, values of other types, and the value missing, bare or followed by one more.
QDBusMessage AnySet(Draw& d, const Seen& seen) {
    const QString interface = d.Percent(70) ? kPlayer : AnyInterface(d);
    const QString name = d.Percent(60) ? d.Pick({QStringLiteral("Volume"), QStringLiteral("Rate")})
                                       : AnyPropertyName(d);
    const QVariant value = d.Percent(70) ? QVariant(AnyDouble(d)) : AnyValue(d, seen);
    QVariantList arguments{interface, name, QVariant::fromValue(QDBusVariant(value))};
    switch (d.Below(10)) {
        case 0: arguments.removeLast(); break;
        case 1: arguments.last() = value; break;
        case 2: arguments << AnyValue(d, seen); break;
        default: break;
    }
    return MethodCall(kProperties, "Set", arguments);
}

// A method of the player with arguments of random types and number, on its own interface or on
// none (then the member name alone chooses the method).
QDBusMessage AnyMalformed(Draw& d, const Seen& seen) {
    static const std::vector<std::pair<QString, QString>> kMethods{
        {kRoot, "Raise"},         {kPlayer, "Next"},    {kPlayer, "Previous"}, {kPlayer, "Pause"},
        {kPlayer, "PlayPause"},   {kPlayer, "Stop"},    {kPlayer, "Play"},     {kPlayer, "Seek"},
        {kPlayer, "SetPosition"}, {kPlayer, "OpenUri"}, {kInstance, "Open"},   {kProperties, "Get"},
        {kProperties, "GetAll"},  {kProperties, "Set"}, {kInstance, "Launch"},
    };
    const auto& [interface, member] = d.Pick(kMethods);
    QVariantList arguments;
    for (qint64 i = d.Between(0, 3); i > 0; --i) arguments << AnyValue(d, seen);
    return MethodCall(d.Percent(20) ? QString() : interface, member, arguments);
}

// What is not there: other objects, unknown members, and the bus's own standard interfaces.
QDBusMessage AnyElsewhere(Draw& d) {
    switch (d.Below(4)) {
        case 0: return MethodCall("org.freedesktop.DBus.Introspectable", "Introspect");
        case 1: return MethodCall("org.freedesktop.DBus.Peer", "Ping");
        case 2:
            return MethodCall(kPlayer, "Play", {},
                              d.Pick({QStringLiteral("/"), QStringLiteral("/org/mpris/MediaPlayer2/Player")}));
        default: {
            const QString interface = d.Pick({kPlayer, kRoot, QString()});
            return MethodCall(interface, d.Pick({"Bogus", "raise", "OpenURI"}));
        }
    }
}

// A launcher's platform data: tokens of every length and character, values of other types, keys of
// no meaning.
QVariantMap AnyPlatformData(Draw& d, const Seen& seen) {
    QVariantMap data;
    for (qint64 i = d.Between(0, 3); i > 0; --i) {
        const QString key = d.Pick({desktop::kActivationTokenKey, desktop::kStartupIdKey, QStringLiteral("other")});
        switch (d.Below(4)) {
            case 0: data.insert(key, AnyText(d, d.Between(0, 8))); break;
            case 1: data.insert(key, QString(int(d.Between(1, 20000)), QChar(u'a' + char16_t(d.Below(26))))); break;
            case 2: data.insert(key, QString::fromLatin1(d.Bytes(d.Between(0, 64)).toHex())); break;
            default: data.insert(key, AnyValue(d, seen)); break;
        }
    }
    return data;
}

QDBusMessage AnyCall(Draw& d, const Seen& seen, const Files& files) {
    const int roll = d.Below(100);
    if (roll < 18) {
        QVariantList arguments;
        if (d.Percent(10)) arguments << AnyValue(d, seen);  // one it does not take
        return MethodCall(kPlayer, d.Pick({"Next", "Previous", "Pause", "PlayPause", "Stop", "Play"}), arguments);
    }
    if (roll < 20) return MethodCall(kRoot, "Raise");
    if (roll < 28) return MethodCall(kPlayer, "Seek", {Microseconds(d, seen.lengthUs)});
    if (roll < 36) return MethodCall(kPlayer, "SetPosition", {AnyTrackId(d, seen), Microseconds(d, seen.lengthUs)});
    if (roll < 44) return MethodCall(kPlayer, "OpenUri", {AnyUri(d, files)});
    if (roll < 50) {
        QByteArrayList entries;
        for (qint64 i = d.Between(0, 3); i > 0; --i) entries << AnyEntry(d, files);
        if (d.Percent(50)) return MethodCall(kInstance, "Open", {QVariant::fromValue(entries)});
        return MethodCall(kInstance, "Launch", {QVariant::fromValue(entries), AnyPlatformData(d, seen)});
    }
    if (roll < 60) return MethodCall(kProperties, "Get", {AnyInterface(d), AnyPropertyName(d)});
    if (roll < 64) return MethodCall(kProperties, "GetAll", {AnyInterface(d)});
    if (roll < 76) return AnySet(d, seen);
    if (roll < 96) return AnyMalformed(d, seen);
    return AnyElsewhere(d);
}

// ---- what the walk prints ----

// Bytes as the trail shows them: printable ASCII as it is, any other byte as \xNN, long ones cut.
QString Cut(const QByteArray& bytes) {
    constexpr qsizetype kShown = 160;
    QString shown;
    for (const char byte : bytes.left(kShown)) {
        const auto code = static_cast<unsigned char>(byte);
        if (code >= 0x20 && code < 0x7f && code != '\\')
            shown += QLatin1Char(byte);
        else
            shown += QStringLiteral("\\x%1").arg(code, 2, 16, QLatin1Char('0'));
    }
    return bytes.size() > kShown ? QStringLiteral("%1...(%2 bytes)").arg(shown).arg(bytes.size()) : shown;
}

QString Shown(const QVariant& value) {
    const int type = value.userType();
    if (type == qMetaTypeId<QDBusVariant>()) return "v:" + Shown(value.value<QDBusVariant>().variant());
    if (type == qMetaTypeId<QDBusObjectPath>()) return "o:" + value.value<QDBusObjectPath>().path();
    if (type == qMetaTypeId<QDBusSignature>()) return "g:" + value.value<QDBusSignature>().signature();
    if (type == qMetaTypeId<QByteArrayList>()) {
        QStringList items;
        for (const QByteArray& bytes : value.value<QByteArrayList>()) items << "ay:" + Cut(bytes);
        return "[" + items.join(", ") + "]";
    }
    if (type == QMetaType::QByteArray) return "ay:" + Cut(value.toByteArray());
    if (type == QMetaType::Double) return "d:" + QString::number(value.toDouble(), 'g', 17);
    if (type == QMetaType::QString) return "s:\"" + Cut(value.toString().toUtf8()) + "\"";
    if (type == QMetaType::QStringList) return "as:" + Cut(value.toStringList().join('|').toUtf8());
    return QString::fromLatin1(value.typeName()) + ":" + Cut(value.toString().toUtf8());
}

QString Described(const QDBusMessage& call) {
    QStringList arguments;
    for (const QVariant& argument : call.arguments()) arguments << Shown(argument);
    const QString path = call.path() == desktop::kObjectPath ? QString() : call.path() + " ";
    return QStringLiteral("%1%2.%3(%4)").arg(path, call.interface(), call.member(), arguments.join(", "));
}

// ---- what is checked ----

// Why reply is no answer (empty when it is a reply or an error reply of the player or the bus).
QString Unanswered(const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ReplyMessage) return {};
    if (reply.type() != QDBusMessage::ErrorMessage) return QStringLiteral("no reply at all");
    static const QStringList kLost{"org.freedesktop.DBus.Error.NoReply", "org.freedesktop.DBus.Error.Timeout",
                                   "org.freedesktop.DBus.Error.TimedOut", "org.freedesktop.DBus.Error.Disconnected"};
    if (reply.errorName().isEmpty() || kLost.contains(reply.errorName()))
        return QStringLiteral("no answer: %1 %2").arg(reply.errorName(), reply.errorMessage());
    return {};
}

QString StatusOf(Player::Playback state) {
    switch (state) {
        case Player::Playback::Playing: return QStringLiteral("Playing");
        case Player::Playback::Paused: return QStringLiteral("Paused");
        case Player::Playback::Stopped: break;
    }
    return QStringLiteral("Stopped");
}

std::optional<double> DoubleOf(const QVariantMap& properties, const QString& name) {
    const QVariant value = properties.value(name);
    if (value.userType() != QMetaType::Double) return std::nullopt;
    return value.toDouble();
}

bool IsObjectPath(const QString& path) {
    static const QRegularExpression kPath(QStringLiteral("^(/|(/[A-Za-z0-9_]+)+)$"));
    return kPath.match(path).hasMatch();
}

QString EntryProblem(const QByteArray& entry) {
    if (entry.contains('\0')) return QStringLiteral("a zero byte");
    if (entry.contains('\r') || entry.contains('\n')) return QStringLiteral("a line break");
    if (entry.size() > kLongestEntryBytes) return QStringLiteral("%1 bytes").arg(entry.size());
    return {};
}

// What is wrong with what the player shows now (empty: nothing); seen learns the current track.
QString Look(Bus& bus, Seen& seen) {
    const QDBusMessage reply = bus.Call(kProperties, "GetAll", {kPlayer});
    if (!Ok(reply)) return QStringLiteral("GetAll failed: %1 %2").arg(reply.errorName(), reply.errorMessage());
    const QVariantMap all = AsMap(reply.arguments().value(0));
    QStringList problems;

    const QString status = all.value("PlaybackStatus").toString();
    if (!QStringList{"Playing", "Paused", "Stopped"}.contains(status)) problems << "PlaybackStatus " + status;
    const QString windowStatus = StatusOf(bus.p.form->GetPlayer().State());
    if (status != windowStatus)
        problems << QStringLiteral("PlaybackStatus %1, the window %2").arg(status, windowStatus);

    const std::optional<double> volume = DoubleOf(all, "Volume");
    if (!volume || !std::isfinite(*volume) || *volume < 0.0 || *volume > 1.0)
        problems << "Volume " + Shown(all.value("Volume"));
    const std::optional<double> rate = DoubleOf(all, "Rate");
    const std::optional<double> minimum = DoubleOf(all, "MinimumRate");
    const std::optional<double> maximum = DoubleOf(all, "MaximumRate");
    if (!rate || !minimum || !maximum || !std::isfinite(*rate) || !std::isfinite(*minimum) ||
        !std::isfinite(*maximum) || *minimum <= 0.0 || *rate < *minimum || *rate > *maximum)
        problems << QStringLiteral("Rate %1 (from %2 to %3)")
                        .arg(Shown(all.value("Rate")), Shown(all.value("MinimumRate")),
                             Shown(all.value("MaximumRate")));

    const QVariantMap metadata = AsMap(all.value("Metadata"));
    const QVariant id = metadata.value("mpris:trackid");
    const QString track = id.value<QDBusObjectPath>().path();
    if (id.userType() != qMetaTypeId<QDBusObjectPath>() || !IsObjectPath(track))
        problems << "mpris:trackid " + Shown(id);
    const bool hasLength = metadata.contains("mpris:length");
    if ((track == desktop::kNoTrack) == hasLength)
        problems << QStringLiteral("track %1 with%2 a length").arg(track, hasLength ? "" : "out");
    const qlonglong lengthUs = metadata.value("mpris:length").toLongLong();
    const QVariant position = all.value("Position");
    if (position.userType() != QMetaType::LongLong || lengthUs < 0 || position.toLongLong() < 0 ||
        position.toLongLong() > lengthUs)
        problems << QStringLiteral("Position %1 of %2 us").arg(Shown(position)).arg(lengthUs);

    if (kCheckPlaylistEntryRule) {
        const PlaylistBox* box = bus.p.form->Bibliotheque;
        if (box->count() < seen.entriesChecked) seen.entriesChecked = 0;
        for (int row = seen.entriesChecked; row < box->count(); ++row) {
            const QByteArray entry = playlistbox::EntryAt(box, row);
            const QString problem = EntryProblem(entry);
            if (!problem.isEmpty())
                problems << QStringLiteral("playlist row %1 holds %2: %3").arg(row).arg(problem, Cut(entry));
        }
        seen.entriesChecked = box->count();
    }

    seen.trackId = track;
    seen.lengthUs = lengthUs;
    if (hasLength && !seen.trackIds.contains(track)) seen.trackIds << track;
    seen.loaded += hasLength;
    seen.playing += status == "Playing";
    seen.paused += status == "Paused";
    return problems.join("; ");
}

}  // namespace

class MprisRandomTest : public QObject {
    Q_OBJECT

private:
    testsupport::TempDir dir_;
    Files files_;

private slots:
    void initTestCase();
    void randomCalls();
};

void MprisRandomTest::initTestCase() {
    for (const std::string& path :
         {testsupport::makeTone(dir_, "a.wav", playtest::kRate, 2, 1.0, 440.0),
          testsupport::makeTone(dir_, "b mono.wav", 22050, 1, 0.6, 660.0),
          testsupport::makeMp3Tone(dir_, "c \u00e9t\u00e9.mp3", playtest::kRate, 2, 1.0, "-b 128", 880.0)})
        files_.playable << QByteArray::fromStdString(path);
    std::ofstream(dir_.file("junk.mp3")) << "not audio at all\n";
    std::ofstream(dir_.file("empty.wav")).close();
    for (const char* name : {"missing.wav", "junk.mp3", "empty.wav"})
        files_.broken << QByteArray::fromStdString(dir_.file(name));
    files_.folder = QByteArray::fromStdString(dir_.path());
}

// Every call answered, and the player within its ranges after each one, whatever was sent.
void MprisRandomTest::randomCalls() {
    std::uint64_t seed = kDefaultSeed;
    if (qEnvironmentVariableIsSet("MPRIS_RANDOM_SEED")) {
        bool ok = false;
        seed = qEnvironmentVariable("MPRIS_RANDOM_SEED").toULongLong(&ok, 0);
        QVERIFY2(ok, "MPRIS_RANDOM_SEED is no number");
    }
    const bool trace = qEnvironmentVariableIsSet("MPRIS_RANDOM_TRACE");
    qInfo("seed %llu (MPRIS_RANDOM_SEED=%llu replays this walk; MPRIS_RANDOM_TRACE=1 prints its calls)",
          static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));

    Draw d(seed);
    Bus bus;
    bus.settleMs = 0;
    for (const QByteArray& path : files_.playable + files_.broken) bus.p.Add(path.toStdString());

    std::deque<QString> trail;
    const auto note = [&](const QString& what) {
        // Straight to stderr: QtTest stops printing after its two thousandth message, and a crash
        // must find the call already written.
        if (trace) std::fprintf(stderr, "%s\n", qUtf8Printable(what));
        trail.push_back(what);
        if (trail.size() > kTrailLength) trail.pop_front();
    };
    const auto failure = [&](int step, const QString& problem) {
        return QStringLiteral("seed %1, call %2: %3\nlast calls, the latest last:\n  %4")
            .arg(seed)
            .arg(step)
            .arg(problem, QStringList(trail.begin(), trail.end()).join("\n  "))
            .toUtf8();
    };

    Seen seen;
    if (const QString problem = Look(bus, seen); !problem.isEmpty()) QFAIL(failure(0, problem).constData());
    int refused = 0;
    for (int step = 1; step <= kCalls; ++step) {
        const QDBusMessage call = AnyCall(d, seen, files_);
        note(QStringLiteral("%1: %2").arg(step).arg(Described(call)));
        const QDBusMessage reply = bus.Send(call);
        const QString outcome =
            Ok(reply) ? QStringLiteral(" -> ok")
                      : QStringLiteral(" -> %1: %2").arg(reply.errorName(), Cut(reply.errorMessage().toUtf8()));
        if (trace) std::fprintf(stderr, "%s\n", qUtf8Printable(outcome));
        trail.back() += outcome;
        refused += !Ok(reply);
        if (const QString problem = Unanswered(reply); !problem.isEmpty()) QFAIL(failure(step, problem).constData());

        // Now and then the sound moves on, and the timer sees where it got to.
        if (d.Percent(25)) {
            const double seconds = d.Uniform(0.01, 0.4);
            note(QStringLiteral("%1: render %2 s").arg(step).arg(seconds));
            bus.p.Play(seconds);
        }
        if (d.Percent(15)) {
            note(QStringLiteral("%1: tick").arg(step));
            bus.p.Tick();
        }
        if (const QString problem = Look(bus, seen); !problem.isEmpty()) QFAIL(failure(step, problem).constData());
    }
    qInfo(
        "%d calls, %d refused; a track loaded at %d looks, playing at %d, paused at %d; %d playlist entries, "
        "%d error reports",
        kCalls, refused, seen.loaded, seen.playing, seen.paused, bus.p.form->GetPlayer().EntryCount(),
        int(bus.p.reports->size()));
    // A walk that never had a track playing and paused reached little of the player.
    QVERIFY(seen.loaded > 0 && seen.playing > 0 && seen.paused > 0);
}

QTEST_MAIN(MprisRandomTest)
#include "test_mpris_random.moc"

// Other programs on the session bus, for the end-to-end tests of the player's bus side:
//   bus_caller flood N DIR   N OpenUri calls at once for missing files under DIR; prints how many
//                            came back as errors, as replies and as no answer at all
//   bus_caller squat         owns the player's bus name and never answers a call (a hung player);
//                            prints "owned" once it has the name
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QList>
#include <cstdio>

namespace {

const QString kBusName = QStringLiteral("org.mpris.MediaPlayer2.mp3player");
constexpr int kCallTimeoutMs = 180000;

int Flood(int count, const QString& folder) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    QList<QDBusPendingCall> calls;
    calls.reserve(count);
    for (int i = 0; i < count; ++i) {
        QDBusMessage call = QDBusMessage::createMethodCall(kBusName, QStringLiteral("/org/mpris/MediaPlayer2"),
                                                           QStringLiteral("org.mpris.MediaPlayer2.Player"),
                                                           QStringLiteral("OpenUri"));
        call << QStringLiteral("file://%1/missing-%2.mp3").arg(folder).arg(i);
        calls.append(bus.asyncCall(call, kCallTimeoutMs));
    }
    int errors = 0, replies = 0, unanswered = 0;
    for (QDBusPendingCall& call : calls) {
        call.waitForFinished();
        const QDBusMessage reply = call.reply();
        if (reply.type() == QDBusMessage::ReplyMessage)
            ++replies;
        else if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
                 reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout"))
            ++unanswered;
        else
            ++errors;
    }
    std::printf("errors=%d replies=%d unanswered=%d\n", errors, replies, unanswered);
    return 0;
}

int Squat() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.interface() || !bus.registerService(kBusName)) {
        std::fprintf(stderr, "bus_caller: could not own %s\n", qPrintable(kBusName));
        return 1;
    }
    std::printf("owned\n");
    std::fflush(stdout);
    // No event loop: every call to the name waits for an answer that never comes.
    for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() == 4 && arguments[1] == QLatin1String("flood"))
        return Flood(arguments[2].toInt(), arguments[3]);
    if (arguments.size() == 2 && arguments[1] == QLatin1String("squat")) return Squat();
    std::fprintf(stderr, "usage: bus_caller flood N DIR | bus_caller squat\n");
    return 2;
}

// Asks the running player for its playback status over the session bus, again and again for the
// given seconds, and prints the longest wait for an answer: the longest time its window's thread
// stopped answering. Exits 1 when a call went unanswered.
// Usage: stall_probe SECONDS (0: one call)
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 runMs = argc > 1 ? static_cast<qint64>(std::atof(argv[1]) * 1000) : 5000;
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.mpris.MediaPlayer2.mp3player"), QStringLiteral("/org/mpris/MediaPlayer2"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("PlaybackStatus");
    QDBusConnection bus = QDBusConnection::sessionBus();
    QElapsedTimer run;
    run.start();
    qint64 longestNs = 0;
    int calls = 0;
    int unanswered = 0;
    do {
        QElapsedTimer call;
        call.start();
        const QDBusMessage reply = bus.call(get, QDBus::Block, 60000);
        longestNs = std::max(longestNs, call.nsecsElapsed());
        ++calls;
        if (reply.type() != QDBusMessage::ReplyMessage) ++unanswered;
        QThread::msleep(5);
    } while (run.elapsed() < runMs);
    std::printf("longest_ms %.1f\ncalls %d\nunanswered %d\n", static_cast<double>(longestNs) / 1e6, calls, unanswered);
    return unanswered > 0 ? 1 : 0;
}

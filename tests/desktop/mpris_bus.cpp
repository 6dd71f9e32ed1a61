/*
 * Runs a D-Bus service and its client in one thread, over two connections. Property and method
 * helpers go through Call to Send, which keeps the event loop turning so the service can answer;
 * signals reach the Listener the same way.
 */
#include "mpris_bus.h"

#include <QDBusArgument>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <stdexcept>

namespace mpristest {

// Searches from the newest change back, so a later change that lacks name does not hide an earlier
// value.
QVariant Listener::Last(const QString& name) const {
    for (auto it = changes.crbegin(); it != changes.crend(); ++it)
        if (it->contains(name)) return it->value(name);
    return {};
}

// Properties listed only as invalidated leave no trace here.
void Listener::OnChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
    if (interface == desktop::kPlayerInterface) changes.append(changed);
}

void Listener::OnSeeked(qlonglong position) { seeks.append(position); }

QVariantMap AsMap(const QVariant& value) {
    // A map nested in a variant arrives still marshalled, and toMap() alone would give an empty
    // one.
    if (value.canConvert<QDBusArgument>()) return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

bool Ok(const QDBusMessage& reply) { return reply.type() == QDBusMessage::ReplyMessage; }

Bus::Bus() {
    if (!server.isConnected()) throw std::runtime_error("no session bus (the test runs under dbus-launch)");
    // The object is registered before the name, so whoever sees the name finds the object.
    server.registerObject(desktop::kObjectPath, &service, QDBusConnection::ExportAdaptors);
    if (!server.registerService(desktop::kBusName)) throw std::runtime_error("bus name taken");
    service.Attach(p.form.get());
    client.connect(desktop::kBusName, desktop::kObjectPath, kProperties, "PropertiesChanged", &heard,
                   SLOT(OnChanged(QString, QVariantMap, QStringList)));
    client.connect(desktop::kBusName, desktop::kObjectPath, desktop::kPlayerInterface, "Seeked", &heard,
                   SLOT(OnSeeked(qlonglong)));
}

// Runs before the members are destroyed, so the name and object leave the bus while the service
// still exists. Dropping "client" lets the next Bus open a new connection under that name.
Bus::~Bus() {
    server.unregisterService(desktop::kBusName);
    server.unregisterObject(desktop::kObjectPath);
    QDBusConnection::disconnectFromBus("client");
}

QDBusMessage Bus::Send(const QDBusMessage& call) {
    QDBusPendingCall pending = client.asyncCall(call, kCallTimeoutMs);
    if (!pending.isFinished()) {
        // The player serves the call on this thread: its events run until the answer is in. An
        // unanswered call comes back as an error reply of its own after kCallTimeoutMs; the loop's
        // own bound is only there should even that never come.
        QDBusPendingCallWatcher watcher(pending);
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        // With the loop as its context, the timer cannot fire once the loop is gone.
        QTimer::singleShot(kCallTimeoutMs + 1000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Runs after error replies too, so each call costs at least settleMs.
    QTest::qWait(settleMs);
    return pending.reply();
}

QDBusMessage Bus::Call(const QString& interface, const QString& method, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(desktop::kBusName, desktop::kObjectPath, interface, method);
    call.setArguments(arguments);
    return Send(call);
}

QDBusMessage Bus::Player(const QString& method, const QVariantList& arguments) {
    return Call(desktop::kPlayerInterface, method, arguments);
}

QVariant Bus::Get(const QString& name, const QString& interface) {
    const QDBusMessage reply = Call(kProperties, "Get", {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage) return {};
    // An empty reply also ends as an invalid QVariant.
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

QDBusMessage Bus::Set(const QString& name, const QVariant& value) {
    // Set takes a variant, so the value is wrapped; unwrapped it would go out as its own type.
    return Call(kProperties, "Set", {desktop::kPlayerInterface, name, QVariant::fromValue(QDBusVariant(value))});
}

QString Bus::Status() { return Get("PlaybackStatus").toString(); }

QVariantMap Bus::Metadata() { return AsMap(Get("Metadata")); }

// The bus carries microseconds: 2500000 gives 2.5. A failed Get gives 0, the same as the start of
// a song.
double Bus::PositionSeconds() { return Get("Position").toLongLong() / 1e6; }

}  // namespace mpristest

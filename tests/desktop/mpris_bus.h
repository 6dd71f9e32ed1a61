// What the MPRIS tests share: the player's window and service on the session bus (the test runs
// under its own dbus-launch), a second connection that calls it as another program would, and what
// that connection hears back.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include "mpris.h"
#include "test_playback_support.h"

namespace mpristest {

// How long the client waits for an answer before the call ends in a NoReply error.
constexpr int kCallTimeoutMs = 5000;
inline const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// What the client side of the bus hears from the player.
class Listener : public QObject {
    Q_OBJECT

public:
    QList<QVariantMap> changes;  // Player properties of each PropertiesChanged
    QList<qlonglong> seeks;      // positions of each Seeked

    // The last value announced for name, or an invalid QVariant.
    QVariant Last(const QString& name) const;

public slots:
    void OnChanged(const QString& interface, const QVariantMap& changed, const QStringList&);
    void OnSeeked(qlonglong position);
};

// A map as it comes off the bus (a QDBusArgument) or already converted.
QVariantMap AsMap(const QVariant& value);

bool Ok(const QDBusMessage& reply);

// The player's window and service on the session bus, and a second connection that talks to it
// as another program would.
struct Bus {
    playtest::PlayingWindow p;
    desktop::MprisService service;
    QDBusConnection server = QDBusConnection::sessionBus();
    QDBusConnection client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "client");
    Listener heard;
    // How long the player's events run on after each reply, so that whatever the call left for
    // later (loading an entry) has run before the test looks. 0: one pass over the pending events.
    int settleMs = 20;

    Bus();
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // Sends call from the client and runs the player's events until its answer arrives (an error
    // reply of its own when none came in kCallTimeoutMs). The message may be anything the client
    // can send: another path, another interface, arguments of any type and number.
    QDBusMessage Send(const QDBusMessage& call);
    // A method call on the player's object.
    QDBusMessage Call(const QString& interface, const QString& method, const QVariantList& arguments = {});
    QDBusMessage Player(const QString& method, const QVariantList& arguments = {});
    // A property's value, or an invalid QVariant when the call failed.
    QVariant Get(const QString& name, const QString& interface = desktop::kPlayerInterface);
    QDBusMessage Set(const QString& name, const QVariant& value);
    QString Status();
    QVariantMap Metadata();
    double PositionSeconds();
};

}  // namespace mpristest

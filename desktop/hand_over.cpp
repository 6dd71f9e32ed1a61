#include "hand_over.h"

#include <dbus/dbus.h>

#include <QElapsedTimer>
#include <memory>
#include <utility>

#include "mpris.h"

namespace desktop {
namespace {

// A private connection of this launch's own: closed and let go with the handle.
struct ConnectionCloser {
    void operator()(DBusConnection* connection) const noexcept {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;

struct MessageUnref {
    void operator()(DBusMessage* message) const noexcept { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// libdbus's error, freed with the holder.
struct Error {
    DBusError error{};
    Error() { dbus_error_init(&error); }
    ~Error() { dbus_error_free(&error); }
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    QString Text() const { return QString::fromUtf8(error.message != nullptr ? error.message : error.name); }
};

// Open's one argument: the files as an array of byte arrays ("aay"), exact bytes.
bool AppendFiles(DBusMessage* call, const QByteArrayList& files) {
    DBusMessageIter arguments;
    DBusMessageIter list;
    dbus_message_iter_init_append(call, &arguments);
    if (!dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "ay", &list)) return false;
    for (const QByteArray& file : files) {
        DBusMessageIter bytes;
        const char* data = file.constData();
        if (!dbus_message_iter_open_container(&list, DBUS_TYPE_ARRAY, "y", &bytes) ||
            !dbus_message_iter_append_fixed_array(&bytes, DBUS_TYPE_BYTE, &data, static_cast<int>(file.size())) ||
            !dbus_message_iter_close_container(&list, &bytes)) {
            dbus_message_iter_abandon_container(&arguments, &list);
            return false;
        }
    }
    return dbus_message_iter_close_container(&arguments, &list) != 0;
}

// Launch's second argument: the platform data ("a{sv}"), each part of the token a string.
bool AppendPlatformData(DBusMessage* call, const LaunchToken& token) {
    DBusMessageIter arguments;
    DBusMessageIter dict;
    dbus_message_iter_init_append(call, &arguments);
    if (!dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "{sv}", &dict)) return false;
    const std::pair<QByteArray, QByteArray> parts[] = {{kActivationTokenKey.toUtf8(), token.activation},
                                                       {kStartupIdKey.toUtf8(), token.startupId}};
    for (const auto& [key, value] : parts) {
        if (value.isEmpty()) continue;
        DBusMessageIter entry;
        DBusMessageIter variant;
        const char* keyText = key.constData();
        const char* valueText = value.constData();
        if (!dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) ||
            !dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &keyText) ||
            !dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "s", &variant) ||
            !dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &valueText) ||
            !dbus_message_iter_close_container(&entry, &variant) || !dbus_message_iter_close_container(&dict, &entry)) {
            dbus_message_iter_abandon_container(&arguments, &dict);
            return false;
        }
    }
    return dbus_message_iter_close_container(&arguments, &dict) != 0;
}

}  // namespace

EarlyHandOver HandOverToRunningPlayer(const QByteArrayList& files, const LaunchToken& token, int timeoutMs) {
    using Outcome = EarlyHandOver::Outcome;
    QElapsedTimer waited;
    waited.start();
    Error error;
    const Connection bus(dbus_bus_get_private(DBUS_BUS_SESSION, &error.error));
    if (!bus) return {};
    // A bus that goes away must not end this launch (libdbus's default for the shared connections).
    dbus_connection_set_exit_on_disconnect(bus.get(), FALSE);
    const QByteArray name = kBusName.toUtf8();
    if (!dbus_bus_name_has_owner(bus.get(), name.constData(), &error.error)) return {};

    const QByteArray path = kObjectPath.toUtf8();
    const QByteArray interface = kInstanceInterface.toUtf8();
    // Launch first; a player of a version without it answers that it has no such method, and is
    // asked to Open the files alone (its window comes forward as it always did).
    for (const bool withToken : {true, false}) {
        const Message call(dbus_message_new_method_call(name.constData(), path.constData(), interface.constData(),
                                                        withToken ? "Launch" : "Open"));
        if (!call || !AppendFiles(call.get(), files) || (withToken && !AppendPlatformData(call.get(), token)))
            return {Outcome::NotTaken, QStringLiteral("out of memory")};
        const int left = timeoutMs - static_cast<int>(waited.elapsed());
        if (left <= 0) break;
        const Message reply(dbus_connection_send_with_reply_and_block(bus.get(), call.get(), left, &error.error));
        if (reply) return {Outcome::Taken, {}};
        if (!withToken || !dbus_error_has_name(&error.error, DBUS_ERROR_UNKNOWN_METHOD)) break;
        dbus_error_free(&error.error);
    }
    // The player ended meanwhile: the name is free, and this launch may take it.
    if (dbus_error_has_name(&error.error, DBUS_ERROR_SERVICE_UNKNOWN) ||
        dbus_error_has_name(&error.error, DBUS_ERROR_NAME_HAS_NO_OWNER))
        return {};
    return {Outcome::NotTaken, dbus_error_is_set(&error.error) ? error.Text() : QStringLiteral("no answer")};
}

}  // namespace desktop

#include "instance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <cstdio>

#include "mpris.h"

namespace desktop {
namespace {

// How long a second launch waits for the running player to take its files.
constexpr int kHandOverTimeoutMs = 10000;

enum class Claim { Owned, Taken, NoBus };

Claim ClaimName(QDBusConnection& bus) {
    QDBusConnectionInterface* daemon = bus.interface();
    if (!daemon) return Claim::NoBus;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = daemon->registerService(
        kBusName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) return Claim::NoBus;
    return reply.value() == QDBusConnectionInterface::ServiceRegistered ? Claim::Owned : Claim::Taken;
}

bool HandOver(QDBusConnection& bus, const QByteArrayList& files) {
    QDBusMessage call = QDBusMessage::createMethodCall(kBusName, kObjectPath, kInstanceInterface,
                                                       QStringLiteral("Open"));
    call << QVariant::fromValue(files);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kHandOverTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
    std::fprintf(stderr, "mp3player: the running player did not take the files: %s\n",
                 qPrintable(reply.errorMessage()));
    return false;
}

}  // namespace

void ConnectSessionBus() { QDBusConnection::sessionBus(); }

Instance::Instance(const QByteArrayList& files) : files_(files), service_(std::make_unique<MprisService>()) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // The object first: a launch that finds the name owned may call it at once.
    bus.registerObject(kObjectPath, service_.get(), QDBusConnection::ExportAdaptors);
    // Twice: a player that ends between our two steps leaves the name free for the second try.
    for (int attempt = 0; attempt < 2; ++attempt) {
        switch (ClaimName(bus)) {
            case Claim::Owned: ownsName_ = true; return;
            case Claim::NoBus: return;
            case Claim::Taken:
                if (HandOver(bus, files_)) {
                    handedOver_ = true;
                    return;
                }
                break;
        }
    }
}

Instance::~Instance() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    bus.unregisterObject(kObjectPath);
    if (ownsName_ && bus.interface()) bus.interface()->unregisterService(kBusName);
}

}  // namespace desktop

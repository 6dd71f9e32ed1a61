// The player on the session bus: MPRIS2 (the root interface and the Player interface) so that media
// keys and the desktop's sound applet see and drive it, and the player's own interface through which
// a second launch hands over its files. All three live on one object, /org/mpris/MediaPlayer2, under
// the bus name org.mpris.MediaPlayer2.mp3player.
//
// Every request goes to the player (player.h), and each call is answered from what the player says;
// the window shows what the player did, whoever asked. Every change of the player, and every tick of
// the window's timer, is compared with what the bus was last told, which sends PropertiesChanged and
// Seeked.
#pragma once

#include <QByteArrayList>
#include <QDBusAbstractAdaptor>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <optional>

#include "file_uri.h"
#include "launch_token.h"
#include "player.h"
#include "playlist_tags.h"
#include "window_raise.h"

class TForm1;

namespace desktop {

inline const QString kBusName = QStringLiteral("org.mpris.MediaPlayer2.mp3player");
inline const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
inline const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
inline const QString kInstanceInterface = QStringLiteral("org.mp3player.Instance");
// Track ids: this prefix and the window's load count (a new id for every load).
inline const QString kTrackIdPrefix = QStringLiteral("/org/mp3player/track/");
inline const QString kNoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");


// Files handed to the player (command line, second launch, OpenUri): appended to the playlist in
// order, the first chosen (so loaded) and, when it loaded, started. With no files the window is
// raised instead, with the launcher's token when the launch had one. Says what failed first, if
// anything did (also in the window's error report).
Player::Outcome OpenFiles(TForm1& form, const QByteArrayList& files, const LaunchToken& token = {});

// Closes the window as its close button does (FormClose runs) and leaves the event loop with 0.
void QuitPlayer(TForm1& form);

class MprisPlayer;

// The object on the bus; its adaptors are its children.
class MprisService : public QObject, public QDBusContext {
    Q_OBJECT

public:
    explicit MprisService(QObject* parent = nullptr);

    // The window spoken for, and whose playlist's rows are described by their songs' tags. Requests
    // before (none arrive before the event loop runs) do nothing.
    void Attach(TForm1* form);
    TForm1* Form() const;

    // Ends the D-Bus call being served with an error (org.freedesktop.DBus.Error.InvalidArgs).
    void Refuse(const QString& message);

    // Property values as MPRIS gives them.
    QString PlaybackStatus() const;
    QVariantMap Metadata() const;
    QString TrackId() const;
    qlonglong PositionUs() const;
    qlonglong LengthUs() const;
    double Volume() const;
    double Rate() const;
    double MinimumRate() const;
    double MaximumRate() const;
    bool CanGoNext() const;
    bool CanGoPrevious() const;
    bool CanPlay() const;
    bool CanPause() const;
    bool CanSeek() const;

    // Player methods: checked here, then done by the player before the call is answered; a call the
    // player says failed is answered with an error (org.freedesktop.DBus.Error.Failed) saying why.
    // Calls with nothing to do (Pause while paused, Next at the last entry) succeed and do nothing.
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong offsetUs);
    void SetPosition(const QDBusObjectPath& trackId, qlonglong positionUs);
    void OpenUri(const QString& uri);
    void SetVolume(double volume);
    void SetRate(double rate);

    // The player's own interface: a second launch's files (none: raise the window), and with them
    // its launcher's platform data (see launch_token.h; a token that is not acceptable is ignored).
    void Open(const QByteArrayList& files);
    void Launch(const QByteArrayList& files, const QVariantMap& platformData);

private:
    // Sends PropertiesChanged for the Player properties that differ from what was sent last.
    void Refresh();
    QVariantMap ChangeableProperties() const;
    // Chooses row and starts it, as a double click does.
    void StartRow(int row);
    // True when every file may be a playlist entry; else refuses the call, naming method.
    bool AcceptEntries(const QString& method, const QByteArrayList& files);
    // Counts the call, and answers a D-Bus call being served with an error when outcome is one.
    void Answer(const Player::Outcome& outcome);
    // Counts a served call; after a burst of them, TrimAfterBurst.
    void NoteCall();
    void TrimAfterBurst();

    QPointer<TForm1> form_;           // raised and closed
    QPointer<Player> player_;         // every other call
    MprisPlayer* adaptor_ = nullptr;  // child
    QVariantMap sent_;                // Player properties as last announced
    QTimer trimTimer_;                // runs out once a burst of calls is over
    int callsSinceTrim_ = 0;
    PlaylistTags* tags_ = nullptr;               // child: the playlist's songs' tags, the loaded one's among them
    quint64 tagsAskedFor_ = 0;                   // the track whose tags were asked for last
    std::optional<tags::TrackTags> loadedTags_;  // that track's, once read
};

// org.mpris.MediaPlayer2
class MprisRoot : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

public:
    explicit MprisRoot(MprisService* service);
    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const;
    QString DesktopEntry() const;
    QStringList SupportedUriSchemes() const;
    QStringList SupportedMimeTypes() const;

public slots:
    void Raise();
    void Quit();

private:
    MprisService* service_;
};

// org.mpris.MediaPlayer2.Player
class MprisPlayer : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate WRITE setRate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(double MinimumRate READ MinimumRate)
    Q_PROPERTY(double MaximumRate READ MaximumRate)
    Q_PROPERTY(bool CanGoNext READ CanGoNext)
    Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ CanPause)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ CanControl)

public:
    explicit MprisPlayer(MprisService* service);
    QString PlaybackStatus() const { return service_->PlaybackStatus(); }
    double Rate() const { return service_->Rate(); }
    void setRate(double rate) { service_->SetRate(rate); }
    QVariantMap Metadata() const { return service_->Metadata(); }
    double Volume() const { return service_->Volume(); }
    void setVolume(double volume) { service_->SetVolume(volume); }
    qlonglong Position() const { return service_->PositionUs(); }
    double MinimumRate() const { return service_->MinimumRate(); }
    double MaximumRate() const { return service_->MaximumRate(); }
    bool CanGoNext() const { return service_->CanGoNext(); }
    bool CanGoPrevious() const { return service_->CanGoPrevious(); }
    bool CanPlay() const { return service_->CanPlay(); }
    bool CanPause() const { return service_->CanPause(); }
    bool CanSeek() const { return service_->CanSeek(); }
    bool CanControl() const { return true; }

public slots:
    void Next() { service_->Next(); }
    void Previous() { service_->Previous(); }
    void Pause() { service_->Pause(); }
    void PlayPause() { service_->PlayPause(); }
    void Stop() { service_->Stop(); }
    void Play() { service_->Play(); }
    void Seek(qlonglong Offset) { service_->Seek(Offset); }
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) { service_->SetPosition(TrackId, Position); }
    void OpenUri(const QString& Uri) { service_->OpenUri(Uri); }

signals:
    void Seeked(qlonglong Position);

private:
    MprisService* service_;
};

// org.mp3player.Instance: what a second launch calls.
class InstanceAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mp3player.Instance")

public:
    explicit InstanceAdaptor(MprisService* service);

public slots:
    // Appends files (exact bytes of each path), selects and starts the first; none: raises the window.
    void Open(const QByteArrayList& files) { service_->Open(files); }
    // The same, with the launcher's platform data: "activation-token" (Wayland) and
    // "desktop-startup-id" (X11), strings, as org.freedesktop.Application's Open has it.
    void Launch(const QByteArrayList& files, const QVariantMap& platformData) { service_->Launch(files, platformData); }

private:
    MprisService* service_;
};

}  // namespace desktop

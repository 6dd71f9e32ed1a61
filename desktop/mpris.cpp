#include "mpris.h"

#include <malloc.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "app_identity.h"
#include "audio_formats.h"
#include "main.h"
#include "playlist_entry.h"

namespace desktop {
namespace {

constexpr double kUsPerSecond = 1e6;
// At least this many calls, then none for this long, make a burst, after which memory is trimmed.
constexpr int kBurstCalls = 256;
constexpr int kBurstOverMs = 300;
// How much of a refused URI an error reply quotes.
constexpr qsizetype kQuotedUriChars = 300;

QString StatusName(Player::Playback state) {
    switch (state) {
        case Player::Playback::Playing: return QStringLiteral("Playing");
        case Player::Playback::Paused: return QStringLiteral("Paused");
        case Player::Playback::Stopped: break;
    }
    return QStringLiteral("Stopped");
}

// value as an int, the nearest one for a value beyond int's range (the stream keeps the setting
// within its own).
int SaturatingInt(double value) {
    if (value >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return int(std::lround(value));
}

}  // namespace

Player::Outcome OpenFiles(TForm1& form, const QByteArrayList& files, const LaunchToken& token) {
    if (files.isEmpty()) {
        RaiseWindow(form, token);
        return {};
    }
    Player& player = form.GetPlayer();
    const int first = player.EntryCount();
    const Player::Outcome added = player.Append(files);
    if (first >= player.EntryCount()) return added;
    Player::Outcome started = player.Choose(first);
    if (started.ok()) started = player.Start();
    return added.ok() ? started : added;
}

void QuitPlayer(TForm1& form) {
    form.close();
    QCoreApplication::exit(0);
}

// ---- the service ----

MprisService::MprisService(QObject* parent) : QObject(parent) {
    trimTimer_.setSingleShot(true);
    trimTimer_.setInterval(kBurstOverMs);
    connect(&trimTimer_, &QTimer::timeout, this, [this] { TrimAfterBurst(); });
    qDBusRegisterMetaType<QByteArrayList>();
    // The adaptors are children of this object, which owns them from here on.
    std::make_unique<MprisRoot>(this).release();
    adaptor_ = std::make_unique<MprisPlayer>(this).release();
    std::make_unique<InstanceAdaptor>(this).release();
    tags_ = std::make_unique<PlaylistTags>(tags::CoverCacheDir(), this).release();
    connect(tags_, &PlaylistTags::Found, this, [this](const QByteArray& path) {
        if (!player_ || loadedTags_ || tagsAskedFor_ != player_->LoadCount() || path != player_->LoadedEntry()) return;
        if (const tags::TrackTags* found = tags_->Known().Tags(path)) loadedTags_ = *found;
        Refresh();
    });
}

void MprisService::Attach(TForm1* form) {
    form_ = form;
    player_ = form != nullptr ? &form->GetPlayer() : nullptr;
    tags_->Follow(form != nullptr ? form->Bibliotheque : nullptr);
    if (!form) return;
    // What the player did, and what the window's timer saw (a song that played to its end).
    connect(player_, &Player::Changed, this, [this] { Refresh(); });
    connect(form, &TForm1::Changed, this, [this] { Refresh(); });
    connect(player_, &Player::Seeked, this, [this] { emit adaptor_->Seeked(PositionUs()); });
    sent_ = ChangeableProperties();
}

TForm1* MprisService::Form() const { return form_.data(); }

void MprisService::Refuse(const QString& message) {
    NoteCall();
    if (calledFromDBus()) sendErrorReply(QDBusError::InvalidArgs, message);
}

void MprisService::NoteCall() {
    if (++callsSinceTrim_ < kBurstCalls) return;
    // Restarted by each call of a burst: it fires once the burst is over.
    trimTimer_.start();
}

void MprisService::TrimAfterBurst() {
    // The messages of a flood of calls waited in the bus connection's queue all at once; the memory
    // they took goes back to the system instead of staying with the player for good.
    callsSinceTrim_ = 0;
    ::malloc_trim(0);
}

void MprisService::Answer(const Player::Outcome& outcome) {
    NoteCall();
    if (!outcome.ok() && calledFromDBus()) sendErrorReply(QDBusError::Failed, outcome.error);
}

QString MprisService::PlaybackStatus() const {
    return StatusName(player_ ? player_->State() : Player::Playback::Stopped);
}

QString MprisService::TrackId() const {
    if (!player_ || !player_->IsLoaded()) return kNoTrack;
    return kTrackIdPrefix + QString::number(player_->LoadCount());
}

QVariantMap MprisService::Metadata() const {
    QVariantMap metadata;
    metadata.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(TrackId())));
    if (!player_ || !player_->IsLoaded()) return metadata;
    const QString path = QFile::decodeName(player_->LoadedEntry());
    metadata.insert(QStringLiteral("mpris:length"), LengthUs());
    metadata.insert(QStringLiteral("xesam:url"), FileUrl(player_->LoadedEntry()));
    metadata.insert(QStringLiteral("xesam:title"), QFileInfo(path).fileName());
    // What the song's tags say, once read; the file's name until then, or without a title.
    if (!loadedTags_ || tagsAskedFor_ != player_->LoadCount()) return metadata;
    const tags::TrackTags* found = &*loadedTags_;
    if (!found->title.isEmpty()) metadata.insert(QStringLiteral("xesam:title"), found->title);
    if (!found->artists.isEmpty()) metadata.insert(QStringLiteral("xesam:artist"), found->artists);
    if (!found->album.isEmpty()) metadata.insert(QStringLiteral("xesam:album"), found->album);
    if (found->trackNumber > 0) metadata.insert(QStringLiteral("xesam:trackNumber"), found->trackNumber);
    if (!found->coverFile.isEmpty()) metadata.insert(QStringLiteral("mpris:artUrl"), FileUrl(found->coverFile));
    return metadata;
}

qlonglong MprisService::PositionUs() const {
    return player_ ? std::llround(player_->PositionSeconds() * kUsPerSecond) : 0;
}

qlonglong MprisService::LengthUs() const { return player_ ? std::llround(player_->LengthSeconds() * kUsPerSecond) : 0; }

double MprisService::Volume() const { return player_ ? double(player_->Volume()) / player_->VolumeMax() : 0.0; }

double MprisService::Rate() const { return player_ ? player_->Frequency() / double(audio::kReferenceRateHz) : 1.0; }

double MprisService::MinimumRate() const {
    return player_ ? player_->FrequencyMin() / double(audio::kReferenceRateHz) : 1.0;
}

double MprisService::MaximumRate() const {
    return player_ ? player_->FrequencyMax() / double(audio::kReferenceRateHz) : 1.0;
}

bool MprisService::CanGoNext() const { return player_ && player_->Chosen() + 1 < player_->EntryCount(); }

bool MprisService::CanGoPrevious() const { return player_ && player_->Chosen() > 0; }

bool MprisService::CanPause() const { return player_ && player_->IsLoaded(); }

bool MprisService::CanSeek() const { return player_ && player_->IsLoaded(); }

bool MprisService::CanPlay() const { return player_ && (player_->IsLoaded() || player_->EntryCount() > 0); }

QVariantMap MprisService::ChangeableProperties() const {
    return {
        {QStringLiteral("PlaybackStatus"), PlaybackStatus()},
        {QStringLiteral("Metadata"), Metadata()},
        {QStringLiteral("Volume"), Volume()},
        {QStringLiteral("Rate"), Rate()},
        {QStringLiteral("CanGoNext"), CanGoNext()},
        {QStringLiteral("CanGoPrevious"), CanGoPrevious()},
        {QStringLiteral("CanPlay"), CanPlay()},
        {QStringLiteral("CanPause"), CanPause()},
        {QStringLiteral("CanSeek"), CanSeek()},
    };
}

void MprisService::Refresh() {
    if (!player_) return;
    if (player_->IsLoaded() && player_->LoadCount() != tagsAskedFor_) {
        tagsAskedFor_ = player_->LoadCount();
        loadedTags_.reset();
        // Read already, for its row's tooltip or an earlier load: not read again.
        if (const tags::TrackTags* found = tags_->Known().Tags(player_->LoadedEntry()))
            loadedTags_ = *found;
        else
            tags_->ReadFirst(player_->LoadedEntry());
    }
    const QVariantMap now = ChangeableProperties();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (sent_.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
    sent_ = now;
    if (changed.isEmpty()) return;
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << kPlayerInterface << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

void MprisService::StartRow(int row) {
    Player::Outcome outcome = player_->Choose(row);
    if (outcome.ok()) outcome = player_->Start();
    Answer(outcome);
}

void MprisService::Next() {
    if (CanGoNext()) StartRow(player_->Chosen() + 1);
}

void MprisService::Previous() {
    if (CanGoPrevious()) StartRow(player_->Chosen() - 1);
}

void MprisService::Pause() {
    // Paused or stopped already: nothing to do.
    if (player_ && player_->State() == Player::Playback::Playing) Answer(player_->Stop());
}

void MprisService::PlayPause() {
    if (player_ && player_->State() == Player::Playback::Playing)
        Pause();
    else
        Play();
}

void MprisService::Stop() {
    if (!player_ || !player_->IsLoaded()) return;
    Player::Outcome outcome = player_->Stop();
    if (outcome.ok()) outcome = player_->SeekSeconds(0.0);
    Answer(outcome);
}

void MprisService::Play() {
    if (!player_) return;
    switch (player_->State()) {
        case Player::Playback::Playing: return;
        case Player::Playback::Paused: Answer(player_->Resume()); return;
        case Player::Playback::Stopped: break;
    }
    if (player_->IsLoaded())
        Answer(player_->Start());
    else if (player_->Chosen() < 0 && player_->EntryCount() > 0)
        StartRow(0);
}

void MprisService::Seek(qlonglong offsetUs) {
    if (!player_ || !player_->IsLoaded()) return;
    // Saturating: any offset, from the lowest to the highest, lands somewhere.
    qlonglong target = 0;
    if (__builtin_add_overflow(PositionUs(), offsetUs, &target))
        target = offsetUs < 0 ? std::numeric_limits<qlonglong>::min() : std::numeric_limits<qlonglong>::max();
    if (target < 0) {
        Refuse(QStringLiteral("Seek: %1 us goes before the start of the track").arg(offsetUs));
        return;
    }
    if (target > LengthUs()) {
        // Past the end: as MPRIS asks, the next track; without one, stopped at the end.
        if (CanGoNext())
            Next();
        else
            Answer(player_->StopAtEnd());
        return;
    }
    Answer(player_->SeekSeconds(double(target) / kUsPerSecond));
}

void MprisService::SetPosition(const QDBusObjectPath& trackId, qlonglong positionUs) {
    if (!player_) return;
    if (trackId.path() != TrackId() || !player_->IsLoaded()) {
        Refuse(QStringLiteral("SetPosition: %1 is not the current track (%2)").arg(trackId.path(), TrackId()));
        return;
    }
    if (positionUs < 0 || positionUs > LengthUs()) {
        Refuse(QStringLiteral("SetPosition: %1 us is outside the track (0 to %2 us)").arg(positionUs).arg(LengthUs()));
        return;
    }
    Answer(player_->SeekSeconds(double(positionUs) / kUsPerSecond));
}

void MprisService::OpenUri(const QString& uri) {
    QString why;
    const QByteArray path = PathFromFileUri(uri, &why);
    if (path.isEmpty()) {
        Refuse(QStringLiteral("OpenUri: cannot open \"%1\": %2").arg(uri.left(kQuotedUriChars), why));
        return;
    }
    if (form_) Answer(OpenFiles(*form_, {path}));
}

// Properties are set through QtDBus's own Properties.Set, which gives the setter no call to answer
// with an error: a value out of range is brought into it (by the stream, which keeps every setting
// within its range), one that is not a number is ignored.
void MprisService::SetVolume(double volume) {
    if (!player_ || std::isnan(volume)) return;
    player_->SetVolume(SaturatingInt(volume * player_->VolumeMax()));
}

void MprisService::SetRate(double rate) {
    if (!player_ || std::isnan(rate)) return;
    if (rate <= 0.0) {
        // MPRIS: a rate of 0 pauses (and no rate is below 0).
        Pause();
        return;
    }
    player_->SetFrequency(SaturatingInt(rate * double(audio::kReferenceRateHz)));
}

bool MprisService::AcceptEntries(const QString& method, const QByteArrayList& files) {
    for (const QByteArray& file : files) {
        const QString problem = playlist::EntryProblem(file);
        if (problem.isEmpty()) continue;
        Refuse(QStringLiteral("%1: \"%2\" cannot be a playlist entry: %3")
                   .arg(method, playlist::PrintableEntry(file), problem));
        return false;
    }
    return true;
}

void MprisService::Open(const QByteArrayList& files) {
    if (!AcceptEntries(QStringLiteral("Open"), files)) return;
    // Answered before the files are opened: the launch that handed them over waits for this answer
    // (a second at most) and should end at once; a failure to open them is reported here, in the
    // window, as for files of this player's own command line.
    QTimer::singleShot(0, this, [this, files] {
        if (form_) OpenFiles(*form_, files);  // a failure is in the window's error report
    });
}

void MprisService::Launch(const QByteArrayList& files, const QVariantMap& platformData) {
    if (!AcceptEntries(QStringLiteral("Launch"), files)) return;
    // A launcher's token that is not acceptable is dropped: the launch still hands over its files.
    const LaunchToken token = TokenFromPlatformData(platformData);
    QTimer::singleShot(0, this, [this, files, token] {
        if (form_) OpenFiles(*form_, files, token);
    });
}

// ---- the adaptors ----

MprisRoot::MprisRoot(MprisService* service) : QDBusAbstractAdaptor(service), service_(service) {}

QString MprisRoot::Identity() const { return QStringLiteral("MP3 Player"); }

QString MprisRoot::DesktopEntry() const { return kDesktopFileName; }

QStringList MprisRoot::SupportedUriSchemes() const { return {QStringLiteral("file")}; }

QStringList MprisRoot::SupportedMimeTypes() const { return audioformats::MimeTypes(); }

void MprisRoot::Raise() {
    if (TForm1* form = service_->Form()) RaiseWindow(*form);
}

void MprisRoot::Quit() {
    // After the reply, so the caller hears back before the player goes.
    QTimer::singleShot(0, service_, [service = service_] {
        if (TForm1* form = service->Form()) QuitPlayer(*form);
    });
}

MprisPlayer::MprisPlayer(MprisService* service) : QDBusAbstractAdaptor(service), service_(service) {}

InstanceAdaptor::InstanceAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), service_(service) {}

}  // namespace desktop

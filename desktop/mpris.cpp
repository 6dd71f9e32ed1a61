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

// What a playlist row's tooltip says of a song above its path: "Title — Artist, Artist".
QString Description(const tags::TrackTags& found) {
    const QString artists = found.artists.join(QStringLiteral(", "));
    if (found.title.isEmpty()) return artists;
    if (artists.isEmpty()) return found.title;
    return found.title + QStringLiteral(" \u2014 ") + artists;
}

QString StatusName(TForm1::Playback state) {
    switch (state) {
        case TForm1::Playback::Playing: return QStringLiteral("Playing");
        case TForm1::Playback::Paused: return QStringLiteral("Paused");
        case TForm1::Playback::Stopped: break;
    }
    return QStringLiteral("Stopped");
}

}  // namespace

void OpenFiles(TForm1& form, const QByteArrayList& files) {
    if (files.isEmpty()) {
        RaiseWindow(form);
        return;
    }
    const int first = form.EntryCount();
    form.AppendEntries(files);
    if (form.SelectEntry(first)) form.Lire->click();
}

void RaiseWindow(TForm1& form) {
    // Back from the task bar, keeping every other state of the window.
    form.setWindowState(form.windowState() & ~Qt::WindowMinimized);
    form.show();
    form.raise();
    form.activateWindow();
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
    player_ = std::make_unique<MprisPlayer>(this).release();
    std::make_unique<InstanceAdaptor>(this).release();
    tags_ = std::make_unique<TagWatcher>(tags::CoverCacheDir(), this).release();
    connect(tags_, &TagWatcher::Found, this, [this](quint64 track, const QByteArray& path) {
        if (!form_) return;
        if (const tags::TrackTags* found = tags_->Known(track)) form_->DescribeEntry(path, Description(*found));
        Refresh();
    });
}

void MprisService::Attach(TForm1* form) {
    form_ = form;
    if (!form) return;
    connect(form, &TForm1::Changed, this, [this] { Refresh(); });
    connect(form, &TForm1::Seeked, this, [this] { emit player_->Seeked(PositionUs()); });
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

template <typename Action>
void MprisService::Act(Action action) {
    // At once: the error report opens no event loop of its own, so nothing runs inside the call. A
    // D-Bus caller hears of a failure the window reported as an error reply.
    NoteCall();
    if (!form_) return;
    const quint64 reportsBefore = form_->ReportCount();
    action(*form_);
    if (form_ && form_->ReportCount() != reportsBefore && calledFromDBus())
        sendErrorReply(QDBusError::Failed, form_->LastReport());
}

QString MprisService::PlaybackStatus() const {
    return form_ ? StatusName(form_->State()) : StatusName(TForm1::Playback::Stopped);
}

QString MprisService::TrackId() const {
    if (!form_ || !form_->IsLoaded()) return kNoTrack;
    return kTrackIdPrefix + QString::number(form_->LoadCount());
}

QVariantMap MprisService::Metadata() const {
    QVariantMap metadata;
    metadata.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(TrackId())));
    if (!form_ || !form_->IsLoaded()) return metadata;
    const QString path = QFile::decodeName(form_->LoadedEntry());
    metadata.insert(QStringLiteral("mpris:length"), LengthUs());
    metadata.insert(QStringLiteral("xesam:url"), FileUrl(form_->LoadedEntry()));
    metadata.insert(QStringLiteral("xesam:title"), QFileInfo(path).fileName());
    // What the song's tags say, once read; the file's name until then, or without a title.
    const tags::TrackTags* found = tags_->Known(form_->LoadCount());
    if (found == nullptr) return metadata;
    if (!found->title.isEmpty()) metadata.insert(QStringLiteral("xesam:title"), found->title);
    if (!found->artists.isEmpty()) metadata.insert(QStringLiteral("xesam:artist"), found->artists);
    if (!found->album.isEmpty()) metadata.insert(QStringLiteral("xesam:album"), found->album);
    if (found->trackNumber > 0) metadata.insert(QStringLiteral("xesam:trackNumber"), found->trackNumber);
    if (!found->coverFile.isEmpty()) metadata.insert(QStringLiteral("mpris:artUrl"), FileUrl(found->coverFile));
    return metadata;
}

qlonglong MprisService::PositionUs() const { return form_ ? std::llround(form_->PositionSeconds() * kUsPerSecond) : 0; }

qlonglong MprisService::LengthUs() const { return form_ ? std::llround(form_->LengthSeconds() * kUsPerSecond) : 0; }

double MprisService::Volume() const {
    if (!form_) return 0.0;
    return double(form_->Volume->value()) / form_->Volume->maximum();
}

double MprisService::Rate() const { return form_ ? form_->Frequence->value() / double(audio::kReferenceRateHz) : 1.0; }

bool MprisService::CanGoNext() const { return form_ && form_->SelectedRow() + 1 < form_->EntryCount(); }

bool MprisService::CanGoPrevious() const { return form_ && form_->SelectedRow() > 0; }

bool MprisService::CanPause() const { return form_ && form_->IsLoaded(); }

bool MprisService::CanSeek() const { return form_ && form_->IsLoaded(); }

bool MprisService::CanPlay() const { return form_ && (form_->IsLoaded() || form_->EntryCount() > 0); }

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
    if (!form_) return;
    if (form_->IsLoaded() && form_->LoadCount() != tagsAskedFor_) {
        tagsAskedFor_ = form_->LoadCount();
        tags_->Read(tagsAskedFor_, form_->LoadedEntry());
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
    Act([row](TForm1& form) {
        if (form.SelectEntry(row)) form.Lire->click();
    });
}

void MprisService::Next() {
    if (CanGoNext()) StartRow(form_->SelectedRow() + 1);
}

void MprisService::Previous() {
    if (CanGoPrevious()) StartRow(form_->SelectedRow() - 1);
}

void MprisService::Pause() {
    if (form_ && form_->State() == TForm1::Playback::Playing) form_->Stopper->click();
}

void MprisService::PlayPause() {
    if (form_ && form_->State() == TForm1::Playback::Playing)
        Pause();
    else
        Play();
}

void MprisService::Stop() {
    if (!form_ || !form_->IsLoaded()) return;
    form_->Stopper->click();
    form_->SeekSeconds(0.0);
}

void MprisService::Play() {
    if (!form_) return;
    switch (form_->State()) {
        case TForm1::Playback::Playing: return;
        case TForm1::Playback::Paused: form_->Resumer->click(); return;
        case TForm1::Playback::Stopped: break;
    }
    if (form_->IsLoaded())
        form_->Lire->click();
    else if (form_->SelectedRow() < 0 && form_->EntryCount() > 0)
        StartRow(0);
}

void MprisService::Seek(qlonglong offsetUs) {
    if (!form_ || !form_->IsLoaded()) return;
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
            form_->StopAtEnd();
        return;
    }
    form_->SeekSeconds(double(target) / kUsPerSecond);
}

void MprisService::SetPosition(const QDBusObjectPath& trackId, qlonglong positionUs) {
    if (!form_) return;
    if (trackId.path() != TrackId() || !form_->IsLoaded()) {
        Refuse(QStringLiteral("SetPosition: %1 is not the current track (%2)").arg(trackId.path(), TrackId()));
        return;
    }
    if (positionUs < 0 || positionUs > LengthUs()) {
        Refuse(QStringLiteral("SetPosition: %1 us is outside the track (0 to %2 us)").arg(positionUs).arg(LengthUs()));
        return;
    }
    form_->SeekSeconds(double(positionUs) / kUsPerSecond);
}

void MprisService::OpenUri(const QString& uri) {
    QString why;
    const QByteArray path = PathFromFileUri(uri, &why);
    if (path.isEmpty()) {
        Refuse(QStringLiteral("OpenUri: cannot open \"%1\": %2").arg(uri.left(kQuotedUriChars), why));
        return;
    }
    Act([path](TForm1& form) { OpenFiles(form, {path}); });
}

// Properties are set through QtDBus's own Properties.Set, which gives the setter no call to answer
// with an error: a value out of range is brought into it, one that is not a number is ignored.
void MprisService::SetVolume(double volume) {
    if (!form_ || std::isnan(volume)) return;
    // MPRIS: below 0 is 0; the bar tops out at its maximum.
    const double share = std::clamp(volume, 0.0, 1.0);
    form_->Volume->setValue(int(std::lround(share * form_->Volume->maximum())));
}

void MprisService::SetRate(double rate) {
    if (!form_ || std::isnan(rate)) return;
    if (rate <= 0.0) {
        // MPRIS: a rate of 0 pauses (and no rate is below 0).
        Pause();
        return;
    }
    const double hz = std::clamp(rate * double(audio::kReferenceRateHz), double(form_->Frequence->minimum()),
                                 double(form_->Frequence->maximum()));
    form_->Frequence->setValue(int(std::lround(hz)));
}

void MprisService::Open(const QByteArrayList& files) {
    for (const QByteArray& file : files) {
        const QString problem = playlist::EntryProblem(file);
        if (problem.isEmpty()) continue;
        Refuse(
            QStringLiteral("Open: \"%1\" cannot be a playlist entry: %2").arg(playlist::PrintableEntry(file), problem));
        return;
    }
    // Answered before the files are opened: the launch that handed them over waits for this answer
    // (a second at most) and should end at once; a failure to open them is reported here, in the
    // window, as for files of this player's own command line.
    QTimer::singleShot(0, this, [this, files] {
        if (form_) OpenFiles(*form_, files);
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

double MprisPlayer::MinimumRate() const {
    return service_->Form() ? service_->Form()->Frequence->minimum() / double(audio::kReferenceRateHz) : 1.0;
}

double MprisPlayer::MaximumRate() const {
    return service_->Form() ? service_->Form()->Frequence->maximum() / double(audio::kReferenceRateHz) : 1.0;
}

InstanceAdaptor::InstanceAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), service_(service) {}

}  // namespace desktop

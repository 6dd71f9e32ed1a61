/*
 * Drives the one sound stream and keeps the playlist, the chosen row and the loaded entry in step
 * with it. An action changes the stream or the list, updates the player's own fields, emits its
 * specific signal and then Changed through Done, so listeners query a settled state. Refusals come
 * back as an Outcome; those that go through Fail are also announced by Failed. Open must come
 * before anything that needs the stream.
 */
#include "player.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <exception>

#include "playlist_entry.h"

// One per process, not per Player: closing a Player frees it for every other one, so keep a single
// Player open at a time.
std::unique_ptr<TSonStream> Son1;

namespace {

// The engine's reasons are lower-case phrases; a report shows them as a sentence.
std::string Sentence(std::string reason) {
    // Touches ASCII letters alone: "no such file" becomes "No such file", while a first byte
    // outside a to z, such as the start of a UTF-8 sequence, stays as it is.
    if (!reason.empty() && reason[0] >= 'a' && reason[0] <= 'z') reason[0] = char(reason[0] - 'a' + 'A');
    return reason;
}

// A file is loaded when the last load succeeded (a failed one leaves the earlier name behind).
bool FileLoaded(const TSonStream& son) { return !son.GetFileName().empty() && son.LastError().empty(); }

// Names at most this many refused entries in one report.
constexpr qsizetype kNamedRefusals = 3;

}  // namespace

Player::Player(QObject* parent) : QObject(parent), entries_(this) {}

Player::~Player() { Close(); }

// Son1 is assigned after the factory returns, so an exception leaves it as it was. A factory that
// returns null leaves the player closed.
void Player::Open(const SonFactory& make) { Son1 = make ? make() : std::make_unique<TSonStream>(); }

// Emits no signal, and keeps the chosen row and the load count along with the entries.
void Player::Close() {
    if (!Son1) return;
    Son1.reset();
    loadedEntry_.clear();
    paused_ = false;
}

bool Player::IsOpen() const { return Son1 != nullptr; }

void Player::Done() { emit Changed(); }

// For failures the person must hear of. The plain refusals, such as NothingLoaded, return their
// Outcome without Failed. An empty why would read as success.
Player::Outcome Player::Fail(const QString& why) {
    emit Failed(why);
    return {why};
}

Player::Outcome Player::NothingLoaded() const {
    return {IsOpen() ? QStringLiteral("No file is loaded.") : QStringLiteral("The player is closed.")};
}

// ---- the playlist ----

int Player::EntryCount() const { return entries_.rowCount(); }

Player::Outcome Player::Append(const QByteArrayList& entries) {
    QStringList refused;
    qsizetype refusedCount = 0;
    for (const QByteArray& entry : entries) {
        const QString problem = playlist::EntryProblem(entry);
        if (problem.isEmpty()) {
            entries_.append(entry);
            continue;
        }
        // Counting goes on past the limit. With five refused, three are named and the report ends
        // in "and 2 more".
        if (++refusedCount <= kNamedRefusals)
            refused << QStringLiteral("\"%1\": %2").arg(playlist::PrintableEntry(entry), problem);
    }
    // Good entries stay added even when others are refused, and listeners see the new list before
    // the failure is reported.
    Done();
    if (refusedCount == 0) return {};
    if (refusedCount > kNamedRefusals) refused << QStringLiteral("and %1 more").arg(refusedCount - kNamedRefusals);
    return Fail(
        QStringLiteral("Cannot add %1 to the playlist: %2")
            .arg(refusedCount == 1 ? QStringLiteral("an entry") : QStringLiteral("%1 entries").arg(refusedCount),
                 refused.join(QStringLiteral("; "))));
}

void Player::ReplaceEntries(playlist::EntryList entries) {
    entries_.replaceAll(std::move(entries));
    // The old row number would point into a different list. loadedEntry_ is left alone, so the
    // file stays loaded though its entry may be gone.
    chosen_ = -1;
    emit ChosenChanged(chosen_);
    Done();
}

void Player::Remove(int row) {
    if (row < 0 || row >= EntryCount()) return;
    entries_.remove(row);
    // Dropped whichever row was removed, since the rows after it have moved up.
    chosen_ = -1;
    emit ChosenChanged(chosen_);
    Done();
}

void Player::Clear() {
    entries_.clear();
    chosen_ = -1;
    emit ChosenChanged(chosen_);
    Done();
}

// ---- the transport ----

Player::Outcome Player::Choose(int row) {
    if (row >= EntryCount()) return {QStringLiteral("There is no entry %1 in the playlist.").arg(row + 1)};
    // Choosing the same row again emits no ChosenChanged, but still loads the file afresh.
    if (row != chosen_) {
        chosen_ = std::max(row, -1);
        emit ChosenChanged(chosen_);
    }
    // A closed player still records the choice, and then answers that it is closed.
    if (chosen_ < 0 || !IsOpen()) {
        Done();
        return chosen_ < 0 ? Outcome{} : NothingLoaded();
    }
    const QByteArray path = entries_.entries().at(chosen_).toByteArray();
    paused_ = false;
    Son1->LoadFile(path.toStdString());
    const bool loaded = FileLoaded(*Son1);
    if (loaded) {
        loadedEntry_ = path;
        ++loadCount_;
    } else {
        loadedEntry_.clear();  // nothing is loaded now, until the next file loads
    }
    // loadedEntry_ is settled by now, so a listener that asks IsLoaded gets this load's result.
    // The failure report follows last.
    emit LoadTried();
    Done();
    if (loaded) return {};
    return Fail(
        QString::fromStdString("Cannot play file \"" + path.toStdString() + "\". " + Sentence(Son1->LastError())));
}

Player::Outcome Player::Start() {
    if (!IsOpen()) return NothingLoaded();
    paused_ = false;
    Son1->Play(true);
    emit Seeked();
    Done();
    // The stream is told to play even with nothing loaded; the Outcome is what tells the caller
    // so.
    return IsLoaded() ? Outcome{} : NothingLoaded();
}

Player::Outcome Player::Stop() {
    if (!IsOpen()) return NothingLoaded();
    Son1->Stop();
    // Set even at the very start of the file; State sorts that case out by the position.
    paused_ = true;
    Done();
    return IsLoaded() ? Outcome{} : NothingLoaded();
}

Player::Outcome Player::Resume() {
    if (!IsOpen()) return NothingLoaded();
    paused_ = false;
    Son1->Play(false);
    Done();
    return IsLoaded() ? Outcome{} : NothingLoaded();
}

Player::Outcome Player::SeekBytes(uint64_t bytes) {
    if (!IsOpen()) return NothingLoaded();
    // paused_ is untouched, so a paused file sought elsewhere stays paused, unless it lands on 0,
    // which State calls stopped.
    Son1->SetPositionBytes(bytes);
    emit Seeked();
    Done();
    return IsLoaded() ? Outcome{} : NothingLoaded();
}

Player::Outcome Player::SeekSeconds(double seconds) {
    if (!IsLoaded()) return NothingLoaded();
    const double length = LengthSeconds();
    const uint64_t lengthBytes = LengthBytes();
    // Guards the division below, and NaN, which clamp would let through to llround.
    if (length <= 0 || lengthBytes == 0 || std::isnan(seconds)) return {QStringLiteral("The file cannot be sought.")};
    const double share = std::clamp(seconds / length, 0.0, 1.0);
    // 50 s into a 200 s file of 35,280,000 bytes is a share of 0.25, so byte 8,820,000. A share of
    // 1 lands exactly on the length.
    return SeekBytes(static_cast<uint64_t>(std::llround(share * static_cast<double>(lengthBytes))));
}

Player::Outcome Player::StopAtEnd() {
    if (!IsLoaded()) return NothingLoaded();
    Son1->Stop();
    // Must come before SeekBytes, whose signals would otherwise let listeners read Paused at the
    // end of the file.
    paused_ = false;  // stopped at the end, not paused
    return SeekBytes(LengthBytes());
}

// ---- the settings ----

void Player::SetVolume(int volume) {
    if (!IsOpen()) return;
    Son1->SetVolume(volume);
    // Sent even when the value is unchanged or was limited by the stream, so listeners should read
    // back Volume().
    emit SettingsChanged();
    Done();
}

void Player::SetFrequency(int hz) {
    if (!IsOpen()) return;
    Son1->SetFrequency(hz);
    emit SettingsChanged();
    Done();
}

void Player::SetBalance(int balance) {
    if (!IsOpen()) return;
    Son1->SetBalance(balance);
    emit SettingsChanged();
    Done();
}

int Player::Volume() const { return IsOpen() ? Son1->GetVolume() : 0; }
int Player::Frequency() const { return IsOpen() ? Son1->GetFrequency() : TSonStream::GetFrequencyDefault(); }
int Player::Balance() const { return IsOpen() ? Son1->GetBalance() : 0; }
int Player::VolumeMin() const { return TSonStream::GetVolumeMin(); }
int Player::VolumeMax() const { return TSonStream::GetVolumeMax(); }
int Player::FrequencyMin() const { return TSonStream::GetFrequencyMin(); }
int Player::FrequencyMax() const { return TSonStream::GetFrequencyMax(); }
int Player::FrequencyDefault() const { return TSonStream::GetFrequencyDefault(); }
int Player::BalanceMin() const { return TSonStream::GetBalanceMin(); }
int Player::BalanceMax() const { return TSonStream::GetBalanceMax(); }
int Player::BalanceDefault() const { return TSonStream::GetBalanceDefault(); }

// ---- what is loaded ----

bool Player::IsLoaded() const { return IsOpen() && !loadedEntry_.isEmpty(); }

QByteArray Player::LoadedEntry() const { return IsLoaded() ? loadedEntry_ : QByteArray(); }

QString Player::FileName() const { return IsLoaded() ? QString::fromStdString(Son1->GetFileName()) : QString(); }

Player::Playback Player::State() const {
    if (!IsLoaded()) return Playback::Stopped;
    if (Son1->IsPlaying()) return Playback::Playing;
    // Stop at byte 88,200 gives Paused; Stop at byte 0 gives Stopped. A file that ran out by
    // itself has paused_ false, hence Stopped.
    return paused_ && Son1->GetPositionBytes() > 0 ? Playback::Paused : Playback::Stopped;
}

// The byte queries need just an open stream, while the seconds need a loaded file. After a failed
// load the bytes are whatever the stream says, and the seconds are 0.
uint64_t Player::LengthBytes() const { return IsOpen() ? Son1->GetLengthBytes() : 0; }

uint64_t Player::PositionBytes() const { return IsOpen() ? Son1->GetPositionBytes() : 0; }

double Player::LengthSeconds() const { return IsLoaded() ? Son1->GetLengthSeconds() : 0.0; }

double Player::PositionSeconds() const { return IsLoaded() ? Son1->GetPositionSeconds() : 0.0; }

// The player: the one sound stream (Son1), the playlist's entries, which entry is chosen and what is
// loaded from it, and whether it plays, is paused or stopped. Every caller acts through it: the
// window's handlers, and the desktop (MPRIS, a second launch, drops). Each action says whether it
// worked and, if not, why, in a sentence fit for the error report or a D-Bus error reply.
//
// It decides and tells; it shows nothing. The window follows its signals to show what it did,
// whoever asked. Qt Core only: it runs without a display.
//
// Life: Open makes Son1, Close frees it. Before Open and after Close every action does nothing
// (and says so) and every query answers as for nothing loaded.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "playlist_model.h"
#include "son_stream.h"

// The window's one sound stream: made by Player::Open, freed and reset by Player::Close.
extern std::unique_ptr<TSonStream> Son1;

class Player : public QObject {
    Q_OBJECT

public:
    using SonFactory = std::function<std::unique_ptr<TSonStream>()>;
    enum class Playback { Stopped, Paused, Playing };

    // What an action did: it worked (error empty), or why not.
    struct Outcome {
        QString error;
        bool ok() const { return error.isEmpty(); }
    };

    explicit Player(QObject* parent = nullptr);
    ~Player() override;
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Makes Son1 (make: the real stream when empty).
    void Open(const SonFactory& make = {});
    // Frees Son1; whatever was loaded is gone, the entries stay.
    void Close();
    bool IsOpen() const;

    // ---- the playlist ----
    PlaylistModel& Entries() { return entries_; }
    const PlaylistModel& Entries() const { return entries_; }
    int EntryCount() const;
    // Appends entries at the end, in order; the chosen entry and the stream stay. Entries that
    // cannot be playlist entries (playlist::EntryProblem) are left out, and the outcome names them.
    Outcome Append(const QByteArrayList& entries);
    // Replaces every entry (an opened playlist); then none is chosen. The stream plays on.
    void ReplaceEntries(playlist::EntryList entries);
    // Removes the entry at row; then none is chosen. The stream plays on.
    void Remove(int row);
    void Clear();

    // ---- the transport ----
    // The chosen row (-1: none), the one the window shows selected.
    int Chosen() const { return chosen_; }
    // Chooses row and loads its entry (whatever played stops); -1 chooses none and loads nothing.
    Outcome Choose(int row);
    // From the start, also when playing already ("Start").
    Outcome Start();
    // Halts where it is ("Stop"): a pause.
    Outcome Stop();
    // Goes on from where it stands ("Resume").
    Outcome Resume();
    // Moves to bytes of decoded audio (the position bar's unit); kept within the file by the stream.
    Outcome SeekBytes(uint64_t bytes);
    // Moves to seconds (below 0: the start; past the length: the end).
    Outcome SeekSeconds(double seconds);
    // Stops and moves to the end, as a file that played to its end is (stopped, not paused).
    Outcome StopAtEnd();

    // ---- the settings, kept within their ranges by the stream ----
    void SetVolume(int volume);
    void SetFrequency(int hz);
    void SetBalance(int balance);
    int Volume() const;
    int Frequency() const;
    int Balance() const;
    int VolumeMin() const;
    int VolumeMax() const;
    int FrequencyMin() const;
    int FrequencyMax() const;
    int FrequencyDefault() const;
    int BalanceMin() const;
    int BalanceMax() const;
    int BalanceDefault() const;

    // ---- what is loaded ----
    // A file is loaded and ready to play; the entry it came from; a number that grows with each
    // successful load (a new number also when the same entry loads again).
    bool IsLoaded() const;
    QByteArray LoadedEntry() const;
    quint64 LoadCount() const { return loadCount_; }
    // The name the stream took the loaded file by (empty: nothing loaded).
    QString FileName() const;
    // Playing; paused (stopped by Stop past the start: Resume goes on from there); or stopped
    // (nothing loaded, not started, back at the start, or played to the end).
    Playback State() const;
    uint64_t LengthBytes() const;
    uint64_t PositionBytes() const;
    double LengthSeconds() const;
    double PositionSeconds() const;

signals:
    // After every action: what the player says may have changed.
    void Changed();
    // The position jumped: a start from the beginning, or a seek.
    void Seeked();
    // Another row is chosen (-1: none).
    void ChosenChanged(int row);
    // A load was tried: what is loaded (or that nothing is) changed.
    void LoadTried();
    // A setting changed.
    void SettingsChanged();
    // An action failed in a way the person at the player must hear of (a file that cannot be played,
    // entries that cannot be added), whoever asked for it.
    void Failed(const QString& why);

private:
    Outcome Fail(const QString& why);
    Outcome NothingLoaded() const;
    void Done();

    PlaylistModel entries_;
    int chosen_ = -1;
    QByteArray loadedEntry_;  // the entry of the last successful load
    quint64 loadCount_ = 0;   // successful loads so far
    bool paused_ = false;     // Stop was the last of the transport's actions
};

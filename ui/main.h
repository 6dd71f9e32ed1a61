// TForm1: the player's one window. The form (main.ui) builds every control under its name; the
// handlers are this class's methods, bound to their controls once the form is built, and each runs
// through RunGuarded, so an exception ends the handler with the error report.
//
// Life: the constructor builds the form, binds the handlers, starts Timer1 (its ticks arrive with
// the event loop) and runs FormCreate, which makes Son1. Closing the window runs FormClose: Timer1
// stops, no handler runs any more, and Son1 is destroyed and set to null.
#pragma once

#include <QByteArrayList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "error_report.h"
#include "file_dialogs.h"
#include "son_stream.h"
#include "ui_main.h"

// The window's one sound stream: made by FormCreate, destroyed and reset by FormClose.
extern std::unique_ptr<TSonStream> Son1;

class TForm1 : public QWidget, public Ui::TForm1 {
    Q_OBJECT

public:
    using SonFactory = std::function<std::unique_ptr<TSonStream>()>;

    // What stands for the world outside the window. Each one left empty is the real thing: the
    // sound stream on the output device, Qt's file dialogs, the message box of the error report.
    struct Seams {
        SonFactory makeSon;
        std::shared_ptr<FileDialogs> dialogs;
        ErrorReporter report;
    };

    explicit TForm1(Seams seams = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    // Ticks every Timer1Interval ms (main.ui) from creation to FormClose.
    QTimer Timer1;

    // Playlist (playlist_handlers.cpp).
    void ChargerClick();
    void SauverClick();
    void EffacerClick();
    void ChargeClick();
    void Effacer1Click();

    // Transport and position display (playback_handlers.cpp).
    void BibliothequeClick();
    void LireClick();
    void StopperClick();
    void ResumerClick();
    void Timer1Timer();
    void TpsSon1Scroll();

    // Sound settings (playback_handlers.cpp).
    void VolumeChange();
    void FrequenceChange();
    void BalanceChange();
    void Label4Click();

    // A double click on an entry, or Enter on the list: starts the selected entry (the click before
    // it has loaded it).
    void BibliothequeDblClick();

    // What the desktop asks of the window (remote_handlers.cpp): files from the command line, a
    // second launch, a drop, the media keys. Each does what a person's action on the controls would,
    // through the same handlers and the same error report; after FormClose none does anything.
    enum class Playback { Stopped, Paused, Playing };
    // Appends entries at the end of the playlist, as "..." does: selection and stream untouched.
    // Entries that cannot be playlist entries (playlist::EntryProblem) are left out and named in
    // one error report.
    void AppendEntries(const QByteArrayList& entries);
    // Error reports made so far, and the text of the last one: a request from elsewhere can tell
    // whether what it asked for failed, and why.
    quint64 ReportCount() const;
    QString LastReport() const;
    int EntryCount() const;
    // The selected row, -1 with none.
    int SelectedRow() const;
    // Selects row as a click on it does, which loads it (a failure ends in the error report).
    // Returns whether the entry is loaded now.
    bool SelectEntry(int row);
    // Whether a file is loaded and ready to play; the entry it came from; a number that grows with
    // each successful load (a new number: another track, also when the same entry loads again).
    bool IsLoaded() const;
    QByteArray LoadedEntry() const;
    quint64 LoadCount() const;
    // Playing; paused ("Stop" halted it past the start: "Resume" goes on from there); or stopped
    // (nothing loaded, not started, back at the start, or played to the end).
    Playback State() const;
    double LengthSeconds() const;
    double PositionSeconds() const;
    // Moves the position bar to seconds, as dragging its thumb there does.
    void SeekSeconds(double seconds);
    // Stops the loaded file and moves it to its end, as a file that played to its end is.
    void StopAtEnd();
    // A problem with what the desktop handed over (a drop's URIs refused), in the error report.
    void ReportProblem(const QString& message);
    // What the playlist's tooltip says of entry above its path (its title and artist, say); empty:
    // only the path.
    void DescribeEntry(const QByteArray& entry, const QString& description);

signals:
    // After every handler has run (a control's event, a timer tick) and after AppendEntries: what
    // the window shows may have changed.
    void Changed();
    // The position jumped: "Start" restarted the file or the position bar was moved.
    void Seeked();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    using Handler = void (TForm1::*)();

    void FormCreate();
    void FormClose();
    // Takes the three bars' ranges and starting positions from Son1 (sound settings).
    void SetUpSoundSettings();

    void BindHandlers();
    template <typename Sender, typename Signal>
    void Bind(Sender* sender, Signal signal, Handler handler);
    void Run(Handler handler);
    // Runs body as a handler: an exception ends it with the error report; then Changed.
    void Guarded(const std::function<void()>& body);
    // AppendEntries' work; throws naming the entries it left out.
    void AppendTakenEntries(const QByteArrayList& entries);

    FileDialogs& Dialogs();
    QString Filter(const char* name) const;
    // The add dialog's filter: the form's entries, then all playable audio and all files.
    QString AddFilter() const;
    // "Song: " and the file's name, shortened in the middle so the label never reaches "..."; the
    // whole name in its tooltip. With an empty name: "Song:" and no tooltip.
    void ShowSongName(const QString& name);

    Seams seams_;
    std::vector<QMetaObject::Connection> bindings_;
    bool closed_ = false;
    bool centred_ = false;
    QByteArray loadedEntry_;      // the entry of the last successful load
    quint64 loadCount_ = 0;       // successful loads so far
    bool stoppedByUser_ = false;  // "Stop" was the last of the transport's actions (a pause)
    quint64 reportCount_ = 0;
    QString lastReport_;
};

// TForm1: the player's one window. The form (main.ui) builds every control under its name; the
// handlers are this class's methods, bound to their controls once the form is built, and each runs
// through RunGuarded, so an exception ends the handler with the error report.
//
// The handlers ask the player (player.h) and the window shows what it says: the window follows the
// player's signals, so it shows what the desktop asked of the player too.
//
// Life: the constructor builds the form, binds the handlers, starts Timer1 (its ticks arrive with
// the event loop) and runs FormCreate, which has the player make Son1. Closing the window runs
// FormClose: Timer1 stops, no handler runs any more, and Son1 is destroyed and set to null.
#pragma once

#include <QByteArrayList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "error_report.h"
#include "file_dialogs.h"
#include "player.h"
#include "ui_main.h"

class TForm1 : public QWidget, public Ui::TForm1 {
    Q_OBJECT

public:
    using SonFactory = Player::SonFactory;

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

    // The window's keys (window_keys.cpp): each runs the handler of the control it stands for.
    // Space: Stop while playing; Start when stopped at the start or the end; Resume elsewhere.
    void SpaceKey();
    // Ctrl+Right, Ctrl+Left: the position bar moved 5 s on or back (within the file), then sought.
    void SeekOnKey();
    void SeekBackKey();
    // Ctrl+Up, Ctrl+Down: the Volume bar moved 5 up or down (within its range).
    void VolumeUpKey();
    void VolumeDownKey();

    // The player the window shows and its handlers act through; the desktop acts through it too.
    Player& GetPlayer() { return player_; }

    // What the desktop asks of the window itself (follow_player.cpp).
    // Error reports made so far, and the text of the last one.
    quint64 ReportCount() const;
    QString LastReport() const;
    // The selected row, -1 with none.
    int SelectedRow() const;
    // Selects row as a click on it does, which has the player load it. Returns whether the entry
    // is loaded now.
    bool SelectEntry(int row);
    // A problem with what the desktop handed over (a drop's URIs refused), in the error report.
    void ReportProblem(const QString& message);

signals:
    // After every handler has run (a control's event, a timer tick): what the window shows may have
    // changed.
    void Changed();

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
    // The keys above, Ctrl+O for "...", and the popup menu's keys; each named in its control's tooltip.
    void BindKeys();
    void SeekKey(double seconds);
    void VolumeKey(int step);
    template <typename Sender, typename Signal>
    void Bind(Sender* sender, Signal signal, Handler handler);
    void Run(Handler handler);
    // Runs body as a handler: an exception ends it with the error report; then Changed.
    void Guarded(const std::function<void()>& body);
    // The window follows the player (follow_player.cpp).
    void FollowPlayer();
    void ShowChosen(int row);
    void ShowLoaded();
    void ShowSettings();
    void ShowSeek();
    // text in the error report, counted.
    void Report(const QString& text);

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
    Player player_;
    bool seekingFromBar_ = false;  // the position bar's own move is being sought: it stays as it is
    quint64 reportCount_ = 0;
    QString lastReport_;
};

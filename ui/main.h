// TForm1: the player's one window. The form (main.ui) builds every control under its name; the
// handlers are this class's methods, bound to their controls once the form is built, and each runs
// through RunGuarded, so an exception ends the handler with the error report.
//
// Life: the constructor builds the form, binds the handlers, starts Timer1 (its ticks arrive with
// the event loop) and runs FormCreate, which makes Son1. Closing the window runs FormClose: Timer1
// stops, no handler runs any more, and Son1 is destroyed and set to null.
#pragma once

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

    FileDialogs& Dialogs();
    QString Filter(const char* name) const;

    Seams seams_;
    std::vector<QMetaObject::Connection> bindings_;
    bool closed_ = false;
    bool centred_ = false;
};

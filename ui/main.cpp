/*
 * Puts the player's window together, routes its controls' events to handlers and shuts it down. A
 * control's signal goes through Bind to Run, which drops it once closed_ is set, and on to
 * Guarded, which reports an exception and then emits Changed. The constructor's order matters:
 * form, size, font, following the player, handlers, then FormCreate. FormClose does its work once,
 * whether the window is closed first or destroyed directly.
 */
#include "main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QScreen>
#include <QToolButton>

#include "audio_formats.h"
#include "click_filter.h"
#include "playlist_box.h"
#include "position_bar.h"

namespace {

// Largest and smallest pixel size tried for the window's font.
constexpr int kLargestFontPx = 11;
constexpr int kSmallestFontPx = 7;

// Measures each caption as a single line against the child's present size, so the form must be
// laid out first. Labels are checked in width and height, buttons in width.
bool CaptionsFit(const QWidget& form, const QFont& font) {
    const QFontMetrics metrics(font);
    for (const QLabel* label : form.findChildren<QLabel*>()) {
        if (metrics.horizontalAdvance(label->text()) > label->width()) return false;
        if (metrics.height() > label->height()) return false;
    }
    for (const QToolButton* button : form.findChildren<QToolButton*>())
        if (metrics.horizontalAdvance(button->text()) > button->width()) return false;
    return true;
}

// The platform's default sans at the largest size that keeps every caption whole in its box.
QFont FittingFont(const QWidget& form) {
    QFont font = QApplication::font();
    // Measures 11, 10, 9 and 8; 7 is taken below without measuring, so a form that fits no size
    // still gets a font.
    for (int px = kLargestFontPx; px > kSmallestFontPx; --px) {
        font.setPixelSize(px);
        if (CaptionsFit(form, font)) return font;
    }
    font.setPixelSize(kSmallestFontPx);
    return font;
}

}  // namespace

TForm1::TForm1(Seams seams, QWidget* parent) : QWidget(parent), seams_(std::move(seams)) {
    setupUi(this);
    // Minimise and close, but neither maximise nor resize.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(minimumSize());
    setFont(FittingFont(*this));
    // An itemHeight missing from the form reads as 0, which makes the delegate fall back to the
    // style's own row height.
    playlistbox::SetUp(Bibliotheque, Bibliotheque->property("itemHeight").toInt());
    Bibliotheque->showPlaylist(&player_.Entries());
    positionbar::SetUp(TpsSon1);
    Timer1.setInterval(property("Timer1Interval").toInt());

    // The form is complete: from here on it follows the player, and its events reach the handlers.
    FollowPlayer();
    // Bound before FormCreate, so bars whose values change in SetUpSoundSettings already run their
    // handlers, nested inside FormCreate's own run.
    BindHandlers();
    Timer1.start();
    // Going through Run keeps a failure to make the stream inside the error report, instead of
    // letting it leave the constructor.
    Run(&TForm1::FormCreate);
}

TForm1::~TForm1() {
    FormClose();
    Bibliotheque->showPlaylist(nullptr);  // the player's entries go before the box does
}

template <typename Sender, typename Signal>
void TForm1::Bind(Sender* sender, Signal signal, Handler handler) {
    // The lambda takes no arguments, so a signal's own value is dropped and the handler reads the
    // control instead.
    bindings_.push_back(connect(sender, signal, this, [this, handler] { Run(handler); }));
}

void TForm1::BindHandlers() {
    Bind(Charger, &QToolButton::clicked, &TForm1::ChargerClick);
    Bind(Sauver, &QAction::triggered, &TForm1::SauverClick);
    Bind(Effacer, &QAction::triggered, &TForm1::EffacerClick);
    Bind(Charge, &QAction::triggered, &TForm1::ChargeClick);
    Bind(Effacer1, &QAction::triggered, &TForm1::Effacer1Click);
    bindings_.push_back(connect(Bibliotheque, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        PopupMenu1->popup(Bibliotheque->viewport()->mapToGlobal(pos));
    }));

    Bind(Bibliotheque, &PlaylistBox::itemSelectionChanged, &TForm1::BibliothequeClick);
    Bind(Lire, &QToolButton::clicked, &TForm1::LireClick);
    Bind(Stopper, &QToolButton::clicked, &TForm1::StopperClick);
    Bind(Resumer, &QToolButton::clicked, &TForm1::ResumerClick);
    Bind(&Timer1, &QTimer::timeout, &TForm1::Timer1Timer);
    // Every move of the bar by the user (steps, pages, drags, keys, wheel, its context menu) and
    // the release of the thumb; the program moves it with its signals held back.
    Bind(TpsSon1, &QScrollBar::valueChanged, &TForm1::TpsSon1Scroll);
    Bind(TpsSon1, &QScrollBar::sliderReleased, &TForm1::TpsSon1Scroll);

    Bind(Bibliotheque, &QAbstractItemView::doubleClicked, &TForm1::BibliothequeDblClick);
    // This callback is not in bindings_, so FormClose cannot disconnect it; the closed_ test in
    // Run stops it.
    OnEnterKey(Bibliotheque, [this] { Run(&TForm1::BibliothequeDblClick); });

    Bind(Volume, &QSlider::valueChanged, &TForm1::VolumeChange);
    Bind(Frequence, &QSlider::valueChanged, &TForm1::FrequenceChange);
    Bind(Balance, &QSlider::valueChanged, &TForm1::BalanceChange);
    OnClick(Label4, [this] { Run(&TForm1::Label4Click); });
    BindKeys();
}

void TForm1::Run(Handler handler) {
    if (closed_) return;
    Guarded([this, handler] { (this->*handler)(); });
}

void TForm1::Guarded(const std::function<void()>& body) {
    RunGuarded(
        body, [this](QWidget*, const QString& text) { Report(text); }, this);
    emit Changed();
}

void TForm1::FormCreate() {
    // The stream must exist first: the player's setters do nothing while it is closed, and the
    // bars' values would be lost.
    player_.Open(seams_.makeSon);
    SetUpSoundSettings();
    LabNomS1->setAutoFillBackground(false);
}

void TForm1::FormClose() {
    if (closed_) return;
    // Set before the teardown, so a handler set off by it is already dropped.
    closed_ = true;
    Timer1.stop();
    for (const QMetaObject::Connection& binding : bindings_) disconnect(binding);
    bindings_.clear();
    player_.Close();
}

void TForm1::closeEvent(QCloseEvent* event) {
    FormClose();
    QWidget::closeEvent(event);
}

void TForm1::showEvent(QShowEvent* event) {
    if (!centred_) {
        centred_ = true;
        // A 400 by 300 window on a 1920 by 1080 screen at the origin: centre (959, 539) less (200,
        // 150) puts it at (759, 389).
        if (const QScreen* where = screen()) move(where->geometry().center() - QPoint(width() / 2, height() / 2));
    }
    QWidget::showEvent(event);
}

FileDialogs& TForm1::Dialogs() {
    if (!seams_.dialogs) seams_.dialogs = std::make_shared<QtFileDialogs>();
    return *seams_.dialogs;
}

QString TForm1::Filter(const char* name) const { return property(name).toString(); }

QString TForm1::AddFilter() const { return Filter("BddFilter") + QLatin1Char('|') + audioformats::ExtraDialogFilter(); }

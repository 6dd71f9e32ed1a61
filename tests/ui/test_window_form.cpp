// The window as the form builds it: every control under its name with its place, caption and
// settings; the window's caption, size and flags; the state right after creation; shut-down.
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include "app_identity.h"
#include "label_caption.h"
#include "ui_main.h"
#include "ui_test_support.h"

using Settings = QVariantMap;

// Checks the window in two ways. Some tests load the generated form into a plain QWidget, where no
// code of TForm1 runs, and compare it with a table of expected places and settings. The others
// build the whole TForm1 through uitest::Window, which answers its dialogs and collects its
// reports, and then look at its state, fonts, labels, accessibility and closing. Each test builds
// its own window, but the application set-up is done once for them all, and the sound stream is
// reached through the global Son1.
class WindowFormTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once, before the first test. applicationIdentity builds no window, so the
    // name, version and icon it reads must be in place by then.
    void initTestCase() { SetUpApplication(); }

    void control_data();
    void control();
    void window();
    void popupMenu();
    void tabOrder();
    void captionsFitTheirBoxes();
    void applicationIdentity();
    void stateAfterCreation();
    void shownCentred();
    void autoSizedCaptions();
    void closeStopsEverything();
    void settingsValuesSpoken();
};

namespace {

// The three sliders differ only in range and starting value. Enums are stored as int so that
// SameValue compares them by number.
Settings Slider(int minimum, int maximum, int value) {
    return {{"minimum", minimum},
            {"maximum", maximum},
            {"value", value},
            {"singleStep", 1},
            {"pageStep", 2},
            {"tickInterval", 10},
            {"tickPosition", int(QSlider::TicksBelow)},
            {"orientation", int(Qt::Horizontal)}};
}

Settings Label(const QString& text, bool opaque) { return {{"text", text}, {"autoFillBackground", opaque}}; }

// Compares one property; numbers (and enums) by value, everything else as text or flag.
bool SameValue(const QVariant& actual, const QVariant& expected) {
    // The expected value's type picks the comparison, because the actual one may arrive as an enum
    // or flag type. An alignment, for example, is converted to int before it is compared.
    switch (expected.typeId()) {
        case QMetaType::Int: return actual.toInt() == expected.toInt();
        case QMetaType::Bool: return actual.toBool() == expected.toBool();
        default: return actual.toString() == expected.toString();
    }
}

}  // namespace

// Each row is named after the control's object name, and control() finds the widget by that tag,
// so a row name must match the form exactly. A place is relative to the parent named in the row.
// Only the settings listed in a row are checked.
void WindowFormTest::control_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("place");
    // Settings is QVariantMap, which Qt's meta-type system already knows, so it can be a column
    // without being declared as a meta-type here.
    QTest::addColumn<Settings>("settings");

    const auto row = [](const char* name, const char* kind, const char* parent, QRect place, Settings settings) {
        QTest::newRow(name) << kind << parent << place << settings;
    };
    const Settings speedButton{{"focusPolicy", int(Qt::NoFocus)}};
    // Works on a copy, so the shared speedButton settings stay as they are for the next button.
    const auto button = [&](const QString& text) {
        Settings s = speedButton;
        s["text"] = text;
        return s;
    };

    row("GroupBox3", "QGroupBox", "TForm1", {0, 0, 323, 575}, {{"title", "Playlist"}});
    row("Charger", "QToolButton", "GroupBox3", {75, 15, 26, 20}, button("..."));
    row("Label10", "QLabel", "GroupBox3", {16, 21, 44, 13}, Label("Открыть", true));
    // Opaque in the form alone: the real window makes this label transparent when it is created,
    // as stateAfterCreation checks.
    Settings song = Label("Song:", true);
    song["alignment"] = int(Qt::AlignRight | Qt::AlignVCenter);
    song["autoSize"] = true;
    // The right edge is 270 + 28 = 298, the edge that autoSizedCaptions expects to stay put when
    // the caption grows.
    row("LabNomS1", "QLabel", "GroupBox3", {270, 21, 28, 13}, song);
    row("Bibliotheque", "PlaylistBox", "GroupBox3", {16, 39, 280, 106},
        {{"selectionMode", int(QAbstractItemView::SingleSelection)},
         {"itemHeight", 13},
         {"contextMenuPolicy", int(Qt::CustomContextMenu)},
         {"count", 0}});
    row("TpsSon1", "QScrollBar", "GroupBox3", {25, 155, 280, 13},
        {{"minimum", 0},
         {"maximum", 100},
         {"value", 0},
         {"singleStep", 1},
         {"pageStep", 1},
         {"orientation", int(Qt::Horizontal)}});
    Settings time = Label("0", false);
    time["autoSize"] = true;
    row("TpsS1", "QLabel", "GroupBox3", {23, 175, 6, 13}, time);
    // The panel starts where GroupBox3 ends, and 323 + 361 = 684 is the fixed width of the window.
    row("Panel1", "QFrame", "TForm1", {323, 0, 361, 575}, {});
    row("GroupBox2", "QGroupBox", "Panel1", {16, 8, 233, 121}, {{"title", "Управление"}});
    row("Lire", "QToolButton", "GroupBox2", {7, 23, 178, 20}, button("Start"));
    row("Stopper", "QToolButton", "GroupBox2", {7, 47, 178, 20}, button("Stop"));
    row("Resumer", "QToolButton", "GroupBox2", {7, 71, 178, 20}, button("Resume"));
    row("GroupBox1", "QGroupBox", "Panel1", {16, 136, 233, 225}, {{"title", "Эквалайзер"}});
    row("Label2", "QLabel", "GroupBox1", {39, 28, 35, 13}, Label("Volume", false));
    row("LabVolS1", "QLabel", "GroupBox1", {91, 25, 6, 13}, Label("0", false));
    row("Volume", "QSlider", "GroupBox1", {30, 52, 163, 12}, Slider(0, 100, 0));
    // The tooltip is compared as exact text, so its trailing space counts.
    Settings frequenceLabel = Label("Frequence", false);
    frequenceLabel["toolTip"] = "Click pour retrouver la valeur initial ";
    row("Label4", "QLabel", "GroupBox1", {38, 76, 51, 13}, frequenceLabel);
    row("LabFreqS1", "QLabel", "GroupBox1", {107, 76, 6, 13}, Label("0", false));
    row("Frequence", "QSlider", "GroupBox1", {30, 93, 163, 12}, Slider(0, 100000, 44100));
    row("Label9", "QLabel", "GroupBox1", {31, 116, 39, 13}, Label("Balance", false));
    row("LabBalanceS1", "QLabel", "GroupBox1", {83, 116, 6, 13}, Label("0", false));
    // This is the form's range only. settingsValuesSpoken sets -40 on the real window's slider,
    // and setValue would clamp that to 0 within 0 to 10, so TForm1 has to widen the range itself.
    row("Balance", "QSlider", "GroupBox1", {30, 133, 163, 12}, Slider(0, 10, 0));
}

// The form description itself: what loading main.ui builds, before any handler could run.
void WindowFormTest::control() {
    QFETCH(QString, kind);
    QFETCH(QString, parent);
    QFETCH(QRect, place);
    QFETCH(Settings, settings);

    // A plain widget is enough as host: setupUi gives it the object name "TForm1", which the
    // parent column relies on. The host owns the controls and deletes them with itself.
    QWidget host;
    Ui::TForm1 form;
    form.setupUi(&host);

    const QString name = QString::fromLatin1(QTest::currentDataTag());
    // findChild searches the whole tree, so controls nested in group boxes are found as well.
    const auto* control = host.findChild<QWidget*>(name);
    QVERIFY2(control, "no control of that name");
    // Compares the exact class, so a subclass put in place of a listed widget fails here.
    QCOMPARE(control->metaObject()->className(), kind);
    QCOMPARE(control->parentWidget()->objectName(), parent);
    QCOMPARE(control->geometry(), place);
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        // Reads declared and dynamic properties alike. QLabel has no autoSize of its own, for
        // example; the form adds it as a dynamic property.
        const QVariant actual = control->property(it.key().toLatin1().constData());
        QVERIFY2(SameValue(actual, it.value()),
                 qPrintable(
                     QStringLiteral("%1 is %2, expected %3").arg(it.key(), actual.toString(), it.value().toString())));
    }
}

void WindowFormTest::window() {
    QWidget host;
    Ui::TForm1 form;
    form.setupUi(&host);
    QCOMPARE(host.objectName(), QStringLiteral("TForm1"));
    QCOMPARE(host.windowTitle(), QStringLiteral("MP3 Player"));
    // Equal minimum and maximum sizes are what keep the window from being resized.
    QCOMPARE(host.minimumSize(), QSize(684, 575));
    QCOMPARE(host.maximumSize(), QSize(684, 575));
    QCOMPARE(host.property("BddFilter").toString(),
             QStringLiteral("Fichier Audio (wav , mp3)|*.wav;*.mp3|Fichier Playlist|*.dat"));
    QCOMPARE(host.property("BddSFilter").toString(), QStringLiteral("Playlist |*.dat"));
    QCOMPARE(host.property("Timer1Interval").toInt(), 1000);

    // What Qt's dialogs are given for those filters.
    QCOMPARE(QtNameFilters(host.property("BddFilter").toString()),
             QStringList({"Fichier Audio (wav , mp3) (*.wav *.mp3)", "Fichier Playlist (*.dat)"}));
    // The space before the bar in "Playlist |*.dat" is not doubled in the result. In the audio
    // filter above, the semicolon between patterns becomes a space.
    QCOMPARE(QtNameFilters(host.property("BddSFilter").toString()), QStringList({"Playlist (*.dat)"}));

    // The real window keeps it that way and may be minimised, but not maximised or resized.
    uitest::Window w;
    TForm1& f = *w.form;
    QCOMPARE(f.windowTitle(), QStringLiteral("MP3 Player"));
    QCOMPARE(f.minimumSize(), QSize(684, 575));
    QCOMPARE(f.maximumSize(), QSize(684, 575));
    const Qt::WindowFlags flags = f.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    // Checked only after the window is exposed, since the window system has its say in the size
    // when the window is shown.
    QCOMPARE(f.size(), QSize(684, 575));
}

void WindowFormTest::popupMenu() {
    uitest::Window w;
    const QList<QAction*> items = w.form->PopupMenu1->actions();
    QStringList names, texts;
    for (const QAction* item : items) {
        names << item->objectName();
        // Separators have object names too, N1 and N2, but no caption, so a dash stands for them
        // in the list of texts.
        texts << (item->isSeparator() ? QStringLiteral("-") : item->text());
    }
    QCOMPARE(names, QStringList({"Sauver", "Effacer", "N1", "Charge", "N2", "Effacer1"}));
    QCOMPARE(texts, QStringList({"Save playlist", "Clear playlist", "-", "Open playlist", "-", "Delete"}));
}

void WindowFormTest::tabOrder() {
    uitest::Window w;
    QStringList order;
    QWidget* widget = w.form->Bibliotheque;
    // The focus chain is a ring, so the walk ends when it is back at its start. The test comes
    // last in the loop because the first widget is also the end mark.
    do {
        // Tests the tab bit alone, which also accepts wider policies such as StrongFocus. The tool
        // buttons have NoFocus and drop out.
        if (widget->focusPolicy() & Qt::TabFocus) order << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != w.form->Bibliotheque);
    QCOMPARE(order, QStringList({"Bibliotheque", "TpsSon1", "Volume", "Frequence", "Balance"}));
}

// The window's font leaves every caption whole in its box, Cyrillic included.
void WindowFormTest::captionsFitTheirBoxes() {
    uitest::Window w;
    const QFontMetrics metrics(w.form->font());
    for (const QLabel* label : w.form->findChildren<QLabel*>()) {
        QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->width(), qPrintable(label->objectName()));
        QVERIFY2(metrics.height() <= label->height(), qPrintable(label->objectName()));
    }
    for (const QToolButton* button : w.form->findChildren<QToolButton*>())
        QVERIFY2(metrics.horizontalAdvance(button->text()) < button->width(), qPrintable(button->objectName()));
    for (const QString& cyrillic : {w.form->Label10->text(), w.form->GroupBox1->title(), w.form->GroupBox2->title()}) {
        for (const QChar c : cyrillic) QVERIFY2(metrics.inFont(c), qPrintable(cyrillic));
    }
    // pixelSize() is -1 for a font sized in points, so this also requires a size in pixels. The
    // width checks alone would pass with a font too small to read.
    QVERIFY(w.form->font().pixelSize() >= 8);
}

void WindowFormTest::applicationIdentity() {
    QCOMPARE(QApplication::applicationName(), QStringLiteral("MP3 player"));
    QCOMPARE(QApplication::applicationVersion(), QStringLiteral("1.0.0.0"));
    // A display name of its own would make Qt write "MP3 Player — MP3 player" on the title bar.
    QCOMPARE(QGuiApplication::applicationDisplayName(), QApplication::applicationName());
    const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
    for (const int px : {16, 32, 48}) QVERIFY2(sizes.contains(QSize(px, px)), qPrintable(QString::number(px)));
}

void WindowFormTest::stateAfterCreation() {
    uitest::Window w;
    TForm1& f = *w.form;
    QCOMPARE(w.streamsMade, 1);
    // QVERIFY leaves the test on failure, so the use of Son1 further down never meets a null
    // pointer.
    QVERIFY(Son1 != nullptr);
    QCOMPARE(f.TpsS1->text(), QStringLiteral("0"));
    QCOMPARE(f.LabNomS1->text(), QStringLiteral("Song:"));
    QVERIFY(!f.LabNomS1->autoFillBackground());  // made transparent at creation
    QVERIFY(f.Label10->autoFillBackground());
    QCOMPARE(f.Bibliotheque->count(), 0);
    QCOMPARE(f.TpsSon1->minimum(), 0);
    QCOMPARE(f.TpsSon1->maximum(), 100);
    QCOMPARE(f.TpsSon1->value(), 0);
    QVERIFY(f.Timer1.isActive());
    QCOMPARE(f.Timer1.interval(), 1000);
    QCOMPARE(Son1->GetFileName(), std::string());
}

void WindowFormTest::shownCentred() {
    // On Wayland the compositor places a window, and no client learns where: the geometry Qt reports
    // is the one the program asked for, so this check would prove nothing there.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        QSKIP("a Wayland client cannot learn its window's place on the screen");
    uitest::Window w;
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    const QPoint screenCentre = w.form->screen()->geometry().center();
    const QPoint windowCentre = w.form->frameGeometry().center();
    // The distance is the sum of both offsets: 10 across and 30 down make 40 and pass, 25 and 20
    // make 45 and fail. The slack is needed because frame and panel sizes vary between desktops.
    QVERIFY2((screenCentre - windowCentre).manhattanLength() <= 40,
             qPrintable(QStringLiteral("window centre %1,%2").arg(windowCentre.x()).arg(windowCentre.y())));
}

// Labels sized to their text: the song label keeps its right edge at 298, the time label its left.
void WindowFormTest::autoSizedCaptions() {
    uitest::Window w;
    TForm1& f = *w.form;
    SetCaption(f.LabNomS1, QStringLiteral("Song: a rather long file name.mp3"));
    // QRect::right() is one less than the true edge: 270 + 28 - 1 = 297, hence the + 1. A longer
    // caption must therefore move the label's left side.
    QCOMPARE(f.LabNomS1->geometry().right() + 1, 298);
    QCOMPARE(f.LabNomS1->width(), f.LabNomS1->fontMetrics().horizontalAdvance(f.LabNomS1->text()));
    SetCaption(f.TpsS1, QStringLiteral("Total time (in s): 215.35, current time: 12.04"));
    QCOMPARE(f.TpsS1->x(), 23);
    QVERIFY(f.TpsS1->width() >= f.TpsS1->fontMetrics().horizontalAdvance(f.TpsS1->text()));
    QCOMPARE(f.TpsS1->height(), 13);
    // A label not marked to size itself keeps its box.
    SetCaption(f.Label2, QStringLiteral("Volume, louder"));
    QCOMPARE(f.Label2->geometry(), QRect(39, 28, 35, 13));
}

// Closing stops the timer, destroys the sound stream and lets no handler run any more.
void WindowFormTest::closeStopsEverything() {
    uitest::Window w;
    TForm1& f = *w.form;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    // The second answer is left over on purpose. Without it the later click would count as
    // cancelled and add nothing even if its handler still ran.
    w.dialogs->answers = {QStringLiteral("/music/a.mp3"), QStringLiteral("/music/b.mp3")};
    f.Charger->click();
    QCOMPARE(f.Bibliotheque->count(), 1);

    QVERIFY(f.close());
    QVERIFY(!f.Timer1.isActive());
    QVERIFY(Son1 == nullptr);
    // close() leaves the form object alive, so its controls can still be triggered. The count of 1
    // below shows that nothing was added or cleared, and the single request that no dialog was
    // opened.
    f.Charger->click();
    f.Effacer->trigger();
    QCOMPARE(f.Bibliotheque->count(), 1);
    QCOMPARE(w.dialogs->requests.size(), size_t(1));
    QVERIFY(w.reports->isEmpty());
}

// What a screen reader is told of each setting: its value label's name says the setting and the value
// shown ("Volume 75"), from the start and after each change, and its bar gives the value itself.
void WindowFormTest::settingsValuesSpoken() {
    uitest::Window w;
    TForm1& f = *w.form;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    // Gives empty text when the widget has no accessible interface, so the comparison fails
    // instead of the test crashing.
    const auto name = [](QWidget* widget) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        return accessible != nullptr ? accessible->text(QAccessible::Name) : QString();
    };
    // Returns -1 when there is no value to read. None of the values set below is -1, so that case
    // cannot pass for a match.
    const auto value = [](QWidget* widget) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        QAccessibleValueInterface* values = accessible != nullptr ? accessible->valueInterface() : nullptr;
        return values != nullptr ? values->currentValue().toInt() : -1;
    };
    // The loop of changes below picks entries by position, so the order here matters: 0 is volume,
    // 1 frequency, 2 balance.
    const struct {
        QLabel* label;
        QSlider* bar;
        const char* setting;
    } settings[] = {{f.LabVolS1, f.Volume, "Volume"},
                    {f.LabFreqS1, f.Frequence, "Frequence"},
                    {f.LabBalanceS1, f.Balance, "Balance"}};
    for (const auto& s : settings) {
        QCOMPARE(name(s.label), QStringLiteral("%1 %2").arg(QLatin1String(s.setting), s.label->text()));
        QCOMPARE(name(s.bar), QLatin1String(s.setting));
    }
    QCOMPARE(name(f.LabFreqS1), QStringLiteral("Frequence 44100"));

    // Pairs of setting and new value. Volume comes twice, so its name is also checked on the way
    // back from 75 to 0.
    for (const auto& [index, to] : {std::pair{0, 75}, std::pair{1, 22050}, std::pair{2, -40}, std::pair{0, 0}}) {
        const auto& s = settings[index];
        s.bar->setValue(to);
        QCOMPARE(s.label->text(), QString::number(to));
        QCOMPARE(name(s.label), QStringLiteral("%1 %2").arg(QLatin1String(s.setting)).arg(to));
        QCOMPARE(value(s.bar), to);
    }
    // The caption's click puts the frequency back: the name follows.
    QTest::mouseClick(f.Label4, Qt::LeftButton);
    // The loop left the frequency at 22050, so reading 44100 here proves that the click changed
    // it.
    QCOMPARE(name(f.LabFreqS1), QStringLiteral("Frequence 44100"));
    QVERIFY(w.reports->isEmpty());
}

// Creates the QApplication and runs the private slots. The moc file is included after it because a
// Q_OBJECT class defined in a source file needs its generated code in the same unit.
QTEST_MAIN(WindowFormTest)
#include "test_window_form.moc"

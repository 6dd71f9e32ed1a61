// The standard error report: the period rule, the box, and handlers that end in an exception.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "app_identity.h"
#include "error_report.h"

// Checks error reporting from the text up to the visible box. Table rows first pin down when a
// message gains a final period, then the box's fixed parts are read without showing it. The modal
// test throws through RunGuarded with an empty reporter, which brings up the real box, while the
// handler test passes a reporter that collects texts in a list, so its rows need no window.
class ErrorReportTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test, when QTEST_MAIN has already created the
    // QApplication.
    void initTestCase() { SetUpApplication(); }
    void periodRule_data();
    void periodRule();
    void box();
    void oneModalBoxAtATime();
    void guardedHandlers_data();
    void guardedHandlers();
};

// Each row pairs a message with its expected text. A final letter, digit or slash gains a period
// ("Error 9" becomes "Error 9."), while a final period, space, parenthesis or comma, or an empty
// message, stays as it is.
void ErrorReportTest::periodRule_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("period") << "Done."
                            << "Done.";
    QTest::newRow("space") << "Trailing "
                           << "Trailing ";
    QTest::newRow("parenthesis") << "(closed)"
                                 << "(closed)";
    QTest::newRow("letter") << "Scrollbar property out of range"
                            << "Scrollbar property out of range.";
    QTest::newRow("digit") << "Error 9"
                           << "Error 9.";
    // The last character lies outside ASCII, so a letter test limited to a-z would miss it.
    QTest::newRow("accented letter") << "Déjà vu é"
                                     << "Déjà vu é.";
    QTest::newRow("slash") << "a/"
                           << "a/.";
    QTest::newRow("comma") << "a,"
                           << "a,";
    QTest::newRow("empty") << ""
                           << "";
}

void ErrorReportTest::periodRule() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(WithReportPeriod(message), shown);
}

void ErrorReportTest::box() {
    const auto box = MakeErrorBox(nullptr, QStringLiteral("Cannot open file \"/x\". No such file or directory."));
    QCOMPARE(box->windowTitle(), QStringLiteral("MP3 player"));
    QCOMPARE(box->icon(), QMessageBox::Critical);
    QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box->text(), QStringLiteral("Cannot open file \"/x\". No such file or directory."));
}

// The real report: a modal box shown without an event loop of its own (the report returns at once,
// so nothing queued runs inside it), and one at a time: reports while it is open are counted in it.
void ErrorReportTest::oneModalBoxAtATime() {
    QWidget window;
    // Returns what RunGuarded returns, which is false here because the handler always throws.
    const auto fail = [&window](const char* what) {
        return RunGuarded([what] { throw std::runtime_error(what); }, {}, &window);
    };
    QVERIFY(!fail("Something broke"));
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QStringLiteral("MP3 player"));
    QCOMPARE(box->text(), QStringLiteral("Something broke."));
    QCOMPARE(box->informativeText(), QString());

    // The open box keeps its first text. These 500 reports raise only the count, which leaves out
    // the first, and the last message replaces those before it.
    for (int i = 0; i < 500; ++i) fail("Cannot play file \"/m/x.mp3\". No such file or directory");
    QCOMPARE(window.findChildren<QMessageBox*>().size(), 1);
    QCOMPARE(QApplication::activeModalWidget(), box);
    QCOMPARE(box->text(), QStringLiteral("Something broke."));
    QCOMPARE(box->informativeText(), QStringLiteral("500 more errors since this one; the last: Cannot play file "
                                                    "\"/m/x.mp3\". No such file or directory."));

    // OK closes it; the next report opens a box of its own.
    const QPointer<QMessageBox> closed = box;
    box->button(QMessageBox::Ok)->click();
    // Runs the event loop until the box is destroyed, not just hidden, so the next report can't be
    // counted in it.
    QTRY_VERIFY(!closed);
    QVERIFY(!fail("Again"));
    box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("Again."));
    // Empty again: the count of 500 went with the old box.
    QCOMPARE(box->informativeText(), QString());
    box->button(QMessageBox::Ok)->click();
}

void ErrorReportTest::guardedHandlers_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("reports");
    QTest::newRow("no exception") << 0 << QStringList();
    QTest::newRow("standard exception") << 1 << QStringList({"Cannot create file \"/a b\". Is a directory."});
    QTest::newRow("anything else") << 2 << QStringList({"Unknown error."});
    QTest::newRow("UTF-8 message") << 3 << QStringList({"Файл не найден."});
}

void ErrorReportTest::guardedHandlers() {
    QFETCH(int, kind);
    QFETCH(QStringList, reports);
    QStringList seen;
    const ErrorReporter report = [&](QWidget*, const QString& text) { seen << text; };
    bool after = false;
    const bool finished = RunGuarded(
        [&] {
            if (kind == 1) throw std::runtime_error("Cannot create file \"/a b\". Is a directory");
            // An int has no what() to read, so the report falls back on a fixed text.
            if (kind == 2) throw 42;
            if (kind == 3) throw std::runtime_error("Файл не найден");
            after = true;
        },
        report, nullptr);
    QCOMPARE(finished, kind == 0);
    QCOMPARE(after, kind == 0);
    // Comparing whole lists also catches a report made twice, or one made when nothing was thrown.
    QCOMPARE(seen, reports);
}

QTEST_MAIN(ErrorReportTest)
#include "test_error_report.moc"

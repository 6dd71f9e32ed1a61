// The program's standard error report: a message box captioned with the application title, an error
// icon, an OK button and the error's message. Every handler of the window runs through RunGuarded,
// so an exception ends that handler with this report and never reaches Qt.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

// Shows the final text of a report to the user. The default is ShowErrorReport; tests hand in
// their own to read the text instead of a person.
using ErrorReporter = std::function<void(QWidget* parent, const QString& text)>;

// The message as the report shows it: a period is appended when its last character sorts after
// "." (letters, digits), so a message ending in ".", " " or ")" stays as it is.
QString WithReportPeriod(const QString& message);

// The report's box, built but not shown: caption "MP3 player", error icon, OK, the text as given.
std::unique_ptr<QMessageBox> MakeErrorBox(QWidget* parent, const QString& text);

// Shows MakeErrorBox, modal to the user, and returns at once (no event loop of its own: nothing
// runs inside it). One box at a time: while one is open, a further report does not open another
// but is counted in the open one's informative text, with the last one's message. OK closes it.
void ShowErrorReport(QWidget* parent, const QString& text);

// Runs body; an exception it throws becomes one report (message with the period rule) through
// report, and RunGuarded returns normally. Returns false when body ended in an exception.
bool RunGuarded(const std::function<void()>& body, const ErrorReporter& report, QWidget* parent);

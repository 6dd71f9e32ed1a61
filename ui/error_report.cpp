#include "error_report.h"

#include <QMessageBox>
#include <QPointer>
#include <exception>

#include "app_identity.h"

QString WithReportPeriod(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
    return message;
}

std::unique_ptr<QMessageBox> MakeErrorBox(QWidget* parent, const QString& text) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, kApplicationTitle, text, QMessageBox::Ok, parent);
    box->setDefaultButton(QMessageBox::Ok);
    return box;
}

namespace {

// The box on screen, and how many reports came while it was open.
QPointer<QMessageBox> OpenErrorBox;
qsizetype LaterReports = 0;

}  // namespace

void ShowErrorReport(QWidget* parent, const QString& text) {
    if (OpenErrorBox) {
        // One box at a time: a box inside a box's event loop runs whatever is queued next, which
        // may fail and open the next box inside it, without end.
        ++LaterReports;
        OpenErrorBox->setInformativeText(QStringLiteral("%1 more error%2 since this one; the last: %3")
                                             .arg(LaterReports)
                                             .arg(LaterReports == 1 ? QString() : QStringLiteral("s"))
                                             .arg(text));
        return;
    }
    // Modal for the user, but shown without an event loop of its own: the program's events go on
    // in the one loop, and the report returns at once.
    QMessageBox* box = MakeErrorBox(parent, text).release();
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    OpenErrorBox = box;
    LaterReports = 0;
    box->show();
}

bool RunGuarded(const std::function<void()>& body, const ErrorReporter& report, QWidget* parent) {
    QString message;
    try {
        body();
        return true;
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("Unknown error");
    }
    const QString text = WithReportPeriod(message);
    // The report itself must not throw into Qt either.
    try {
        if (report)
            report(parent, text);
        else
            ShowErrorReport(parent, text);
    } catch (...) {
    }
    return false;
}

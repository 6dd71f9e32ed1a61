#include "error_report.h"

#include <QMessageBox>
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

void ShowErrorReport(QWidget* parent, const QString& text) { MakeErrorBox(parent, text)->exec(); }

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

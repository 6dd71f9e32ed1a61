/*
 * Runs Qt's file dialogs with filters translated from the form's notation. Both questions end in
 * Run, which shows the dialog and keeps the chosen file's folder, so opening and saving share one
 * starting folder.
 */
#include "file_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>

QStringList QtNameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList result;
    // Takes description and patterns in pairs; a last part without a partner is dropped, so
    // "A|*.a|B" gives only "A (*.a)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        result.append(QStringLiteral("%1 (%2)").arg(parts[i].trimmed(), patterns.trimmed()));
    }
    return result;
}

std::optional<QString> QtFileDialogs::Run(QFileDialog& dialog) {
    if (!lastDirectory_.isEmpty()) dialog.setDirectory(lastDirectory_);
    // Cancelling returns here, before lastDirectory_ changes.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    const QString chosen = dialog.selectedFiles().first();
    lastDirectory_ = QFileInfo(chosen).absolutePath();
    return chosen;
}

std::optional<QString> QtFileDialogs::AskOpenFileName(QWidget* parent, const QString& filter, int filterIndex) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    const QStringList filters = QtNameFilters(filter);
    dialog.setNameFilters(filters);
    // filterIndex counts from 1, so 2 selects filters[1]; outside the list, no filter is selected
    // here.
    if (filterIndex >= 1 && filterIndex <= filters.size()) dialog.selectNameFilter(filters[filterIndex - 1]);
    return Run(dialog);
}

std::optional<QString> QtFileDialogs::AskSaveFileName(QWidget* parent, const QString& filter) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilters(QtNameFilters(filter));
    return Run(dialog);
}

// The file dialogs of the window, behind a small interface so that tests can answer them in
// place of a person. Filters are given in the form's notation: "Description|*.a;*.b|Other|*.c".
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QFileDialog;
class QWidget;

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The open dialog: filter entry filterIndex (1-based) preselected, one file, which need not
    // exist. The chosen full path, or nothing when the user cancels.
    virtual std::optional<QString> AskOpenFileName(QWidget* parent, const QString& filter, int filterIndex) = 0;
    // The save dialog: no default extension, no question before replacing a file. The chosen full
    // path, or nothing when the user cancels.
    virtual std::optional<QString> AskSaveFileName(QWidget* parent, const QString& filter) = 0;
};

// Qt's file dialogs; each opens in the folder of the file chosen last.
class QtFileDialogs : public FileDialogs {
public:
    std::optional<QString> AskOpenFileName(QWidget* parent, const QString& filter, int filterIndex) override;
    std::optional<QString> AskSaveFileName(QWidget* parent, const QString& filter) override;

private:
    std::optional<QString> Run(QFileDialog& dialog);
    QString lastDirectory_;
};

// A filter of the form's notation as Qt's name filters: "Playlist |*.dat" -> "Playlist (*.dat)".
QStringList QtNameFilters(const QString& filter);

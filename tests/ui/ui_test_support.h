// What the window's tests share: answers to the file dialogs in place of a person, a log of error
// reports in place of the message box, the window on a capture output, temporary folders, and a
// way to meet file permissions as an ordinary user even when the tests run as root.
#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QTemporaryDir>
#include <QString>
#include <QStringList>
#include <vector>
#include <memory>
#include <optional>

#include "file_dialogs.h"
#include "main.h"

namespace uitest {

// Answers each dialog with the next queued path (nothing queued, or a null string: the user
// cancels) and records what the window asked.
class ScriptedDialogs : public FileDialogs {
public:
    struct Request {
        bool save;
        QString filter;
        int filterIndex;  // 0 for the save dialog
    };

    std::optional<QString> AskOpenFileName(QWidget*, const QString& filter, int filterIndex) override {
        requests.push_back({false, filter, filterIndex});
        return Next();
    }
    std::optional<QString> AskSaveFileName(QWidget*, const QString& filter) override {
        requests.push_back({true, filter, 0});
        return Next();
    }

    QStringList answers;
    std::vector<Request> requests;

private:
    std::optional<QString> Next() {
        if (answers.isEmpty()) return std::nullopt;
        const QString answer = answers.takeFirst();
        if (answer.isNull()) return std::nullopt;
        return answer;
    }
};

// The window with its sound stream on an in-memory capture output, its dialogs answered by
// dialogs and its error reports collected in reports.
struct Window {
    Window();
    ~Window();

    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    std::shared_ptr<QStringList> reports = std::make_shared<QStringList>();
    int streamsMade = 0;
    std::unique_ptr<TForm1> form;
};

// The entries of the window's playlist, as bytes.
QByteArrayList Entries(const TForm1& form);

// Whole content of a file (empty when it cannot be read).
QByteArray ReadAll(const QString& path);
void WriteAll(const QString& path, const QByteArray& bytes);

// While alive, file permissions apply to this process as to an ordinary user: when running as
// root, the effective user becomes nobody (and back afterwards).
class AsOrdinaryUser {
public:
    AsOrdinaryUser();
    ~AsOrdinaryUser();
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

private:
    bool switched_ = false;
};

// The system's description of an error number, as the window's messages quote it.
QString SystemErrorText(int error);

// A playlist path inside dir that cannot be used, by kind: "missing", "missing folder", "folder" (a
// folder stands at the path), "no permission" (a file holding content, with permissions). Opens dir
// to everyone, so that the path fails for its own reason when tried as an ordinary user.
QString UnusablePath(const QTemporaryDir& dir, const QString& kind, const QByteArray& content,
                     QFileDevice::Permissions permissions);

}  // namespace uitest

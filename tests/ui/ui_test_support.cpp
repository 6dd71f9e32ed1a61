/*
 * Wires a TForm1 to a capture output, dialogs and a report list that tests can read back. The
 * helpers read and write files, drop root for a scope and build paths for file-error tests.
 */
#include "ui_test_support.h"

#include <sys/types.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <sys/stat.h>
#include <cstring>
#include <stdexcept>

#include "capture_output.h"
#include "playlist_box.h"

namespace uitest {

Window::Window() {
    TForm1::Seams seams;
    // Captures this, so the Window must stay at its address while the form can call it.
    seams.makeSon = [this] {
        ++streamsMade;
        return std::make_unique<TSonStream>(std::make_shared<audio::CaptureOutput>());
    };
    seams.dialogs = dialogs;
    seams.report = [reports = reports](QWidget*, const QString& text) { reports->append(text); };
    form = std::make_unique<TForm1>(std::move(seams));
}

Window::~Window() = default;

QByteArrayList Entries(const TForm1& form) { return playlistbox::Entries(form.Bibliotheque); }

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test file " + path.toStdString());
}

namespace {
constexpr uid_t kNobody = 65534;
}

AsOrdinaryUser::AsOrdinaryUser() {
    if (::geteuid() != 0) return;
    // Group first: once the effective user is no longer root, changing the group would be refused.
    if (::setegid(kNobody) != 0 || ::seteuid(kNobody) != 0) throw std::runtime_error("cannot take the user nobody");
    switched_ = true;
}

AsOrdinaryUser::~AsOrdinaryUser() {
    if (!switched_) return;
    // Root comes back first, as restoring the group needs it; a destructor cannot throw, so
    // failure aborts.
    if (::seteuid(0) != 0 || ::setegid(0) != 0) std::abort();
}

QString SystemErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString UnusablePath(const QTemporaryDir& dir, const QString& kind, const QByteArray& content,
                     QFileDevice::Permissions permissions) {
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    QString path = dir.filePath("list.dat");
    if (kind == "missing folder") path = dir.filePath("nowhere/list.dat");
    // A directory takes the file's name, so opening it as a file fails.
    if (kind == "folder") QDir(dir.path()).mkdir("list.dat");
    if (kind == "no permission") {
        // Written before the permissions change, which may forbid writing.
        WriteAll(path, content);
        QFile::setPermissions(path, permissions);
    }
    return path;
}

}  // namespace uitest

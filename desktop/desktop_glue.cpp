/*
 * Ties one window to its desktop helpers: drops, quit signals and the launch's files all end in
 * calls on the form. The callbacks hold the form by reference, so it must outlive them.
 */
#include "desktop_glue.h"

#include <QFile>
#include <QTimer>

#include "cover_cache.h"
#include "drop_loader.h"
#include "drop_target.h"
#include "instance.h"
#include "main.h"
#include "mpris.h"
#include "signal_quit.h"
#include "tag_reader.h"

namespace desktop {

DesktopGlue::DesktopGlue(TForm1& form, Instance& instance)
    : drops_(std::make_unique<DropLoader>([&form](const QByteArrayList& entries) { form.GetPlayer().Append(entries); },
                                          [&form](const QString& message) { form.ReportProblem(message); })),
      signals_(std::make_unique<SignalQuit>([&form] { QuitPlayer(form); })),
      coverTrim_(std::make_unique<tags::CoverCacheTrim>(QFile::encodeName(tags::CoverCacheDir()).toStdString())) {
    instance.Service().Attach(&form);
    // A child of the playlist, which owns it from here on.
    std::make_unique<DropTarget>(form.Bibliotheque, drops_.get()).release();
    if (!instance.Files().isEmpty())
        QTimer::singleShot(0, &form, [&form, files = instance.Files()] { OpenFiles(form, files); });
}

DesktopGlue::~DesktopGlue() = default;

}  // namespace desktop

// The audio files the player offers to play: MP3 (and the MPEG layers I and II libmpg123 also
// decodes) and what libsndfile reads (WAV, FLAC, Ogg Vorbis, Opus, AIFF, ...), by file name suffix
// and MIME type, from the one table of formats (base/format_table.h). The open dialog's extra filter
// entries and the files taken from drops and folders use the suffixes; MPRIS the MIME types.
#pragma once

#include <QString>
#include <QStringList>

namespace audioformats {

// Suffixes in lower case, without the dot: "mp3", "wav", "flac", ...
const QStringList& PlayableSuffixes();

// The formats' MIME types, in the table's order (the desktop file's MimeType= lists the same).
const QStringList& MimeTypes();

// Whether path's name ends in one of the suffixes (any case).
bool IsPlayable(const QString& path);

// Filter entries in the form's notation for the open dialog, after the form's own:
// "All playable audio|*.mp3;*.wav;...|All files|*".
QString ExtraDialogFilter();

}  // namespace audioformats

// What a song's tags say about it (title, artists, album, track number) and where its cover is: read
// with TagLib from ID3v1, ID3v2.2 to 2.4 and APE tags of MP3, the INFO and id3 chunks of WAV, and the
// comments of FLAC and Ogg. No widgets; safe on any thread (it only reads the file, and may write
// the cover into the cache folder).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tags {

struct TrackTags {
    QString title;  // empty: none (the file's name is shown instead)
    QStringList artists;
    QString album;
    int trackNumber = 0;   // 0: none
    QByteArray coverFile;  // a picture file's path: beside the song, or the embedded one in the cache
    bool operator==(const TrackTags&) const = default;
};

// Reads the tags of the file at path (its bytes, as the playlist keeps them). A file with no tags,
// or tags that cannot be read, gives what could be read (often nothing), never an error. An
// embedded picture is written once into coverCacheDir under a name made from its content; without
// one, cover.jpg, folder.jpg or front.jpg beside the file is the cover.
TrackTags ReadTrackTags(const QByteArray& path, const QString& coverCacheDir);

// The folder embedded covers go to: mp3player/covers in the user's cache folder.
QString CoverCacheDir();

}  // namespace tags

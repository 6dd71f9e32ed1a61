// What a song's tags say about it (title, artists, album, track number) and where its cover is: read
// with TagLib from ID3v1, ID3v2.2 to 2.4 and APE tags of MP3, the INFO and id3 chunks of WAV, the
// comments of FLAC and Ogg, and the tags of AIFF, MP4, ASF, WavPack and Monkey's Audio. No widgets;
// safe on any thread (it only reads the file, read-only, and may write the cover into the cache
// folder). TagLib has no bound of its own on what a file makes it do: the player reads tags through
// TagReader (tag_reader.h), in a process of its own.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tags {

// Longer texts are cut (with an ellipsis); more artists are left out; a larger embedded picture is not
// cached.
constexpr qsizetype kMostTagChars = 1024;
constexpr qsizetype kMostArtists = 32;
constexpr unsigned kMostCoverBytes = 16U * 1024 * 1024;

struct TrackTags {
    QString title;  // empty: none (the file's name is shown instead)
    QStringList artists;
    QString album;
    int trackNumber = 0;   // 0: none
    QByteArray coverFile;  // a picture file's path: beside the song, or the embedded one in the cache
    bool operator==(const TrackTags&) const = default;
};

// Reads the tags of the file at path (its bytes, as the playlist keeps them); its kind is told by its
// content. A file with no tags, or tags that cannot be read, gives what could be read (often nothing),
// never an error. An embedded picture is written once into coverCacheDir (made the user's alone)
// under a name made from its content, and when found there already, its modification time is set to
// now (it was used: cover_cache.h); without one, a picture named cover, folder or front beside the
// file (.jpg, .jpeg or .png, whatever the letter case) is the cover.
TrackTags ReadTrackTags(const QByteArray& path, const QString& coverCacheDir);

}  // namespace tags

// What the reads of songs' tags found, by path, on the window's thread: the line a playlist row's
// tooltip shows for every path read (so that no file is read twice), and the whole tags of the last
// ones read (what MPRIS says of the loaded song). Both are bounded: past kMostPaths paths the first
// learnt are forgotten, and whole tags are kept for the last kKeptTags only.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <deque>

#include "track_tags.h"

namespace desktop {

// Longer lines for a tooltip are cut (with an ellipsis): room for a whole title and as much again
// of artists.
constexpr qsizetype kMostDescriptionChars = 2 * tags::kMostTagChars;

// What a playlist row's tooltip says of a song above its path: "Title — Artist, Artist"; empty with
// neither.
QString Describe(const tags::TrackTags& found);

class KnownTags {
public:
    static constexpr qsizetype kMostPaths = 128 * 1024;
    static constexpr qsizetype kKeptTags = 128;

    // What the read of path found (empty tags: none, or no answer from the reader).
    void Learn(const QByteArray& path, const tags::TrackTags& found);
    // Whether path was read (and is not forgotten yet).
    bool Knows(const QByteArray& path) const { return descriptions_.contains(path); }
    // The tooltip's line for path; empty when unknown or when its tags say nothing of it.
    QString Description(const QByteArray& path) const { return descriptions_.value(path); }
    // path's whole tags while they are kept; nullptr when they are not (never read, or read long ago).
    const tags::TrackTags* Tags(const QByteArray& path) const;

private:
    // Each map with the order its paths came in, the first to be forgotten in front.
    QHash<QByteArray, QString> descriptions_;
    std::deque<QByteArray> described_;
    QHash<QByteArray, tags::TrackTags> kept_;
    std::deque<QByteArray> keptOrder_;
};

}  // namespace desktop

/*
 * Keeps two bounded maps by path, tooltip lines and whole tags, each with a queue of its paths in
 * order of arrival. Learn fills both through Remember, which evicts from the queue's front.
 */
#include "known_tags.h"

namespace desktop {

namespace {

// Adds or replaces path's value in map; past most paths, the first one in order goes.
template <typename Value>
void Remember(QHash<QByteArray, Value>& map, std::deque<QByteArray>& order, qsizetype most, const QByteArray& path,
              const Value& value) {
    // A path learnt again keeps its place in the queue: a second copy there would let the older
    // one evict the fresh value.
    if (map.contains(path)) {
        map[path] = value;
        return;
    }
    map.insert(path, value);
    order.push_back(path);
    if (map.size() <= most) return;
    map.remove(order.front());
    order.pop_front();
}

}  // namespace

QString Describe(const tags::TrackTags& found) {
    const QString artists = found.artists.join(QStringLiteral(", "));
    QString line;
    if (found.title.isEmpty())
        line = artists;
    else if (artists.isEmpty())
        line = found.title;
    else
        line = found.title + QStringLiteral(" \u2014 ") + artists;
    if (line.size() <= kMostDescriptionChars) return line;
    // Leaves one place for the ellipsis: with a limit of 10, 11 characters become 9 and the
    // ellipsis.
    line.truncate(kMostDescriptionChars - 1);
    if (line.back().isHighSurrogate()) line.chop(1);  // no half of a character
    return line + QChar(0x2026);
}

void KnownTags::Learn(const QByteArray& path, const tags::TrackTags& found) {
    Remember(descriptions_, described_, kMostPaths, path, Describe(found));
    Remember(kept_, keptOrder_, kKeptTags, path, found);
}

const tags::TrackTags* KnownTags::Tags(const QByteArray& path) const {
    const auto kept = kept_.constFind(path);
    // Points into the map, so use it before the next Learn.
    return kept != kept_.constEnd() ? &kept.value() : nullptr;
}

}  // namespace desktop

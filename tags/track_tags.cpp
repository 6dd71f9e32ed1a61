#include "track_tags.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace tags {

namespace {

QString FromTagLib(const TagLib::String& text) { return QString::fromStdString(text.to8Bit(true)).trimmed(); }

struct Picture {
    TagLib::ByteVector data;
    TagLib::String mimeType;
};

// The front cover among an ID3v2 tag's pictures, else its first one.
Picture FromId3v2(TagLib::ID3v2::Tag* tag) {
    Picture chosen;
    if (tag == nullptr) return chosen;
    for (TagLib::ID3v2::Frame* frame : tag->frameListMap()["APIC"]) {
        const auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (picture == nullptr || picture->picture().isEmpty()) continue;
        const bool front = picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover;
        if (chosen.data.isEmpty() || front) chosen = {picture->picture(), picture->mimeType()};
        if (front) break;
    }
    return chosen;
}

Picture FromFlacPictures(const TagLib::List<TagLib::FLAC::Picture*>& pictures) {
    Picture chosen;
    for (const TagLib::FLAC::Picture* picture : pictures) {
        if (picture == nullptr || picture->data().isEmpty()) continue;
        const bool front = picture->type() == TagLib::FLAC::Picture::FrontCover;
        if (chosen.data.isEmpty() || front) chosen = {picture->data(), picture->mimeType()};
        if (front) break;
    }
    return chosen;
}

Picture EmbeddedPicture(TagLib::File* file) {
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) return FromId3v2(mpeg->ID3v2Tag());
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) return FromId3v2(wav->ID3v2Tag());
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) return FromFlacPictures(flac->pictureList());
    if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file))
        return vorbis->tag() != nullptr ? FromFlacPictures(vorbis->tag()->pictureList()) : Picture{};
    if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(file))
        return opus->tag() != nullptr ? FromFlacPictures(opus->tag()->pictureList()) : Picture{};
    return {};
}

QString SuffixFor(const QString& mimeType, const QByteArray& data) {
    if (mimeType.contains(QLatin1String("png")) || data.startsWith("\x89PNG")) return QStringLiteral("png");
    if (mimeType.contains(QLatin1String("gif")) || data.startsWith("GIF8")) return QStringLiteral("gif");
    if (mimeType.contains(QLatin1String("webp"))) return QStringLiteral("webp");
    return QStringLiteral("jpg");
}

// Writes the picture once under a name made from its content; the path, or empty when it cannot be
// written.
QByteArray CachedCover(const Picture& picture, const QString& cacheDir) {
    const QByteArray data(picture.data.data(), static_cast<qsizetype>(picture.data.size()));
    const QString name = QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex()) +
                         QLatin1Char('.') + SuffixFor(FromTagLib(picture.mimeType), data);
    if (cacheDir.isEmpty() || !QDir().mkpath(cacheDir)) return {};
    const QString path = QDir(cacheDir).filePath(name);
    if (QFileInfo(path).size() != data.size()) {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) return {};
    }
    return QFile::encodeName(path);
}

// cover.jpg, folder.jpg or front.jpg in the song's folder, in that order.
QByteArray CoverBeside(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash >= 0 ? path.left(slash + 1) : QByteArray("./");
    for (const char* name : {"cover.jpg", "folder.jpg", "front.jpg"}) {
        const QByteArray candidate = folder + name;
        if (QFileInfo(QFile::decodeName(candidate)).isFile()) return candidate;
    }
    return {};
}

}  // namespace

TrackTags ReadTrackTags(const QByteArray& path, const QString& coverCacheDir) {
    TrackTags found;
    {
        // FileRef takes the path's bytes as they are.
        const TagLib::FileRef file(path.constData(), false);
        const TagLib::Tag* tag = file.isNull() ? nullptr : file.tag();
        // A WAV file's tag is its id3 chunk's; its INFO chunk is the tag when there is no id3 one.
        if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file.file()); wav != nullptr && !wav->hasID3v2Tag())
            tag = wav->InfoTag();
        if (tag != nullptr) {
            found.title = FromTagLib(tag->title());
            found.album = FromTagLib(tag->album());
            found.trackNumber = static_cast<int>(tag->track());
            const TagLib::PropertyMap properties = file.file()->properties();
            const auto artists = properties.find("ARTIST");
            for (const TagLib::String& artist : artists != properties.end() ? artists->second : TagLib::StringList()) {
                const QString each = FromTagLib(artist);
                if (!each.isEmpty()) found.artists << each;
            }
            if (found.artists.isEmpty() && !tag->artist().isEmpty()) found.artists << FromTagLib(tag->artist());
            const Picture picture = EmbeddedPicture(file.file());
            if (!picture.data.isEmpty()) found.coverFile = CachedCover(picture, coverCacheDir);
        }
    }
    if (found.coverFile.isEmpty()) found.coverFile = CoverBeside(path);
    return found;
}

QString CoverCacheDir() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QStringLiteral("mp3player/covers"));
}

}  // namespace tags

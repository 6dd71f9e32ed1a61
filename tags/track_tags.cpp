#include "track_tags.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/trueaudiofile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cstring>
#include <memory>

#include "regular_file.h"

namespace tags {

namespace {

// A tag's text as shown: a lone UTF-16 surrogate becomes U+FFFD, and a text longer than anything real
// is cut at kMostTagChars characters, with an ellipsis.
QString FromTagLib(const TagLib::String& text) {
    // TagLib keeps UTF-16 code units, one in each wide character.
    const std::wstring& units = text.toWString();
    QString shown;
    shown.reserve(static_cast<qsizetype>(std::min<size_t>(units.size(), kMostTagChars + 1)));
    qsizetype characters = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        if (characters == kMostTagChars) {
            shown = shown.trimmed() + QChar(0x2026);
            return shown;
        }
        const auto unit = static_cast<char32_t>(units[i]);
        if (unit > 0xFFFF) {  // a whole code point (a text TagLib built itself)
            shown += QString::fromUcs4(&unit, 1);
        } else if (QChar::isHighSurrogate(unit) && i + 1 < units.size() &&
                   QChar::isLowSurrogate(static_cast<char32_t>(units[i + 1]))) {
            shown += QChar(static_cast<char16_t>(unit));
            shown += QChar(static_cast<char16_t>(units[++i]));
        } else if (QChar::isSurrogate(unit)) {
            shown += QChar(QChar::ReplacementCharacter);
        } else {
            shown += QChar(static_cast<char16_t>(unit));
        }
        ++characters;
    }
    return shown.trimmed();
}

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

// An MP4 file's first cover (MP4 says nothing of front or back).
Picture FromMp4(const TagLib::MP4::Tag* tag) {
    if (tag == nullptr || !tag->contains("covr")) return {};
    for (const TagLib::MP4::CoverArt& art : tag->item("covr").toCoverArtList()) {
        if (art.data().isEmpty()) continue;
        return {art.data(), art.format() == TagLib::MP4::CoverArt::PNG ? "image/png" : "image/jpeg"};
    }
    return {};
}

Picture FromAsf(const TagLib::ASF::Tag* tag) {
    Picture chosen;
    if (tag == nullptr || !tag->contains("WM/Picture")) return chosen;
    for (const TagLib::ASF::Attribute& attribute : tag->attribute("WM/Picture")) {
        const TagLib::ASF::Picture picture = attribute.toPicture();
        if (!picture.isValid() || picture.picture().isEmpty()) continue;
        const bool front = picture.type() == TagLib::ASF::Picture::FrontCover;
        if (chosen.data.isEmpty() || front) chosen = {picture.picture(), picture.mimeType()};
        if (front) break;
    }
    return chosen;
}

// An APE tag's front cover: a binary item whose value is a file name, a zero byte, then the picture.
Picture FromApe(const TagLib::APE::Tag* tag) {
    if (tag == nullptr) return {};
    const auto items = tag->itemListMap();
    const auto item = items.find("COVER ART (FRONT)");
    if (item == items.end() || item->second.type() != TagLib::APE::Item::Binary) return {};
    const TagLib::ByteVector value = item->second.binaryData();
    const int nameEnd = value.find('\0');
    if (nameEnd < 0) return {};
    return {value.mid(static_cast<unsigned>(nameEnd) + 1), {}};
}

Picture EmbeddedPicture(TagLib::File* file) {
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) return FromId3v2(mpeg->ID3v2Tag());
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) return FromId3v2(wav->ID3v2Tag());
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) return FromFlacPictures(flac->pictureList());
    if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file))
        return vorbis->tag() != nullptr ? FromFlacPictures(vorbis->tag()->pictureList()) : Picture{};
    if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(file))
        return opus->tag() != nullptr ? FromFlacPictures(opus->tag()->pictureList()) : Picture{};
    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) return FromMp4(mp4->tag());
    if (auto* asf = dynamic_cast<TagLib::ASF::File*>(file)) return FromAsf(asf->tag());
    if (auto* ape = dynamic_cast<TagLib::APE::File*>(file)) return FromApe(ape->APETag());
    if (auto* wavpack = dynamic_cast<TagLib::WavPack::File*>(file)) return FromApe(wavpack->APETag());
    if (auto* mpc = dynamic_cast<TagLib::MPC::File*>(file)) return FromApe(mpc->APETag());
    if (auto* tta = dynamic_cast<TagLib::TrueAudio::File*>(file)) return FromId3v2(tta->ID3v2Tag());
    return {};
}

QString SuffixFor(const QString& mimeType, const QByteArray& data) {
    if (mimeType.contains(QLatin1String("png")) || data.startsWith("\x89PNG")) return QStringLiteral("png");
    if (mimeType.contains(QLatin1String("gif")) || data.startsWith("GIF8")) return QStringLiteral("gif");
    if (mimeType.contains(QLatin1String("webp"))) return QStringLiteral("webp");
    return QStringLiteral("jpg");
}

// Makes folder (and its parents) when missing; the folder itself is the user's alone.
bool MakePrivateFolder(const QString& folder) {
    if (folder.isEmpty() || !QDir().mkpath(folder)) return false;
    const base::FileDescriptor dir(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!dir.valid() || ::fstat(dir.get(), &info) != 0 || info.st_uid != ::getuid()) return false;
    return (info.st_mode & 077) == 0 || ::fchmod(dir.get(), 0700) == 0;
}

// Writes the picture once under a name made from its content; the path, or empty when it cannot be
// written. The file is written whole under a temporary name and renamed into place: whatever stood at
// the name (a link among them) is replaced, never written through.
QByteArray CachedCover(const Picture& picture, const QString& cacheDir) {
    if (picture.data.size() > kMostCoverBytes) return {};
    const QByteArray data(picture.data.data(), static_cast<qsizetype>(picture.data.size()));
    const QString name = QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex()) +
                         QLatin1Char('.') + SuffixFor(FromTagLib(picture.mimeType), data);
    if (!MakePrivateFolder(cacheDir)) return {};
    const QByteArray path = QFile::encodeName(QDir(cacheDir).filePath(name));
    struct stat known {};
    if (::lstat(path.constData(), &known) == 0 && S_ISREG(known.st_mode) && known.st_size == data.size()) {
        // Used again: its time says so, and the cache's trim keeps it (cover_cache.h).
        const std::array<timespec, 2> times{timespec{0, UTIME_OMIT}, timespec{0, UTIME_NOW}};
        ::utimensat(AT_FDCWD, path.constData(), times.data(), AT_SYMLINK_NOFOLLOW);
        return path;
    }
    QByteArray temporary = QFile::encodeName(QDir(cacheDir).filePath(QStringLiteral(".cover-XXXXXX")));
    // mkstemp makes the file anew (never through a link), readable by the user alone.
    const base::FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!file.valid()) return {};
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t wrote = ::write(file.get(), data.constData() + done, static_cast<size_t>(data.size() - done));
        if (wrote <= 0) break;
        done += wrote;
    }
    if (done != data.size() || ::rename(temporary.constData(), path.constData()) != 0) {
        ::unlink(temporary.constData());
        return {};
    }
    return path;
}

// A picture named cover, folder or front in the song's folder, as .jpg, .jpeg or .png, in any letter
// case: the first of those names, and of a name's kinds the first, in that order.
QByteArray CoverBeside(const QByteArray& path) {
    static const QStringList kNames = {QStringLiteral("cover"), QStringLiteral("folder"), QStringLiteral("front")};
    static const QStringList kKinds = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png")};
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash >= 0 ? path.left(slash + 1) : QByteArray("./");
    QStringList patterns;
    for (const QString& name : kNames)
        for (const QString& kind : kKinds) patterns << name + QLatin1Char('.') + kind;
    // Name filters match whatever the letter case.
    const QStringList found = QDir(QFile::decodeName(folder)).entryList(patterns, QDir::Files | QDir::Readable);
    QByteArray best;
    qsizetype bestRank = patterns.size();
    for (const QString& file : found) {
        const qsizetype rank = patterns.indexOf(file.toLower());
        if (rank >= 0 && rank < bestRank) {
            bestRank = rank;
            best = folder + QFile::encodeName(file);
        }
    }
    return best;
}

// The TagLib file for what the file holds, told by its first bytes (not by its name's extension):
// nothing for a kind TagLib is not asked to read.
std::unique_ptr<TagLib::File> OpenByContent(int fd, TagLib::FileStream* stream) {
    std::array<char, 64> head{};
    const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
    if (got < 12) return nullptr;
    const auto at = [&head](size_t offset, const char* magic) {
        return std::memcmp(head.data() + offset, magic, std::strlen(magic)) == 0;
    };
    auto* id3 = TagLib::ID3v2::FrameFactory::instance();
    if (at(0, "RIFF") && at(8, "WAVE")) return std::make_unique<TagLib::RIFF::WAV::File>(stream, false);
    if (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC")))
        return std::make_unique<TagLib::RIFF::AIFF::File>(stream, false);
    if (at(0, "fLaC")) return std::make_unique<TagLib::FLAC::File>(stream, id3, false);
    if (at(0, "OggS")) {
        // The first page's packet tells the codec: it starts at 28 when the page has one segment.
        if (at(28, "\x01vorbis")) return std::make_unique<TagLib::Ogg::Vorbis::File>(stream, false);
        if (at(28, "OpusHead")) return std::make_unique<TagLib::Ogg::Opus::File>(stream, false);
        if (at(28,
               "\x7f"
               "FLAC"))
            return std::make_unique<TagLib::Ogg::FLAC::File>(stream, false);
        return nullptr;
    }
    if (at(4, "ftyp")) return std::make_unique<TagLib::MP4::File>(stream, false);
    if (at(0, "\x30\x26\xb2\x75\x8e\x66\xcf\x11")) return std::make_unique<TagLib::ASF::File>(stream, false);
    if (at(0, "wvpk")) return std::make_unique<TagLib::WavPack::File>(stream, false);
    if (at(0, "MAC ")) return std::make_unique<TagLib::APE::File>(stream, false);
    if (at(0, "TTA1")) return std::make_unique<TagLib::TrueAudio::File>(stream, id3, false);
    if (at(0, "MPCK") || at(0, "MP+")) return std::make_unique<TagLib::MPC::File>(stream, false);
    // The rest is taken for MPEG audio, as the player takes it: ID3v2 ahead, ID3v1 and APE at the end.
    return std::make_unique<TagLib::MPEG::File>(stream, id3, false);
}

}  // namespace

namespace {

constexpr unsigned kLargestTrack = 1000000;

// The number a text starts with ("7/12": 7), up to kLargestTrack; 0 when it starts with none.
int LeadingNumber(const QString& text) {
    unsigned number = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) break;
        number = std::min(number * 10 + static_cast<unsigned>(c.unicode() - '0'), kLargestTrack);
    }
    return static_cast<int>(number);
}

}  // namespace

TrackTags ReadTrackTags(const QByteArray& path, const QString& coverCacheDir) {
    TrackTags found;
    {
        // Opened once, read-only and without blocking; only a regular file is read.
        base::OpenedFile opened = base::openForReading(path.constData());
        if (opened.kind != base::OpenedFile::Kind::Regular) return found;
        // The stream owns (and closes) a copy of the descriptor once it has opened it.
        const int copy = ::dup(opened.fd.get());
        TagLib::FileStream stream(copy, true);
        if (!stream.isOpen()) {
            if (copy >= 0) ::close(copy);
            return found;
        }
        const std::unique_ptr<TagLib::File> file = OpenByContent(opened.fd.get(), &stream);
        const TagLib::Tag* tag = file && file->isValid() ? file->tag() : nullptr;
        // A WAV file's tag is its id3 chunk's; its INFO chunk is the tag when there is no id3 one.
        if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file.get()); wav != nullptr && !wav->hasID3v2Tag())
            tag = wav->InfoTag();
        if (tag != nullptr) {
            found.title = FromTagLib(tag->title());
            found.album = FromTagLib(tag->album());
            found.trackNumber = static_cast<int>(std::min(tag->track(), kLargestTrack));
            // TagLib reads a WAV INFO chunk's track from IPRT; most programs that write one use ITRK.
            if (const auto* info = dynamic_cast<const TagLib::RIFF::Info::Tag*>(tag); info && found.trackNumber == 0)
                found.trackNumber = LeadingNumber(FromTagLib(info->fieldText("ITRK")));
            const TagLib::PropertyMap properties = file->properties();
            const auto artists = properties.find("ARTIST");
            for (const TagLib::String& artist : artists != properties.end() ? artists->second : TagLib::StringList()) {
                const QString each = FromTagLib(artist);
                if (!each.isEmpty()) found.artists << each;
                if (found.artists.size() == kMostArtists) break;
            }
            if (found.artists.isEmpty() && !tag->artist().isEmpty()) found.artists << FromTagLib(tag->artist());
            const Picture picture = EmbeddedPicture(file.get());
            if (!picture.data.isEmpty()) found.coverFile = CachedCover(picture, coverCacheDir);
        }
    }
    if (found.coverFile.isEmpty()) found.coverFile = CoverBeside(path);
    return found;
}

}  // namespace tags

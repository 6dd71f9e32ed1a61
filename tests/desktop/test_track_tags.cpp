// A song's tags as the desktop is told of them: a table of files made here, one per tag kind and
// text encoding (ID3v1; ID3v2.2, 2.3 and 2.4 in Latin-1, UTF-16 with and without a byte order mark
// and UTF-8; APE; WAV INFO and id3 chunks; FLAC and Ogg comments), a broken tag, a 10 MB tag and
// none, a cover beside the file and embedded ones: what the reader finds in each, and what MPRIS
// says of each once loaded; and the announcement and the playlist's tooltip for a tagged song.
// Hostile tags through the reader process: chapters nested past any stack, a million frames, a
// megabyte title, a lone surrogate; each file opened once and read-only; a read ended at once when
// the player closes; the cover cache never writing through a link. The cover cache's trim: a table of
// what its folder may hold, old or not, used again or not; nothing outside the folder; a trim on a
// thread of its own, left at once.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QUrl>
#include <chrono>
#include <functional>
#include <thread>

#include "cover_cache.h"
#include "fixtures.h"
#include "id3_tags.h"
#include "mpris_bus.h"
#include "test_playback_support.h"
#include "tag_reader.h"
#include "track_tags.h"
#include "ui_test_support.h"

namespace {

using namespace id3test;

// ---- tags written byte by byte ----

QByteArray LittleEndian32(quint32 value) {
    QByteArray out;
    for (int i = 0; i < 4; ++i) out += char((value >> (8 * i)) & 0xff);
    return out;
}

// An ID3v2.4 tag whose frames are garbage: a frame that claims to be larger than the tag, then bytes
// that are no frame at all. The tag's own size is right, so a decoder skips it and plays.
QByteArray BrokenId3v2() {
    const QByteArray frames = "TIT2" + SyncSafe(0x0fffffff) + QByteArray(2, '\0') + QByteArray(200, '\xff');
    return QByteArray("ID3\x04\x00\x00", 6) + SyncSafe(quint32(frames.size())) + frames;
}

// An ID3v1.1 tag: fixed fields of Latin-1, the track in the comment's last byte.
QByteArray Id3v1(const QByteArray& title, const QByteArray& artist, const QByteArray& album, int track) {
    const auto field = [](QByteArray text, int size) { return text.leftJustified(size, '\0', true); };
    return "TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field("2026", 4) + field({}, 28) + '\0' +
           char(track) + char(255);
}

// An APEv2 tag (items and footer, no header), as players write it at a file's end: text items, then
// binary ones (a cover: a file name, a zero byte and the picture).
QByteArray Ape(const QList<std::pair<QByteArray, QByteArray>>& items,
               const QList<std::pair<QByteArray, QByteArray>>& binaryItems = {}) {
    QByteArray body;
    for (const auto& [key, value] : items)
        body += LittleEndian32(quint32(value.size())) + LittleEndian32(0) + key + '\0' + value;
    for (const auto& [key, value] : binaryItems)
        body += LittleEndian32(quint32(value.size())) + LittleEndian32(1 << 1) + key + '\0' + value;
    return body + "APETAGEX" + LittleEndian32(2000) + LittleEndian32(quint32(body.size() + 32)) +
           LittleEndian32(quint32(items.size() + binaryItems.size())) + LittleEndian32(0) + QByteArray(8, '\0');
}

// An attached picture frame (APIC, or PIC for version 2) holding data as a front cover.
Frame Picture(int version, const QByteArray& data) {
    if (version == 2) return {"PIC", QByteArray(1, '\0') + "PNG" + char(3) + '\0' + data};
    return {"APIC", QByteArray(1, '\0') + "image/png" + '\0' + char(3) + '\0' + data};
}

// An ID3v2.4 tag whose CHAP frame holds a CHAP frame, and so on levels deep, the innermost holding a
// title. Made from the inside out: each level is a header ahead of the one it holds.
QByteArray NestedChapters(int levels) {
    const QByteArray title = Id3Text(3, "Innermost");
    QByteArray inner = "TIT2" + SyncSafe(quint32(title.size())) + QByteArray(2, '\0') + title;
    QList<QByteArray> heads;
    qsizetype size = inner.size();
    for (int i = 0; i < levels; ++i) {
        const QByteArray element = QByteArray("c\0", 2) + QByteArray(16, '\0');
        size += element.size();
        heads << "CHAP" + SyncSafe(quint32(size)) + QByteArray(2, '\0') + element;
        size += 10;
    }
    QByteArray frames;
    frames.reserve(size);
    for (auto head = heads.crbegin(); head != heads.crend(); ++head) frames += *head;
    frames += inner;
    return QByteArray("ID3\x04\x00\x00", 6) + SyncSafe(quint32(frames.size())) + frames;
}

// This process's resident memory in bytes.
qint64 ResidentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    return statm.readLine().split(' ').value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

// A RIFF chunk, padded to an even size.
QByteArray Chunk(const QByteArray& id, const QByteArray& data) {
    QByteArray out = id + LittleEndian32(quint32(data.size())) + data;
    if (data.size() % 2 != 0) out += '\0';
    return out;
}

// The WAV file at path with chunks added at its end (its RIFF size set again).
void AppendChunks(const QString& path, const QByteArray& chunks) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray whole = file.readAll() + chunks;
    whole.replace(4, 4, LittleEndian32(quint32(whole.size() - 8)));
    file.seek(0);
    QCOMPARE(file.write(whole), whole.size());
}

// An MP3 at path with before prepended and after appended.
void WrapMp3(const QString& path, const QByteArray& mp3, const QByteArray& before, const QByteArray& after) {
    uitest::WriteAll(path, before + mp3 + after);
}

// A small PNG-like picture: its content only needs to be recognisable.
QByteArray Png(char fill, qsizetype size = 64) { return QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(size, fill); }

QByteArray ReadAll(const QByteArray& path) { return uitest::ReadAll(QFile::decodeName(path)); }

// Sets the modification time of what is at path (a link's own) to days ago.
bool MakeOld(const QString& path, int days) {
    const std::array<timespec, 2> times{timespec{0, UTIME_OMIT}, timespec{time(nullptr) - days * 24 * 60 * 60, 0}};
    return utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times.data(), AT_SYMLINK_NOFOLLOW) == 0;
}

bool Exists(const QString& path) {
    struct stat info {};
    return lstat(QFile::encodeName(path).constData(), &info) == 0;
}

QString Digest(const QByteArray& picture) {
    return QString::fromLatin1(QCryptographicHash::hash(picture, QCryptographicHash::Sha256).toHex());
}

struct Expected {
    QString title;
    QStringList artists;
    QString album;
    int track = 0;
    QByteArray cover;  // the picture's bytes; empty: no cover
};

}  // namespace

Q_DECLARE_METATYPE(Expected)

class TrackTagsTest : public QObject {
    Q_OBJECT

private:
    testsupport::TempDir dir_;
    QByteArray mp3_;
    QString wav_, flac_, ogg_;
    QString Path(const QString& name) const { return QDir(QString::fromStdString(dir_.path())).filePath(name); }
    QString Cache() const { return Path(QStringLiteral("cache")); }

private slots:
    void initTestCase();
    void readsEveryKind_data();
    void readsEveryKind();
    void sameCoverWrittenOnce();
    void mprisAndTooltipSayWhatTheTagsSay();
    void hostileTagsStayInTheReader_data();
    void hostileTagsStayInTheReader();
    void eachFileOpenedOnceReadOnly();
    void closingEndsAReadAtOnce();
    void coverCacheWritesNoLinkAndNoGiant();
    void coverCacheTrim_data();
    void coverCacheTrim();
    void coverCacheTrimStaysInItsFolder();
    void coverCacheTrimOnAThreadOfItsOwn();
};

void TrackTagsTest::initTestCase() {
    mp3_ = ReadAll(QByteArray::fromStdString(testsupport::makeMp3Tone(dir_, "plain.mp3", 44100, 2, 1.0, "-b 128")));
    QVERIFY(!mp3_.isEmpty());
    wav_ = QString::fromStdString(testsupport::makeTone(dir_, "plain.wav", 44100, 2, 1.0));
    flac_ = Path(QStringLiteral("plain.flac"));
    ogg_ = Path(QStringLiteral("plain.ogg"));
    testsupport::run("sox '" + wav_.toStdString() + "' '" + flac_.toStdString() + "'");
    testsupport::run("sox '" + wav_.toStdString() + "' '" + ogg_.toStdString() + "'");
}

void TrackTagsTest::readsEveryKind_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<Expected>("expected");
    const auto mp3 = [this](const QString& name, const QByteArray& before, const QByteArray& after) {
        const QString path = Path(name);
        WrapMp3(path, mp3_, before, after);
        return path;
    };
    const QString cafe = QStringLiteral("Caf\u00e9");
    const QString greek = QStringLiteral("\u03a9mega \u266b");

    QTest::newRow("no tag") << mp3("none.mp3", {}, {}) << Expected{};
    QTest::newRow("ID3v1") << mp3("v1.mp3", {}, Id3v1("Title One", "Artist One", "Album One", 4))
                           << Expected{"Title One", {"Artist One"}, "Album One", 4, {}};
    QTest::newRow("ID3v2.2 with a picture") << mp3("v22.mp3",
                                                   Id3v2(2, {{"TT2", Id3Text(0, cafe)},
                                                             {"TP1", Id3Text(1, greek)},
                                                             {"TAL", Id3Text(0, "Alb")},
                                                             {"TRK", Id3Text(0, "2/9")},
                                                             Picture(2, Png('a'))}),
                                                   {})
                                            << Expected{cafe, {greek}, "Alb", 2, Png('a')};
    QTest::newRow("ID3v2.3 Latin-1") << mp3("v23-latin1.mp3",
                                            Id3v2(3, {{"TIT2", Id3Text(0, cafe)}, {"TPE1", Id3Text(0, "Ren\u00e9")}}),
                                            {})
                                     << Expected{cafe, {QStringLiteral("Ren\u00e9")}, {}, 0, {}};
    QTest::newRow("ID3v2.3 UTF-16 with BOM") << mp3("v23-utf16.mp3",
                                                    Id3v2(3, {{"TIT2", Id3Text(1, greek)},
                                                              {"TALB", Id3Text(1, cafe)},
                                                              {"TRCK", Id3Text(1, "11")},
                                                              Picture(3, Png('b'))}),
                                                    {})
                                             << Expected{greek, {}, cafe, 11, Png('b')};
    QTest::newRow("ID3v2.4 UTF-16BE without BOM")
        << mp3("v24-utf16be.mp3", Id3v2(4, {{"TIT2", Id3Text(2, greek)}, {"TPE1", Id3Text(2, cafe)}}), {})
        << Expected{greek, {cafe}, {}, 0, {}};
    QTest::newRow("ID3v2.4 UTF-8, two artists")
        << mp3("v24-utf8.mp3",
               Id3v2(4, {{"TIT2", Id3Text(3, greek)}, {"TPE1", Id3Text(3, QStringLiteral("A\u00e9")) + '\0' + "B"}}),
               {})
        << Expected{greek, {QStringLiteral("A\u00e9"), "B"}, {}, 0, {}};
    QTest::newRow("APE")
        << mp3("ape.mp3", {},
               Ape({{"Title", greek.toUtf8()}, {"Artist", "Ape Artist"}, {"Album", "Ape Album"}, {"Track", "3"}}))
        << Expected{greek, {"Ape Artist"}, "Ape Album", 3, {}};
    QTest::newRow("broken ID3v2") << mp3("broken.mp3", BrokenId3v2(), {}) << Expected{};
    QTest::newRow("10 MB tag") << mp3("huge.mp3",
                                      Id3v2(3, {{"TIT2", Id3Text(0, "Huge")}, Picture(3, Png('h', 10 << 20))}), {})
                               << Expected{"Huge", {}, {}, 0, Png('h', 10 << 20)};

    const QString info = Path(QStringLiteral("info.wav"));
    QVERIFY(QFile::copy(wav_, info));
    AppendChunks(info, Chunk("LIST", "INFO" + Chunk("INAM", "Wav Title") + Chunk("IART", "Wav Artist") +
                                         Chunk("IPRD", "Wav Album") + Chunk("IPRT", "5")));
    QTest::newRow("WAV INFO") << info << Expected{"Wav Title", {"Wav Artist"}, "Wav Album", 5, {}};
    // The track as most programs write it in INFO: ITRK, also as "number/total".
    const QString itrk = Path(QStringLiteral("itrk.wav"));
    QVERIFY(QFile::copy(wav_, itrk));
    AppendChunks(itrk, Chunk("LIST", "INFO" + Chunk("INAM", "Itrk Title") + Chunk("ITRK", "7/12")));
    QTest::newRow("WAV INFO ITRK") << itrk << Expected{"Itrk Title", {}, {}, 7, {}};

    const QString id3chunk = Path(QStringLiteral("id3.wav"));
    QVERIFY(QFile::copy(wav_, id3chunk));
    AppendChunks(
        id3chunk,
        Chunk("id3 ", Id3v2(3, {{"TIT2", Id3Text(1, greek)}, {"TPE1", Id3Text(0, "W")}, Picture(3, Png('w'))})));
    QTest::newRow("WAV id3 chunk") << id3chunk << Expected{greek, {"W"}, {}, 0, Png('w')};

    // FLAC and Ogg: comments written with TagLib itself.
    const QString flac = Path(QStringLiteral("tagged.flac"));
    QVERIFY(QFile::copy(flac_, flac));
    {
        TagLib::FLAC::File file(QFile::encodeName(flac).constData());
        QVERIFY(file.isValid());
        TagLib::Ogg::XiphComment* comment = file.xiphComment(true);
        comment->setTitle(TagLib::String(greek.toStdString(), TagLib::String::UTF8));
        comment->addField("ARTIST", "First");
        comment->addField("ARTIST", "Second", false);
        comment->setAlbum("Flac Album");
        comment->setTrack(8);
        auto* picture = new TagLib::FLAC::Picture;  // the file owns it from here on
        picture->setType(TagLib::FLAC::Picture::FrontCover);
        picture->setMimeType("image/png");
        const QByteArray png = Png('f');
        picture->setData(TagLib::ByteVector(png.constData(), unsigned(png.size())));
        file.addPicture(picture);
        QVERIFY(file.save());
    }
    QTest::newRow("FLAC") << flac << Expected{greek, {"First", "Second"}, "Flac Album", 8, Png('f')};

    const QString ogg = Path(QStringLiteral("tagged.ogg"));
    QVERIFY(QFile::copy(ogg_, ogg));
    {
        TagLib::Ogg::Vorbis::File file(QFile::encodeName(ogg).constData());
        QVERIFY(file.isValid());
        file.tag()->setTitle(TagLib::String(cafe.toStdString(), TagLib::String::UTF8));
        file.tag()->setArtist("Ogg Artist");
        file.tag()->setAlbum("Ogg Album");
        QVERIFY(file.save());
    }
    QTest::newRow("Ogg Vorbis") << ogg << Expected{cafe, {"Ogg Artist"}, "Ogg Album", 0, {}};

    // What only FFmpeg's libraries play: tags (and covers, as attached pictures) written by ffmpeg;
    // Monkey's Audio, which ffmpeg cannot write, with an APE tag holding a cover added at its end.
    // Not beside the songs, where it would be their cover.
    QVERIFY(QDir().mkpath(Path(QStringLiteral("pictures"))));
    const QString png = Path(QStringLiteral("pictures/picture.png"));
    testsupport::run("convert -size 3x2 xc:red '" + png.toStdString() + "'");
    const QByteArray pngBytes = ReadAll(QFile::encodeName(png));
    const struct {
        const char* row;
        const char* name;
        const char* options;  // ffmpeg's, after the tone and the picture as inputs
        bool cover;
    } made[] = {
        {"AAC in MP4 with a cover", "tagged.m4a", "-map 0 -map 1 -c:a aac -c:v copy -disposition:v attached_pic", true},
        {"ALAC in MP4", "alac.m4a", "-map 0 -c:a alac", false},
        {"WMA with a cover", "tagged.wma", "-map 0 -c:a wmav2", true},
        {"WavPack", "tagged.wv", "-map 0 -c:a wavpack", false},
    };
    for (const auto& m : made) {
        const QString out = Path(QString::fromLatin1(m.name));
        testsupport::run("ffmpeg -nostdin -v error -y -i '" + wav_.toStdString() + "' -i '" + png.toStdString() + "' " +
                         m.options + " -metadata title='" + m.row + "' -metadata artist='FF Artist' -metadata " +
                         "album='FF Album' -metadata track=3 '" + out.toStdString() + "'");
        QTest::newRow(m.row)
            << out
            << Expected{QString::fromLatin1(m.row), {"FF Artist"}, "FF Album", 3, m.cover ? pngBytes : QByteArray()};
    }
    {
        // ffmpeg writes no picture into ASF: TagLib does.
        TagLib::ASF::File file(QFile::encodeName(Path(QStringLiteral("tagged.wma"))).constData());
        QVERIFY(file.isValid());
        TagLib::ASF::Picture picture;
        picture.setType(TagLib::ASF::Picture::FrontCover);
        picture.setMimeType("image/png");
        picture.setPicture(TagLib::ByteVector(pngBytes.constData(), unsigned(pngBytes.size())));
        file.tag()->setAttribute("WM/Picture", TagLib::ASF::Attribute(picture));
        QVERIFY(file.save());
    }
    const QString ape = Path(QStringLiteral("tagged.ape"));
    uitest::WriteAll(ape, ReadAll(FIXTURES_DIR "/tone-440-660.ape") +
                              Ape({{"Title", "Ape Title"}, {"Artist", "Ape Artist"}, {"Track", "2/9"}},
                                  {{"Cover Art (Front)", "cover.png" + QByteArray(1, '\0') + pngBytes}}));
    QTest::newRow("Monkey's Audio with a cover") << ape << Expected{"Ape Title", {"Ape Artist"}, {}, 2, pngBytes};

    // No embedded picture: cover.jpg beside the song.
    const QString folder = Path(QStringLiteral("album"));
    QVERIFY(QDir().mkpath(folder));
    const QString beside = QDir(folder).filePath(QStringLiteral("song.mp3"));
    WrapMp3(beside, mp3_, Id3v2(3, {{"TIT2", Id3Text(0, "Beside")}}), {});
    uitest::WriteAll(QDir(folder).filePath(QStringLiteral("cover.jpg")), "\xff\xd8\xff jpeg");
    QTest::newRow("cover beside the file") << beside << Expected{"Beside", {}, {}, 0, "\xff\xd8\xff jpeg"};
    // Whatever the letter case and kind; cover before folder before front, .jpg before .jpeg
    // before .png.
    const struct {
        const char* row;
        QStringList pictures;  // in the folder beside the song; each holds its own name
        const char* chosen;
    } besides[] = {
        {"Folder.JPG beside the file", {"Folder.JPG"}, "Folder.JPG"},
        {"cover.png beside the file", {"cover.png"}, "cover.png"},
        {"cover before folder", {"FOLDER.jpg", "Cover.Png"}, "Cover.Png"},
        {"jpg before png", {"front.png", "Front.jpeg", "FRONT.JPG"}, "FRONT.JPG"},
        {"no picture of those names", {"back.jpg", "cover.gif", "cover.jpg.txt"}, ""},
    };
    for (const auto& b : besides) {
        const QString where = Path(QString::fromLatin1(b.row));
        QVERIFY(QDir().mkpath(where));
        const QString song = QDir(where).filePath(QStringLiteral("song.mp3"));
        WrapMp3(song, mp3_, Id3v2(3, {{"TIT2", Id3Text(0, "Beside")}}), {});
        for (const QString& picture : b.pictures) uitest::WriteAll(QDir(where).filePath(picture), picture.toUtf8());
        QTest::newRow(b.row) << song << Expected{"Beside", {}, {}, 0, QByteArray(b.chosen)};
    }
}

void TrackTagsTest::readsEveryKind() {
    QFETCH(QString, file);
    QFETCH(Expected, expected);
    const tags::TrackTags found = tags::ReadTrackTags(QFile::encodeName(file), Cache());
    QCOMPARE(found.title, expected.title);
    QCOMPARE(found.artists, expected.artists);
    QCOMPARE(found.album, expected.album);
    QCOMPARE(found.trackNumber, expected.track);
    if (expected.cover.isEmpty()) {
        QVERIFY2(found.coverFile.isEmpty(), found.coverFile.constData());
    } else {
        QVERIFY(!found.coverFile.isEmpty());
        QVERIFY(ReadAll(found.coverFile) == expected.cover);
    }

    // What MPRIS says of the song once it is loaded: the same, the file's name standing in for a
    // missing title; nothing goes to the error report.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(Path(QStringLiteral("xdg-cache"))));
    QVariantMap wanted;
    wanted.insert("xesam:title", expected.title.isEmpty() ? QFileInfo(file).fileName() : expected.title);
    if (!expected.artists.isEmpty()) wanted.insert("xesam:artist", expected.artists);
    if (!expected.album.isEmpty()) wanted.insert("xesam:album", expected.album);
    if (expected.track > 0) wanted.insert("xesam:trackNumber", expected.track);
    const auto said = [](const QVariantMap& metadata) {
        QVariantMap tagged;
        for (const char* key : {"xesam:title", "xesam:artist", "xesam:album", "xesam:trackNumber"})
            if (metadata.contains(key)) tagged.insert(key, metadata.value(key));
        return tagged;
    };
    mpristest::Bus bus;
    bus.p.Add(file.toStdString());
    bus.p.Click(0);
    QTRY_COMPARE_WITH_TIMEOUT(said(bus.Metadata()), wanted, 20000);
    const QString art = bus.Metadata().value("mpris:artUrl").toString();
    if (expected.cover.isEmpty()) {
        QVERIFY2(art.isEmpty(), qPrintable(art));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!bus.Metadata().value("mpris:artUrl").toString().isEmpty(), 20000);
        QVERIFY(ReadAll(QFile::encodeName(QUrl(bus.Metadata().value("mpris:artUrl").toString()).toLocalFile())) ==
                expected.cover);
    }
    QCOMPARE(bus.p.form->ReportCount(), quint64(0));
}

// An embedded cover lands in the cache once, under a name made from its content: two songs with the
// same picture share one file, and reading again writes nothing new.
void TrackTagsTest::sameCoverWrittenOnce() {
    const QString cache = Path(QStringLiteral("cache-once"));
    const QByteArray picture = Png('s');
    const QString one = Path(QStringLiteral("one.mp3")), two = Path(QStringLiteral("two.mp3"));
    WrapMp3(one, mp3_, Id3v2(3, {Picture(3, picture)}), {});
    WrapMp3(two, mp3_, Id3v2(4, {{"TIT2", Id3Text(3, "Two")}, Picture(4, picture)}), {});
    const QByteArray first = tags::ReadTrackTags(QFile::encodeName(one), cache).coverFile;
    const QByteArray second = tags::ReadTrackTags(QFile::encodeName(two), cache).coverFile;
    QCOMPARE(second, first);
    QVERIFY(
        QFileInfo(QFile::decodeName(first))
            .fileName()
            .startsWith(QString::fromLatin1(QCryptographicHash::hash(picture, QCryptographicHash::Sha256).toHex())));
    QCOMPARE(QDir(cache).entryList(QDir::Files).size(), 1);
}

// Over the bus: the file's name at first, then, once read off the window's thread, the tags
// (announced with PropertiesChanged); the tooltip of the song's row says title and artist above
// the path. A song with a broken tag keeps its file's name.
void TrackTagsTest::mprisAndTooltipSayWhatTheTagsSay() {
    qputenv("XDG_CACHE_HOME", QFile::encodeName(Path(QStringLiteral("xdg-cache"))));
    const QString song = Path(QStringLiteral("bus.mp3"));
    WrapMp3(song, mp3_,
            Id3v2(4, {{"TIT2", Id3Text(3, QStringLiteral("Bus Title"))},
                      {"TPE1", Id3Text(3, "Bus Artist")},
                      {"TALB", Id3Text(3, "Bus Album")},
                      {"TRCK", Id3Text(3, "6")},
                      Picture(4, Png('m'))}),
            {});
    const QString broken = Path(QStringLiteral("broken-bus.mp3"));
    WrapMp3(broken, mp3_, BrokenId3v2(), {});

    mpristest::Bus bus;
    bus.p.Add(song.toStdString());
    bus.p.Add(broken.toStdString());
    bus.p.Click(0);
    QTRY_COMPARE(bus.Metadata().value("xesam:title").toString(), QStringLiteral("Bus Title"));
    const QVariantMap metadata = bus.Metadata();
    QCOMPARE(metadata.value("xesam:artist").toStringList(), QStringList{"Bus Artist"});
    QCOMPARE(metadata.value("xesam:album").toString(), QStringLiteral("Bus Album"));
    QCOMPARE(metadata.value("xesam:trackNumber").toInt(), 6);
    const QUrl art(metadata.value("mpris:artUrl").toString());
    QVERIFY(art.isLocalFile());
    QVERIFY(art.toLocalFile().startsWith(Path(QStringLiteral("xdg-cache/mp3player/covers/"))));
    QVERIFY(ReadAll(QFile::encodeName(art.toLocalFile())) == Png('m'));
    QTRY_COMPARE(mpristest::AsMap(bus.heard.Last(QStringLiteral("Metadata"))).value("xesam:title").toString(),
                 QStringLiteral("Bus Title"));

    const QString tooltip = bus.p.form->Bibliotheque->model()->index(0, 0).data(Qt::ToolTipRole).toString();
    QCOMPARE(tooltip, QStringLiteral("Bus Title \u2014 Bus Artist\n") + song);

    bus.p.Click(1);
    QTRY_COMPARE(bus.Metadata().value("xesam:url").toString(), QUrl::fromLocalFile(broken).toString());
    QTest::qWait(200);
    QCOMPARE(bus.Metadata().value("xesam:title").toString(), QStringLiteral("broken-bus.mp3"));
    QVERIFY(!bus.Metadata().contains("xesam:artist"));
    QCOMPARE(bus.p.form->ReportCount(), quint64(0));
}

// Files made to break a tag reader: the reader process gives up on them (or answers) within its time,
// the texts it answers are cut, this process's memory stays where it was, and the same reader then
// reads an ordinary song.
void TrackTagsTest::hostileTagsStayInTheReader_data() {
    QTest::addColumn<QByteArray>("tag");
    QTest::addColumn<bool>("answered");  // whether the reader is expected to answer at all
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("artists");
    QTest::newRow("chapters nested 200,000 deep") << NestedChapters(200000) << false << QString() << QStringList();
    QTest::newRow("a million TXXX frames") << ManyFrames(1000000) << false << QString() << QStringList();
    QTest::newRow("a 1 MB title") << Id3v2(4, {{"TIT2", Id3Text(3, QString(1 << 20, QLatin1Char('t')))}}) << true
                                  << QString(tags::kMostTagChars, QLatin1Char('t')) + QChar(0x2026) << QStringList();
    // UTF-16 with a byte order mark: "A", a high surrogate with no low one after it, "B".
    QTest::newRow("an artist with a lone surrogate")
        << Id3v2(3, {{"TIT2", Id3Text(0, "Lone")},
                     {"TPE1", QByteArray("\x01\xff\xfe"
                                         "A\x00\x00\xd8"
                                         "B\x00",
                                         9)}})
        << true << QStringLiteral("Lone") << QStringList{QStringLiteral("A\ufffdB")};
}

void TrackTagsTest::hostileTagsStayInTheReader() {
    QFETCH(QByteArray, tag);
    QFETCH(bool, answered);
    QFETCH(QString, title);
    QFETCH(QStringList, artists);
    const QString hostile = Path(QStringLiteral("hostile.mp3"));
    WrapMp3(hostile, mp3_, tag, {});
    const QString plain = Path(QStringLiteral("plain-titled.mp3"));
    WrapMp3(plain, mp3_, Id3v2(3, {{"TIT2", Id3Text(0, "Plain")}}), {});
    tag.clear();

    tags::TagReader reader(Cache());
    // Started once before, so that the time below is the file's alone.
    QCOMPARE(reader.Read(QFile::encodeName(plain)).value_or(tags::TrackTags{}).title, QStringLiteral("Plain"));
    const qint64 memoryBefore = ResidentBytes();
    const auto start = std::chrono::steady_clock::now();
    const std::optional<tags::TrackTags> found = reader.Read(QFile::encodeName(hostile));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const qint64 grown = ResidentBytes() - memoryBefore;
    qInfo("answered %s after %.3f s; this process grew %lld KiB", found ? "yes" : "no", seconds, grown / 1024);
    QVERIFY2(seconds < tags::TagReader::kAnswerMs / 1000.0 + 2.0, "the reader was waited for beyond its time");
    QVERIFY2(grown < 20 * 1024 * 1024, "the file's tags grew the player");
    if (answered) {
        QVERIFY(found.has_value());
        QCOMPARE(found->title, title);
        QCOMPARE(found->artists, artists);
    } else if (found) {
        qInfo("the reader answered: title %s", qPrintable(found->title.left(40)));
    }
    QCOMPARE(reader.Read(QFile::encodeName(plain)).value_or(tags::TrackTags{}).title, QStringLiteral("Plain"));
}

// Reading tags opens the song once, read-only: a watcher (an indexer, a sync tool) sees it opened
// and closed unwritten, and a read-only file reads the same.
void TrackTagsTest::eachFileOpenedOnceReadOnly() {
    const QString song = Path(QStringLiteral("watched.mp3"));
    WrapMp3(song, mp3_, Id3v2(4, {{"TIT2", Id3Text(3, "Watched")}, Picture(4, Png('w'))}), {});
    QVERIFY(QFile::setPermissions(song, QFileDevice::ReadOwner));
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    QVERIFY(inotify_add_watch(watch, QFile::encodeName(song).constData(),
                              IN_OPEN | IN_MODIFY | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) >= 0);
    tags::TagReader reader(Cache());
    QCOMPARE(reader.Read(QFile::encodeName(song)).value_or(tags::TrackTags{}).title, QStringLiteral("Watched"));
    int opened = 0, closedUnwritten = 0, written = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t got; (got = read(watch, events, sizeof events)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            opened += (event->mask & IN_OPEN) != 0;
            closedUnwritten += (event->mask & IN_CLOSE_NOWRITE) != 0;
            written += (event->mask & (IN_MODIFY | IN_CLOSE_WRITE)) != 0;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    close(watch);
    QCOMPARE(opened, 1);
    QCOMPARE(closedUnwritten, 1);
    QCOMPARE(written, 0);
}

// The player closing while the reader works on a file that would take it seconds: the read gives
// nothing at once, and no later read starts the reader again.
void TrackTagsTest::closingEndsAReadAtOnce() {
    const QString slow = Path(QStringLiteral("slow.mp3"));
    WrapMp3(slow, mp3_, ManyFrames(1000000), {});
    tags::TagReader reader(Cache());
    std::optional<tags::TrackTags> found{tags::TrackTags{}};
    std::chrono::steady_clock::time_point returned;
    std::thread reading([&] {
        found = reader.Read(QFile::encodeName(slow), 30000);
        returned = std::chrono::steady_clock::now();
    });
    QTest::qWait(300);
    const auto aborted = std::chrono::steady_clock::now();
    reader.Abort();
    reading.join();
    const double seconds = std::chrono::duration<double>(returned - aborted).count();
    qInfo("the read returned %.3f s after the abort", seconds);
    QVERIFY(!found.has_value());
    QVERIFY2(seconds < 1.0, "the close waited for the read");
    QVERIFY(!reader.Read(QFile::encodeName(slow)).has_value());
}

// A link planted at the name an embedded cover will get is replaced, not written through; the cache
// is the user's alone; a picture larger than any cover is not cached.
void TrackTagsTest::coverCacheWritesNoLinkAndNoGiant() {
    const QString cache = Path(QStringLiteral("cache-links"));
    QVERIFY(QDir().mkpath(cache));
    const QByteArray picture = Png('l');
    const QString name = QString::fromLatin1(QCryptographicHash::hash(picture, QCryptographicHash::Sha256).toHex());
    const QString victim = Path(QStringLiteral("victim.txt"));
    uitest::WriteAll(victim, "precious");
    QVERIFY(QFile::link(victim, QDir(cache).filePath(name + QStringLiteral(".png"))));
    const QString song = Path(QStringLiteral("linked.mp3"));
    WrapMp3(song, mp3_, Id3v2(4, {Picture(4, picture)}), {});

    const QByteArray cover = tags::ReadTrackTags(QFile::encodeName(song), cache).coverFile;
    QCOMPARE(uitest::ReadAll(victim), QByteArray("precious"));
    struct stat info {};
    QCOMPARE(lstat(cover.constData(), &info), 0);
    QVERIFY(S_ISREG(info.st_mode));
    QCOMPARE(info.st_mode & 0777, 0600U);
    QVERIFY(ReadAll(cover) == picture);
    QCOMPARE(stat(QFile::encodeName(cache).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0700U);

    const QString giant = Path(QStringLiteral("giant-cover.mp3"));
    WrapMp3(giant, mp3_, Id3v2(4, {Picture(4, Png('g', tags::kMostCoverBytes + 1))}), {});
    QVERIFY(tags::ReadTrackTags(QFile::encodeName(giant), cache).coverFile.isEmpty());
    QCOMPARE(QDir(cache).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// What the cache folder may hold, and whether a trim keeps it: a cover is removed once unused for 90
// days; one a song uses again is kept, as is whatever is not a regular file with a cache's name.
enum class Kind { File, Link, Folder };
Q_DECLARE_METATYPE(Kind)

void TrackTagsTest::coverCacheTrim_data() {
    QTest::addColumn<QString>("name");  // "used": the name of the cover the song of the row holds
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("unusedDays");
    QTest::addColumn<bool>("kept");
    const QString digest = Digest("a picture");
    QTest::newRow("cover used two days ago") << digest + ".png" << Kind::File << 2 << true;
    QTest::newRow("cover unused for 89 days") << digest + ".jpg" << Kind::File << 89 << true;
    QTest::newRow("cover unused for 91 days") << digest + ".jpg" << Kind::File << 91 << false;
    QTest::newRow("gif unused for a year") << digest + ".gif" << Kind::File << 365 << false;
    QTest::newRow("webp unused for a year") << digest + ".webp" << Kind::File << 365 << false;
    QTest::newRow("old write that never finished") << ".cover-Ab12Cd" << Kind::File << 91 << false;
    QTest::newRow("old cover a song uses again") << "used" << Kind::File << 91 << true;
    QTest::newRow("old link with a cover's name") << digest + ".png" << Kind::Link << 91 << true;
    QTest::newRow("old folder with a cover's name") << digest + ".png" << Kind::Folder << 91 << true;
    QTest::newRow("old file of another name") << "notes.txt" << Kind::File << 91 << true;
    QTest::newRow("old digest in capitals") << digest.toUpper() + ".png" << Kind::File << 91 << true;
    QTest::newRow("old digest, another suffix") << digest + ".png.part" << Kind::File << 91 << true;
    QTest::newRow("old digest, one digit short") << digest.left(63) + ".png" << Kind::File << 91 << true;
    QTest::newRow("old temporary of another length") << ".cover-Ab12C" << Kind::File << 91 << true;
}

void TrackTagsTest::coverCacheTrim() {
    QFETCH(QString, name);
    QFETCH(Kind, kind);
    QFETCH(int, unusedDays);
    QFETCH(bool, kept);
    static int row = 0;
    const QString cache = Path(QStringLiteral("trim-%1").arg(++row));
    QVERIFY(QDir().mkpath(cache));
    const QByteArray picture = Png('u');
    if (name == QLatin1String("used")) name = Digest(picture) + QStringLiteral(".png");
    const QString entry = QDir(cache).filePath(name);
    // A link points at an old regular file outside the folder, which stays too.
    const QString target = Path(QStringLiteral("trim-target-%1").arg(row));
    switch (kind) {
        case Kind::File: uitest::WriteAll(entry, picture); break;
        case Kind::Link:
            uitest::WriteAll(target, picture);
            QVERIFY(MakeOld(target, unusedDays));
            QVERIFY(QFile::link(target, entry));
            break;
        case Kind::Folder: QVERIFY(QDir().mkpath(entry)); break;
    }
    QVERIFY(MakeOld(entry, unusedDays));
    if (QString(QTest::currentDataTag()).contains(QLatin1String("uses again"))) {
        const QString song = Path(QStringLiteral("trim-song.mp3"));
        WrapMp3(song, mp3_, Id3v2(4, {Picture(4, picture)}), {});
        QCOMPARE(tags::ReadTrackTags(QFile::encodeName(song), cache).coverFile, QFile::encodeName(entry));
    }

    const std::atomic<bool> stop{false};
    QCOMPARE(tags::TrimCoverCache(QFile::encodeName(cache).toStdString(), stop), kept ? 0 : 1);
    QCOMPARE(Exists(entry), kept);
    if (kind == Kind::Link) QVERIFY(Exists(target));
}

// A missing folder is no error and is not made; a cache folder that is a link is not followed; a
// trim asked to stop removes nothing more.
void TrackTagsTest::coverCacheTrimStaysInItsFolder() {
    const std::atomic<bool> go{false};
    const QString missing = Path(QStringLiteral("trim-missing"));
    QCOMPARE(tags::TrimCoverCache(QFile::encodeName(missing).toStdString(), go), 0);
    QVERIFY(!Exists(missing));

    const QString elsewhere = Path(QStringLiteral("trim-elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    const QString old = QDir(elsewhere).filePath(Digest("elsewhere") + QStringLiteral(".jpg"));
    uitest::WriteAll(old, "picture");
    QVERIFY(MakeOld(old, 100));
    const QString linked = Path(QStringLiteral("trim-linked"));
    QVERIFY(QFile::link(elsewhere, linked));
    QCOMPARE(tags::TrimCoverCache(QFile::encodeName(linked).toStdString(), go), 0);
    QVERIFY(Exists(old));

    const std::atomic<bool> stop{true};
    QCOMPARE(tags::TrimCoverCache(QFile::encodeName(elsewhere).toStdString(), stop), 0);
    QVERIFY(Exists(old));
    QCOMPARE(tags::TrimCoverCache(QFile::encodeName(elsewhere).toStdString(), go), 1);
}

// The trim at the player's start runs on a thread of its own; one left at once, its folder then
// removed under it, ends without harm.
void TrackTagsTest::coverCacheTrimOnAThreadOfItsOwn() {
    const QString cache = Path(QStringLiteral("trim-thread"));
    QVERIFY(QDir().mkpath(cache));
    const QString old = QDir(cache).filePath(Digest("thread") + QStringLiteral(".png"));
    uitest::WriteAll(old, "picture");
    QVERIFY(MakeOld(old, 100));
    {
        const tags::CoverCacheTrim trim(QFile::encodeName(cache).toStdString());
        QTRY_VERIFY(!Exists(old));
    }

    const QString many = Path(QStringLiteral("trim-left"));
    QVERIFY(QDir().mkpath(many));
    for (int i = 0; i < 500; ++i) {
        const QString each = QDir(many).filePath(Digest(QByteArray::number(i)) + QStringLiteral(".jpg"));
        uitest::WriteAll(each, "picture");
        QVERIFY(MakeOld(each, 100));
    }
    { const tags::CoverCacheTrim left(QFile::encodeName(many).toStdString()); }
    // The thread may still remove a file or two that the folder's removal has listed: it is tried again.
    QTRY_VERIFY(QDir(many).removeRecursively());
}

QTEST_MAIN(TrackTagsTest)
#include "test_track_tags.moc"

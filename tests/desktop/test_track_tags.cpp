// A song's tags as the desktop is told of them: a table of files made here, one per tag kind and
// text encoding (ID3v1; ID3v2.2, 2.3 and 2.4 in Latin-1, UTF-16 with and without a byte order mark
// and UTF-8; APE; WAV INFO and id3 chunks; FLAC and Ogg comments), a broken tag, a 10 MB tag and
// none, a cover beside the file and embedded ones: what the reader finds in each, and what MPRIS
// says of each once loaded; and the announcement and the playlist's tooltip for a tagged song.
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
#include <functional>

#include "fixtures.h"
#include "mpris_bus.h"
#include "test_playback_support.h"
#include "track_tags.h"
#include "ui_test_support.h"

namespace {

// ---- tags written byte by byte ----

QByteArray BigEndian(quint32 value, int bytes) {
    QByteArray out;
    for (int i = bytes - 1; i >= 0; --i) out += char((value >> (8 * i)) & 0xff);
    return out;
}
QByteArray LittleEndian32(quint32 value) {
    QByteArray out;
    for (int i = 0; i < 4; ++i) out += char((value >> (8 * i)) & 0xff);
    return out;
}
QByteArray SyncSafe(quint32 value) {
    QByteArray out;
    for (int i = 3; i >= 0; --i) out += char((value >> (7 * i)) & 0x7f);
    return out;
}

// A text in one of ID3v2's encodings: 0 Latin-1, 1 UTF-16 with a byte order mark, 2 UTF-16BE
// without one, 3 UTF-8; the encoding byte first.
QByteArray Id3Text(int encoding, const QString& text) {
    QByteArray out(1, char(encoding));
    switch (encoding) {
        case 0: out += text.toLatin1(); break;
        case 1:
            out += "\xff\xfe";
            for (const QChar c : text) out += char(c.unicode() & 0xff), out += char(c.unicode() >> 8);
            break;
        case 2:
            for (const QChar c : text) out += char(c.unicode() >> 8), out += char(c.unicode() & 0xff);
            break;
        default: out += text.toUtf8(); break;
    }
    return out;
}

struct Frame {
    QByteArray id;
    QByteArray body;
};

// An ID3v2 tag of the given minor version (2, 3 or 4) holding frames.
QByteArray Id3v2(int version, const QList<Frame>& frames) {
    QByteArray body;
    for (const Frame& frame : frames) {
        body += frame.id;
        if (version == 2)
            body += BigEndian(quint32(frame.body.size()), 3);
        else if (version == 3)
            body += BigEndian(quint32(frame.body.size()), 4) + QByteArray(2, '\0');
        else
            body += SyncSafe(quint32(frame.body.size())) + QByteArray(2, '\0');
        body += frame.body;
    }
    return QByteArray("ID3") + char(version) + '\0' + '\0' + SyncSafe(quint32(body.size())) + body;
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

// An APEv2 tag (items and footer, no header), as players write it at a file's end.
QByteArray Ape(const QList<std::pair<QByteArray, QByteArray>>& items) {
    QByteArray body;
    for (const auto& [key, value] : items)
        body += LittleEndian32(quint32(value.size())) + LittleEndian32(0) + key + '\0' + value;
    return body + "APETAGEX" + LittleEndian32(2000) + LittleEndian32(quint32(body.size() + 32)) +
           LittleEndian32(quint32(items.size())) + LittleEndian32(0) + QByteArray(8, '\0');
}

// An attached picture frame (APIC, or PIC for version 2) holding data as a front cover.
Frame Picture(int version, const QByteArray& data) {
    if (version == 2) return {"PIC", QByteArray(1, '\0') + "PNG" + char(3) + '\0' + data};
    return {"APIC", QByteArray(1, '\0') + "image/png" + '\0' + char(3) + '\0' + data};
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

    // No embedded picture: cover.jpg beside the song.
    const QString folder = Path(QStringLiteral("album"));
    QVERIFY(QDir().mkpath(folder));
    const QString beside = QDir(folder).filePath(QStringLiteral("song.mp3"));
    WrapMp3(beside, mp3_, Id3v2(3, {{"TIT2", Id3Text(0, "Beside")}}), {});
    uitest::WriteAll(QDir(folder).filePath(QStringLiteral("cover.jpg")), "\xff\xd8\xff jpeg");
    QTest::newRow("cover beside the file") << beside << Expected{"Beside", {}, {}, 0, "\xff\xd8\xff jpeg"};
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

QTEST_MAIN(TrackTagsTest)
#include "test_track_tags.moc"

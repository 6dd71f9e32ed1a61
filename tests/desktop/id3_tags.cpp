/*
 * Assembles ID3v2 tags as raw bytes in memory. Frames are joined first, because the tag header in
 * front of them carries their total length. Ids, versions and sizes are written unchecked.
 */
#include "id3_tags.h"

namespace id3test {

QByteArray BigEndian(quint32 value, int bytes) {
    QByteArray out;
    for (int i = bytes - 1; i >= 0; --i) out += char((value >> (8 * i)) & 0xff);
    return out;
}

// 200 becomes 00 00 01 48, as 1 * 128 + 72; bits from 2^28 up are dropped.
QByteArray SyncSafe(quint32 value) {
    QByteArray out;
    for (int i = 3; i >= 0; --i) out += char((value >> (7 * i)) & 0x7f);
    return out;
}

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

QByteArray Id3v2(int version, const QList<Frame>& frames) {
    QByteArray body;
    for (const Frame& frame : frames) {
        body += frame.id;
        // Version 2 frames have no flag bytes; the sizes of versions 3 and 4 differ from 128 bytes
        // on.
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

// Each TXXX frame takes 14 bytes and the title 15, so a million make 14,000,015, within the 28-bit
// size.
QByteArray ManyFrames(int count) {
    const QByteArray title = Id3Text(3, "Many");
    // The explicit length keeps the zero bytes; the split literal stops \x00 from taking the d as
    // a hex digit.
    const QByteArray txxx = QByteArray(
        "\x00"
        "d\x00"
        "v",
        4);
    const QByteArray frames = "TIT2" + SyncSafe(quint32(title.size())) + QByteArray(2, '\0') + title +
                              ("TXXX" + SyncSafe(quint32(txxx.size())) + QByteArray(2, '\0') + txxx).repeated(count);
    return QByteArray("ID3\x04\x00\x00", 6) + SyncSafe(quint32(frames.size())) + frames;
}

}  // namespace id3test

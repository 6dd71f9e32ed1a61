// ID3v2 tags written byte by byte, for the tests that read tags: ordinary ones in every encoding, and
// one made to keep a tag reader busy for seconds.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace id3test {

QByteArray BigEndian(quint32 value, int bytes);
// ID3v2's sizes: 7 bits in each of 4 bytes.
QByteArray SyncSafe(quint32 value);

// A text in one of ID3v2's encodings: 0 Latin-1, 1 UTF-16 with a byte order mark, 2 UTF-16BE
// without one, 3 UTF-8; the encoding byte first.
QByteArray Id3Text(int encoding, const QString& text);

struct Frame {
    QByteArray id;
    QByteArray body;
};

// An ID3v2 tag of the given minor version (2, 3 or 4) holding frames.
QByteArray Id3v2(int version, const QList<Frame>& frames);

// An ID3v2.4 tag of count small TXXX frames after a title: a million of them take a reader seconds.
QByteArray ManyFrames(int count);

}  // namespace id3test

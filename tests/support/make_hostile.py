#!/usr/bin/env python3
"""Makes files built to break a player out of ordinary ones, in a few lines each:

  make_hostile.py id3 SOURCE.mp3 OUT EXPRESSION
      SOURCE with an ID3v2.4 tag ahead holding the frames EXPRESSION gives, a python expression over
      frame(id, body) and nested(levels) (chapter frames each inside the one before);
  make_hostile.py ogg-comment SOURCE.ogg|.opus OUT BYTES
      the Ogg Vorbis or Opus SOURCE with a comment packet holding one comment of BYTES;
  make_hostile.py flac-blocks SOURCE.flac OUT COUNT BYTES
      the FLAC SOURCE with COUNT picture blocks of BYTES (at most 16 MiB) before its frames.
"""
import struct
import sys
import zlib

# ---- ID3v2 ----


def syncsafe(n):
    return bytes([(n >> 21) & 0x7f, (n >> 14) & 0x7f, (n >> 7) & 0x7f, n & 0x7f])


def frame(fid, body):
    return fid + syncsafe(len(body)) + b"\0\0" + body


def nested(levels):
    inner = frame(b"TIT2", b"\x03Innermost")
    heads, size = [], len(inner)
    for _ in range(levels):
        size += 18
        heads.append(b"CHAP" + syncsafe(size) + b"\0\0" + b"c\0" + bytes(16))
        size += 10
    return b"".join(reversed(heads)) + inner


def id3(source, out, expression):
    frames = eval(expression)
    with open(out, "wb") as f:
        f.write(b"ID3\x04\x00\x00" + syncsafe(len(frames)) + frames + open(source, "rb").read())


# ---- Ogg ----

# The Ogg checksum (CRC-32, polynomial 0x04c11db7, most significant bit first, no inversions) is
# zlib's reflected CRC-32 over bit-reversed bytes, reversed back.
REVERSED = bytes(int(f"{i:08b}"[::-1], 2) for i in range(256))


def ogg_crc(data):
    crc = ~zlib.crc32(data.translate(REVERSED), 0xFFFFFFFF) & 0xFFFFFFFF
    return int(f"{crc:032b}"[::-1], 2)


def page(serial, sequence, granule, flags, lacing, body):
    head = b"OggS\0" + bytes([flags]) + struct.pack("<qII", granule, serial, sequence) + bytes(4)
    head += bytes([len(lacing)]) + bytes(lacing)
    whole = head + body
    return whole[:22] + struct.pack("<I", ogg_crc(whole)) + whole[26:]


def pages(data):
    at = 0
    while at < len(data):
        count = data[at + 26]
        lacing = list(data[at + 27:at + 27 + count])
        body = at + 27 + count
        yield data[at:at + 27], lacing, data[body:body + sum(lacing)]
        at = body + sum(lacing)


def lacing_of(size):
    return [255] * (size // 255) + [size % 255]


def ogg_comment(source, out, size):
    data = open(source, "rb").read()
    serial = struct.unpack("<I", data[14:18])[0]
    all_pages = list(pages(data))
    # The header packets after the identification page, and the first page of audio.
    packets, packet, audio = [], b"", 1
    opus = all_pages[0][2].startswith(b"OpusHead")
    wanted = 1 if opus else 2
    while len(packets) < wanted:
        _, lacing, body = all_pages[audio]
        at = 0
        for value in lacing:
            packet += body[at:at + value]
            at += value
            if value < 255:
                packets.append(packet)
                packet = b""
        audio += 1
    value = b"TITLE=" + b"x" * size
    magic = b"OpusTags" if opus else b"\x03vorbis"
    comment = magic + struct.pack("<I", 3) + b"abc" + struct.pack("<II", 1, len(value)) + value
    if not opus:
        comment += b"\x01"
    header = [comment] + packets[1:]
    lacing = sum((lacing_of(len(p)) for p in header), [])
    stream = b"".join(header)
    head, first_lacing, first_body = all_pages[0]
    out_pages = [page(serial, 0, 0, head[5], first_lacing, first_body)]
    sequence, flags, at = 1, 0, 0
    for start in range(0, len(lacing), 255):
        values = lacing[start:start + 255]
        out_pages.append(page(serial, sequence, 0, flags, values, stream[at:at + sum(values)]))
        flags = 1 if values[-1] == 255 else 0
        at += sum(values)
        sequence += 1
    for head, lacing, body in all_pages[audio:]:
        out_pages.append(page(serial, sequence, struct.unpack("<q", head[6:14])[0], head[5], lacing, body))
        sequence += 1
    open(out, "wb").write(b"".join(out_pages))


# ---- FLAC ----


def flac_blocks(source, out, count, size):
    data = open(source, "rb").read()
    assert data[:4] == b"fLaC"
    at, kept = 4, b""
    while True:
        last = data[at] & 0x80
        length = int.from_bytes(data[at + 1:at + 4], "big")
        kept += bytes([data[at] & 0x7f]) + data[at + 1:at + 4 + length]
        at += 4 + length
        if last:
            break
    picture = struct.pack(">II", 3, 10) + b"image/jpeg" + bytes(4 + 16)
    picture += struct.pack(">I", size - len(picture) - 4) + b"p" * (size - len(picture) - 4)
    blocks = b""
    for i in range(count):
        blocks += bytes([6 | (0x80 if i == count - 1 else 0)]) + size.to_bytes(3, "big") + picture
    open(out, "wb").write(b"fLaC" + kept + blocks + data[at:])


if __name__ == "__main__":
    kind, source, out = sys.argv[1:4]
    if kind == "id3":
        id3(source, out, sys.argv[4])
    elif kind == "ogg-comment":
        ogg_comment(source, out, int(sys.argv[4]))
    elif kind == "flac-blocks":
        flac_blocks(source, out, int(sys.argv[4]), int(sys.argv[5]))
    else:
        sys.exit(__doc__)

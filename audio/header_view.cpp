/*
 * Builds a view that swaps oversized Ogg or FLAC headers for short ones held in memory. leanView
 * tries oggView first and, when that leaves the file as it is, flacView; each walks the page or
 * block heads by their declared sizes and steps over the bulk unread. A layout that does not
 * match, or a failed read, gives the plain view, while a walk past its limit gives a refused one.
 */
#include "header_view.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "file_reader.h"

namespace audio {
namespace {

// Past these, headers are not those of a real file: 65,536 Ogg pages are 4 GB of comments.
constexpr uint32_t kMostSkippedPages = 1u << 16;
constexpr int kMostFlacBlocks = 1 << 16;
// Bulk below this is read as it stands: the plain view.
constexpr off_t kLeanFromBytes = 1 << 16;
// A FLAC seek table up to this size is kept (18 bytes a seek point).
constexpr uint32_t kMostSeekTableBytes = 1u << 20;

bool readAt(const base::FileDescriptor& file, off_t offset, void* out, size_t bytes) {
    return readExactlyAt(file.get(), offset, out, bytes);
}

// Each byte is widened before its shift, as an int cannot hold 128 << 24. The bytes 01 02 00 00
// give 513.
uint32_t littleEndian32(const unsigned char* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void appendLittleEndian(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

FileView refusedView() {
    FileView view;
    view.refused = true;
    return view;
}

// ---- Ogg ----

// The Ogg checksum: CRC-32 with polynomial 0x04c11db7, most significant bit first, no inversions.
constexpr std::array<uint32_t, 256> kOggCrcTable = [] {
    std::array<uint32_t, 256> table{};
    // Entry i is what a top byte of i leaves after eight one-bit steps, so oggPage takes a whole
    // byte per lookup.
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i << 24;
        for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
        table[i] = r;
    }
    return table;
}();

constexpr uint8_t kContinued = 0x01;
constexpr uint8_t kFirstPage = 0x02;
constexpr size_t kPageHeadBytes = 27;

struct OggPage {
    off_t at = 0;
    uint8_t flags = 0;
    int64_t granule = 0;
    uint32_t serial = 0;
    uint32_t sequence = 0;
    // One raw byte per value; a packet is a run of 255s closed by a smaller value: 255, 255, 10 is
    // 520 bytes.
    std::string lacing;
    off_t bodyAt = 0;
    size_t bodyBytes = 0;

    off_t end() const { return bodyAt + static_cast<off_t>(bodyBytes); }
    // Whether a packet ends on this page (a lacing value below 255).
    bool packetEnds() const { return lacing.find_first_not_of('\xff') != std::string::npos; }
};

std::optional<OggPage> oggPageAt(const base::FileDescriptor& file, off_t at) {
    // The head and its lacing values (at most 255) in one read.
    std::array<unsigned char, kPageHeadBytes + 255> head{};
    ssize_t got = -1;
    do {
        got = ::pread(file.get(), head.data(), head.size(), at);
    } while (got < 0 && errno == EINTR);
    // A short read is fine: a small page at the file's end leaves fewer than 282 bytes, so only
    // the head and the lacing values it announces must have arrived.
    if (got < static_cast<ssize_t>(kPageHeadBytes) || std::memcmp(head.data(), "OggS", 4) != 0 || head[4] != 0 ||
        got < static_cast<ssize_t>(kPageHeadBytes + head[26]))
        return std::nullopt;
    OggPage page;
    page.at = at;
    page.flags = head[5];
    uint64_t granule = 0;
    for (int i = 7; i >= 0; --i) granule = granule << 8 | head[6 + static_cast<size_t>(i)];
    page.granule = static_cast<int64_t>(granule);
    page.serial = littleEndian32(&head[14]);
    page.sequence = littleEndian32(&head[18]);
    page.lacing.assign(reinterpret_cast<const char*>(&head[kPageHeadBytes]), head[26]);
    for (const char value : page.lacing) page.bodyBytes += static_cast<unsigned char>(value);
    page.bodyAt = at + static_cast<off_t>(kPageHeadBytes + page.lacing.size());
    return page;
}

bool bodyStartsWith(const base::FileDescriptor& file, const OggPage& page, std::string_view magic) {
    std::string start(magic.size(), '\0');
    return page.bodyBytes >= magic.size() && readAt(file, page.bodyAt, start.data(), start.size()) && start == magic;
}

// Vorbis and Opus: the first page holds the identification packet alone, the comment packet starts
// the second page. Past one page, the comment packet becomes an empty one; the pages it filled stay
// as empty pages (the sequence numbers run on unbroken), and the page where it ends keeps the rest.
FileView oggView(const base::FileDescriptor& file) {
    const auto first = oggPageAt(file, 0);
    if (!first || (first->flags & kFirstPage) == 0 || first->lacing.size() != 1) return {};
    std::string_view commentMagic;
    std::string emptyComment;
    if (bodyStartsWith(file, *first, "\x01vorbis")) {
        commentMagic = "\x03vorbis";
        // No vendor string and no comments: two 32-bit zeros, then the framing bit that Vorbis
        // requires and Opus lacks. Both forms come to 16 bytes, which one lacing value can hold.
        emptyComment = std::string(commentMagic) + std::string(8, '\0') + '\x01';
    } else if (bodyStartsWith(file, *first, "OpusHead")) {
        commentMagic = "OpusTags";
        emptyComment = std::string(commentMagic) + std::string(8, '\0');
    } else {
        return {};
    }
    const auto comment = oggPageAt(file, first->end());
    // A comment that ends on its first page is left alone: a page's body is at most 255 * 255 =
    // 65,025 bytes.
    if (!comment || comment->serial != first->serial || comment->flags != 0 || comment->packetEnds() ||
        !bodyStartsWith(file, *comment, commentMagic))
        return {};
    std::optional<OggPage> last = oggPageAt(file, comment->end());
    uint32_t skipped = 0;
    while (last && last->serial == comment->serial && (last->flags & kContinued) != 0 && !last->packetEnds()) {
        if (++skipped > kMostSkippedPages) return refusedView();
        last = oggPageAt(file, last->end());
    }
    // The walk also stops at a missing page, another stream's page or one that does not continue
    // the packet. Past this check the packet is sure to end on last, which the search below relies
    // on.
    if (!last || last->serial != comment->serial || (last->flags & kContinued) == 0) return {};

    // The comment's tail on its last page: the lacing values up to the first below 255.
    const size_t tailValues = last->lacing.find_first_not_of('\xff') + 1;
    // With lacing 255, 255, 40, 200, tailValues is 3, tailBytes 550, and rest the 200 bytes that
    // follow the comment.
    size_t tailBytes = 0;
    for (size_t i = 0; i < tailValues; ++i) tailBytes += static_cast<unsigned char>(last->lacing[i]);
    std::string rest(last->bodyBytes - tailBytes, '\0');
    if (!readAt(file, last->bodyAt + static_cast<off_t>(tailBytes), rest.data(), rest.size())) return {};

    FileView view;
    view.keptBytes = first->end();
    view.inserted = oggPage(comment->serial, comment->sequence, 0, 0,
                            std::string(1, static_cast<char>(emptyComment.size())), emptyComment);
    // Granule -1 marks a page on which no packet ends. With the comment at sequence 1 and three
    // pages skipped, these are 2 to 4, the rebuilt last page is 5, and the file goes on with 6.
    for (uint32_t i = 1; i <= skipped; ++i)
        view.inserted += oggPage(comment->serial, comment->sequence + i, -1, 0, {}, {});
    // The continued flag goes because the comment now ends on the first inserted page; the granule
    // still holds for the packets that stay.
    view.inserted += oggPage(last->serial, last->sequence, last->granule, last->flags & ~kContinued,
                             last->lacing.substr(tailValues), rest);
    view.resumeAt = last->end();
    return view;
}

// ---- FLAC ----

constexpr uint8_t kStreamInfo = 0;
constexpr uint8_t kSeekTable = 3;
constexpr uint8_t kLastBlock = 0x80;

FileView flacView(const base::FileDescriptor& file) {
    std::array<unsigned char, 4> head{};
    if (!readAt(file, 0, head.data(), head.size()) || std::memcmp(head.data(), "fLaC", 4) != 0) return {};
    struct Block {
        uint8_t type;
        uint32_t bytes;
        off_t at;
    };
    std::vector<Block> kept;
    off_t at = 4;
    off_t leftOut = 0;
    bool last = false;
    for (int blocks = 0; !last; ++blocks) {
        // Reached when 65,536 blocks have gone by and none carried the last-block bit.
        if (blocks == kMostFlacBlocks) return refusedView();
        if (!readAt(file, at, head.data(), head.size())) return {};
        last = (head[0] & kLastBlock) != 0;
        const auto type = static_cast<uint8_t>(head[0] & ~kLastBlock);
        // 24 bits, high byte first, without the 4-byte head: 01 00 00 is 65,536, and at moves on
        // by 65,540.
        const uint32_t bytes = uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 | head[3];
        if (blocks == 0 && type != kStreamInfo) return {};
        // A second seek table, or one over 1 MiB, counts as bulk. The kept table stays right in
        // the shortened file, since its offsets count from the first audio frame, not from the
        // file's start.
        const bool keep = blocks == 0 ||
                          (type == kSeekTable && bytes <= kMostSeekTableBytes &&
                           std::none_of(kept.begin(), kept.end(), [](const Block& b) { return b.type == kSeekTable; }));
        if (keep)
            kept.push_back({type, bytes, at + 4});
        else
            leftOut += 4 + static_cast<off_t>(bytes);
        at += 4 + static_cast<off_t>(bytes);
    }
    if (leftOut < kLeanFromBytes) return {};

    FileView view;
    view.inserted = "fLaC";
    for (size_t i = 0; i < kept.size(); ++i) {
        const Block& block = kept[i];
        // The last-block bit is set anew on the last kept block, as the block that carried it may
        // have been left out.
        view.inserted.push_back(static_cast<char>(block.type | (i + 1 == kept.size() ? kLastBlock : 0)));
        view.inserted.push_back(static_cast<char>(block.bytes >> 16));
        view.inserted.push_back(static_cast<char>(block.bytes >> 8 & 0xff));
        view.inserted.push_back(static_cast<char>(block.bytes & 0xff));
        std::string body(block.bytes, '\0');
        if (!readAt(file, block.at, body.data(), body.size())) return {};
        view.inserted += body;
    }
    view.resumeAt = at;
    return view;
}

}  // namespace

std::string oggPage(uint32_t serial, uint32_t sequence, int64_t granule, uint8_t flags, const std::string& lacing,
                    const std::string& body) {
    std::string page = "OggS";
    page.push_back('\0');
    page.push_back(static_cast<char>(flags));
    appendLittleEndian(page, static_cast<uint64_t>(granule), 8);
    appendLittleEndian(page, serial, 4);
    appendLittleEndian(page, sequence, 4);
    appendLittleEndian(page, 0, 4);  // the checksum, counted with zeros in its place
    page.push_back(static_cast<char>(lacing.size()));
    page += lacing;
    page += body;
    uint32_t crc = 0;
    for (const char byte : page)
        crc = (crc << 8) ^ kOggCrcTable[((crc >> 24) ^ static_cast<unsigned char>(byte)) & 0xff];
    // The checksum sits after 4 + 1 + 1 + 8 + 4 + 4 = 22 bytes, and goes in only once the whole
    // page has been summed.
    for (int i = 0; i < 4; ++i) page[22 + static_cast<size_t>(i)] = static_cast<char>((crc >> (8 * i)) & 0xff);
    return page;
}

FileView leanView(const base::FileDescriptor& file) {
    FileView view = oggView(file);
    // A refused view is plain() too, so without the second test an Ogg file past the limit would
    // go on to flacView and lose its refusal.
    return view.plain() && !view.refused ? flacView(file) : view;
}

}  // namespace audio

// Files whose headers carry megabytes before the first sample (Ogg Vorbis and Opus comments of any
// size, FLAC pictures and padding): they play exactly as the same files without the bulk, and opening
// them does not read it.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "header_view.h"
#include "test_decoder_helpers.h"

namespace {

using testsupport::TempDir;

constexpr int kRateHz = 48000;
constexpr int kFrames = 3 * kRateHz;

// A three-second two-tone stereo file written by libsndfile in the given format.
std::string writeTone(const TempDir& dir, const std::string& name, int format) {
    std::vector<float> samples(static_cast<size_t>(kFrames) * 2);
    for (int i = 0; i < kFrames; ++i) {
        samples[static_cast<size_t>(i) * 2] = 0.4f * std::sin(2 * M_PI * 440 * i / kRateHz);
        samples[static_cast<size_t>(i) * 2 + 1] = 0.3f * std::sin(2 * M_PI * 660 * i / kRateHz);
    }
    const std::string path = dir.file(name);
    SF_INFO info{};
    info.samplerate = kRateHz;
    info.channels = 2;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (file == nullptr) return path;
    EXPECT_EQ(sf_writef_float(file, samples.data(), kFrames), kFrames);
    sf_close(file);
    return path;
}

uint32_t le32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return value;
}

std::string le32Bytes(uint32_t value) {
    std::string out;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xff));
    return out;
}

// The file's pages: (granule, flags, lacing, body).
struct Page {
    int64_t granule;
    uint8_t flags;
    std::string lacing, body;
};
std::vector<Page> pagesOf(const std::string& bytes) {
    std::vector<Page> pages;
    for (size_t at = 0; at + 27 <= bytes.size();) {
        const size_t count = static_cast<unsigned char>(bytes[at + 26]);
        Page page{static_cast<int64_t>(le32(bytes, at + 6) | uint64_t(le32(bytes, at + 10)) << 32),
                  static_cast<uint8_t>(bytes[at + 5]),
                  bytes.substr(at + 27, count),
                  {}};
        size_t bodyBytes = 0;
        for (const char v : page.lacing) bodyBytes += static_cast<unsigned char>(v);
        page.body = bytes.substr(at + 27 + count, bodyBytes);
        at += 27 + count + bodyBytes;
        pages.push_back(std::move(page));
    }
    return pages;
}

// The same Ogg Vorbis or Opus file with its comment packet replaced by one holding a comment of
// commentBytes: the identification page, the new comment and the setup packet paged anew, the rest as it was.
std::string withHugeComment(const std::string& ogg, size_t commentBytes) {
    const std::vector<Page> pages = pagesOf(ogg);
    const uint32_t serial = le32(ogg, 14);
    // The packets on the pages after the first, up to the first audio page.
    std::vector<std::string> packets;
    std::string packet;
    size_t audioPage = 1;
    for (; audioPage < pages.size() && packets.size() < 2; ++audioPage) {
        size_t offset = 0;
        for (const char v : pages[audioPage].lacing) {
            const auto bytes = static_cast<unsigned char>(v);
            packet += pages[audioPage].body.substr(offset, bytes);
            offset += bytes;
            if (bytes < 255) packets.push_back(std::exchange(packet, {}));
        }
    }
    const bool opus = packets[0].rfind("OpusTags", 0) == 0;
    const std::string magic = opus ? "OpusTags" : std::string("\x03vorbis", 7);
    const std::string value = "TITLE=" + std::string(commentBytes, 'x');
    std::string comment = magic + le32Bytes(3) + "abc" + le32Bytes(1) + le32Bytes(static_cast<uint32_t>(value.size())) +
                          value;
    if (!opus) comment += '\x01';
    // The header packets' lacing values and bytes, cut into pages of at most 255 values.
    std::string lacing, data;
    for (const std::string* p : {&comment, opus ? nullptr : &packets[1]}) {
        if (p == nullptr) continue;
        lacing += std::string(p->size() / 255, '\xff') + static_cast<char>(p->size() % 255);
        data += *p;
    }
    std::string out = audio::oggPage(serial, 0, 0, pages[0].flags, pages[0].lacing, pages[0].body);
    uint32_t sequence = 1;
    uint8_t flags = 0;
    for (size_t at = 0, dataAt = 0; at < lacing.size(); at += 255) {
        const std::string values = lacing.substr(at, 255);
        size_t bytes = 0;
        for (const char v : values) bytes += static_cast<unsigned char>(v);
        out += audio::oggPage(serial, sequence++, 0, flags, values, data.substr(dataAt, bytes));
        flags = values.back() == '\xff' ? 1 : 0;
        dataAt += bytes;
    }
    // Opus has no setup packet: its audio may share the comment's last page, so page from there on.
    for (size_t i = opus ? 2 : audioPage; i < pages.size(); ++i)
        out += audio::oggPage(serial, sequence++, pages[i].granule, pages[i].flags, pages[i].lacing, pages[i].body);
    return out;
}

constexpr int kPicture = 6, kPadding = 1, kApplication = 2;

std::string be32Bytes(size_t value) {
    return {static_cast<char>(value >> 24 & 0xff), static_cast<char>(value >> 16 & 0xff),
            static_cast<char>(value >> 8 & 0xff), static_cast<char>(value & 0xff)};
}

// A FLAC picture block's body of the given size: a front cover, "image/jpeg", its data filler.
std::string pictureBlock(size_t bytes) {
    const std::string head = be32Bytes(3) + be32Bytes(10) + "image/jpeg" + be32Bytes(0) + std::string(16, '\0');
    return head + be32Bytes(bytes - head.size() - 4) + std::string(bytes - head.size() - 4, 'p');
}

// The same FLAC file with metadata blocks (type, bytes) put between its stream information and its frames.
std::string withFlacBlocks(const std::string& flac, const std::vector<std::pair<int, size_t>>& blocks) {
    size_t at = 4;
    std::string kept;
    for (bool last = false; !last;) {
        last = (static_cast<unsigned char>(flac[at]) & 0x80) != 0;
        const size_t bytes = static_cast<size_t>(static_cast<unsigned char>(flac[at + 1])) << 16 |
                             static_cast<size_t>(static_cast<unsigned char>(flac[at + 2])) << 8 |
                             static_cast<unsigned char>(flac[at + 3]);
        kept += flac.substr(at, 4 + bytes);
        kept[kept.size() - 4 - bytes] = static_cast<char>(flac[at] & 0x7f);
        at += 4 + bytes;
    }
    std::string out = "fLaC" + kept;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const auto [type, bytes] = blocks[i];
        out.push_back(static_cast<char>(type | (i + 1 == blocks.size() ? 0x80 : 0)));
        out += {static_cast<char>(bytes >> 16 & 0xff), static_cast<char>(bytes >> 8 & 0xff),
                static_cast<char>(bytes & 0xff)};
        out += type == kPicture ? pictureBlock(bytes) : std::string(bytes, type == kPadding ? '\0' : 'p');
    }
    return out + flac.substr(at);
}

// Bytes this process has read through read and pread so far.
int64_t bytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

// Every sample of a whole file through plain libsndfile, by name: the made file is a good one.
std::vector<float> libsndfileSamples(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return {};
    std::vector<float> samples(static_cast<size_t>(kFrames + kRateHz) * 2);
    const sf_count_t frames = sf_readf_float(file, samples.data(), kFrames + kRateHz);
    sf_close(file);
    samples.resize(static_cast<size_t>(std::max<sf_count_t>(frames, 0)) * 2);
    return samples;
}

struct BulkCase {
    const char* name;
    int format;
    std::function<std::string(const std::string&)> bloat;  // the plain file's bytes -> the bulky one's
    int64_t bulkBytes;                                     // what opening must not read
};

class BulkyHeaders : public testing::TestWithParam<BulkCase> {};

TEST_P(BulkyHeaders, PlayAsWithoutTheBulkWhichIsNotRead) {
    const BulkCase& row = GetParam();
    TempDir dir;
    const std::string plain = writeTone(dir, "plain", row.format);
    const std::string bulky = dir.file("bulky");
    dectest::writeBytes(bulky, row.bloat(dectest::readBytes(plain)));
    const std::vector<float> expected = libsndfileSamples(plain);
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(libsndfileSamples(bulky), expected) << "the made file is not the same audio";

    const int64_t before = bytesReadSoFar();
    auto decoder = dectest::openOrFail(bulky);
    const int64_t read = bytesReadSoFar() - before;
    ASSERT_TRUE(decoder);
    if (row.bulkBytes > 0) {
        EXPECT_LT(read, row.bulkBytes / 4) << "opening read the headers' bulk";
    }
    auto reference = dectest::openOrFail(plain);
    EXPECT_EQ(decoder->lengthFrames(), reference->lengthFrames());
    EXPECT_EQ(dectest::readAll(*decoder), dectest::readAll(*reference));

    // A seek lands where it lands in the file without the bulk.
    for (auto* d : {decoder.get(), reference.get()}) ASSERT_TRUE(d->seekFrame(kFrames / 2 + 123));
    std::vector<float> got(2000), want(2000);
    ASSERT_EQ(decoder->readFrames(got.data(), 1000), reference->readFrames(want.data(), 1000));
    EXPECT_EQ(got, want);
}

constexpr int kVorbis = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
constexpr int kOpus = SF_FORMAT_OGG | SF_FORMAT_OPUS;
constexpr int kFlac = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
INSTANTIATE_TEST_SUITE_P(
    Kinds, BulkyHeaders,
    testing::Values(
        BulkCase{"VorbisComment8MB", kVorbis, [](const std::string& f) { return withHugeComment(f, 8 << 20); },
                 8 << 20},
        BulkCase{"OpusTags8MB", kOpus, [](const std::string& f) { return withHugeComment(f, 8 << 20); }, 8 << 20},
        // Just past one page, and within it: the comment kept whole.
        BulkCase{"VorbisCommentOnePageAndABit", kVorbis, [](const std::string& f) { return withHugeComment(f, 70000); },
                 0},
        BulkCase{"VorbisCommentWithinAPage", kVorbis, [](const std::string& f) { return withHugeComment(f, 1000); }, 0},
        BulkCase{
            "FlacPicturesAndPadding", kFlac,
            [](const std::string& f) {
                return withFlacBlocks(f, {{kPicture, 4 << 20}, {kApplication, 4 << 20}, {kPadding, (1 << 24) - 1}});
            },
            24 << 20},
        BulkCase{"FlacSmallPicture", kFlac,
                 [](const std::string& f) {
                     return withFlacBlocks(f, {{kPicture, 10000}});
                 },
                 0}),
    [](const testing::TestParamInfo<BulkCase>& info) { return std::string(info.param.name); });

// Headers past anything real are refused at once, before any decoder sees them.
TEST(BulkyHeaders, SixtyFiveThousandFlacBlocksAreRefused) {
    TempDir dir;
    const std::string plain = writeTone(dir, "plain", kFlac);
    const std::string bulky = dir.file("bulky");
    dectest::writeBytes(
        bulky, withFlacBlocks(dectest::readBytes(plain), std::vector<std::pair<int, size_t>>(70000, {kPadding, 0})));
    audio::OpenFailure failure;
    EXPECT_EQ(audio::openDecoder(bulky, failure, audio::LengthAtOpen::Exact), nullptr);
    EXPECT_EQ(failure.error, audio::OpenError::UnsupportedFormat);
}

}  // namespace

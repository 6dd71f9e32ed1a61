// Bad input is normal input: files that are missing, not audio, lying about their sizes, cut short,
// glued together, hidden behind a huge tag, or changed while they play.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "test_decoder_helpers.h"

namespace {

namespace fs = std::filesystem;
using dectest::quoted;
using testsupport::TempDir;

std::string randomBytes(size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& b : bytes) b = static_cast<char>(generator() & 0xff);
    return bytes;
}

// A 16-bit sine WAV made by sox; returns its path. The same bytes at every run (-R seeds sox's
// dither with a fixed number): the MP3s made from it, cut and buried in text below, are the same too.
std::string toneWav(const TempDir& dir, const std::string& name, int rateHz, int channels, double seconds) {
    const std::string path = dir.file(name);
    testsupport::run("sox -R -n -r " + std::to_string(rateHz) + " -c " + std::to_string(channels) + " -b 16 " +
                     quoted(path) + " synth " + std::to_string(seconds) + " sine 440 vol 0.5");
    return path;
}

std::string lame(const TempDir& dir, const std::string& wav, const std::string& name, const std::string& options) {
    const std::string path = dir.file(name);
    testsupport::run("lame --quiet " + options + " " + quoted(wav) + " " + quoted(path));
    return path;
}

std::string toneMp3(const TempDir& dir, const std::string& name, int rateHz, int channels, double seconds,
                    const std::string& lameOptions = "-b 128") {
    return lame(dir, toneWav(dir, name + ".wav", rateHz, channels, seconds), name, lameOptions);
}

// ---- refused, with the reason the player shows ----

struct RefusedCase {
    const char* name;
    std::function<std::string(const TempDir&)> make;  // returns the path to open
    const char* reason;
};

std::ostream& operator<<(std::ostream& os, const RefusedCase& c) { return os << c.name; }

std::string writeFile(const TempDir& dir, const std::string& name, const std::string& bytes) {
    const std::string path = dir.file(name);
    dectest::writeBytes(path, bytes);
    return path;
}

std::string wavWithHeader(const TempDir& dir, uint32_t rateHz, uint16_t channels) {
    return writeFile(dir, "crafted.wav", dectest::wavHeader(rateHz, channels, 16, 4000) + std::string(4000, '\x11'));
}

std::string repeatedText(size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += "Not a song at all, only words in a file that calls itself .mp3\n";
    return text;
}

std::string littleEndianBytes(uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    return out;
}

// A WAV of MP3 data as Windows tools write it: format tag 0x55 (MPEG Layer III) with the 12 extra bytes
// of MPEGLAYER3WAVEFORMAT, 44.1 kHz stereo at 128 kbit/s.
std::string mpegInRiff(const std::string& payload) {
    const std::string fmt = littleEndianBytes(0x55, 2) + littleEndianBytes(2, 2) + littleEndianBytes(44100, 4) +
                            littleEndianBytes(16000, 4) + littleEndianBytes(1, 2) + littleEndianBytes(0, 2) +
                            littleEndianBytes(12, 2) + littleEndianBytes(1, 2) + littleEndianBytes(2, 4) +
                            littleEndianBytes(418, 2) + littleEndianBytes(1, 2) + littleEndianBytes(1393, 2);
    const std::string body = "WAVEfmt " + littleEndianBytes(static_cast<uint32_t>(fmt.size()), 4) + fmt + "data" +
                             littleEndianBytes(static_cast<uint32_t>(payload.size()), 4) + payload;
    return "RIFF" + littleEndianBytes(static_cast<uint32_t>(body.size()), 4) + body;
}

const RefusedCase kRefusedCases[] = {
    {"missing_file", [](const TempDir& d) { return d.file("nothing-here.mp3"); }, "file not found"},
    {"missing_folder_on_the_way", [](const TempDir& d) { return writeFile(d, "plain.txt", "x") + "/song.mp3"; },
     "file not found"},
    {"directory", [](const TempDir& d) { return d.path(); }, "is a directory"},
    {"symlink_loop",
     [](const TempDir& d) {
         const std::string path = d.file("loop.mp3");
         EXPECT_EQ(::symlink("loop.mp3", path.c_str()), 0);
         return path;
     },
     std::strerror(ELOOP)},
    {"name_too_long", [](const TempDir& d) { return d.file(std::string(NAME_MAX + 1, 'n') + ".mp3"); },
     std::strerror(ENAMETOOLONG)},
    {"empty_file", [](const TempDir& d) { return writeFile(d, "empty.mp3", ""); }, "empty file"},
    {"text_named_mp3", [](const TempDir& d) { return writeFile(d, "words.mp3", repeatedText(20000)); },
     "not an audio file"},
    {"random_bytes_mp3", [](const TempDir& d) { return writeFile(d, "noise.mp3", randomBytes(300000, 1)); },
     "not an audio file"},
    // libmpg123 accepts a frame only when the next frame header follows where it should.
    {"one_mp3_frame_in_text",
     [](const TempDir& d) {
         const std::string frame =
             dectest::readBytes(toneMp3(d, "tone.mp3", 44100, 2, 1.0, "-b 128 -t")).substr(0, 417);
         return writeFile(d, "words.mp3", repeatedText(300) + frame + repeatedText(20000));
     },
     "not an audio file"},
    // Two frames in a row inside other bytes satisfy libmpg123, not us: it would play them as a
    // moment of sound from a file that holds none.
    {"two_mp3_frames_in_random_bytes",
     [](const TempDir& d) {
         const std::string frames =
             dectest::readBytes(toneMp3(d, "tone.mp3", 44100, 2, 1.0, "-b 128 -t")).substr(0, 2 * 417);
         return writeFile(d, "noise.mp3", randomBytes(5000, 3) + frames + randomBytes(300000, 4));
     },
     "not an audio file"},
    {"random_bytes_wav", [](const TempDir& d) { return writeFile(d, "noise.wav", randomBytes(300000, 2)); },
     "not an audio file"},
    {"random_bytes_after_riff_header",
     [](const TempDir& d) {
         return writeFile(d, "junk.wav", std::string("RIFF\x10\0\0\0WAVE", 12) + randomBytes(5000, 3));
     },
     "not an audio file"},
    {"mpeg_in_wav_but_junk",
     [](const TempDir& d) { return writeFile(d, "junk.wav", mpegInRiff(randomBytes(40000, 5))); }, "not an audio file"},
    {"wav_header_cut_short",
     [](const TempDir& d) { return writeFile(d, "short.wav", dectest::wavHeader(44100, 2, 16, 4000).substr(0, 30)); },
     "not an audio file"},
    {"id3v2_tag_and_no_audio",
     [](const TempDir& d) {
         return writeFile(d, "tag.mp3", std::string("ID3\3\0\0\0\0\x08\0", 10) + std::string(1024, '\0'));
     },
     "not an audio file"},
    {"fifo",
     [](const TempDir& d) {
         const std::string path = d.file("pipe.mp3");
         EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
         return path;
     },
     "not an audio file"},
    {"wav_rate_1hz", [](const TempDir& d) { return wavWithHeader(d, 1, 1); }, "unsupported format"},
    {"wav_rate_999hz", [](const TempDir& d) { return wavWithHeader(d, 999, 2); }, "unsupported format"},
    {"wav_rate_800khz", [](const TempDir& d) { return wavWithHeader(d, 800000, 2); }, "unsupported format"},
    {"wav_0_channels", [](const TempDir& d) { return wavWithHeader(d, 44100, 0); }, "unsupported format"},
    {"wav_9_channels", [](const TempDir& d) { return wavWithHeader(d, 44100, 9); }, "unsupported format"},
    {"wav_65535_channels", [](const TempDir& d) { return wavWithHeader(d, 44100, 65535); }, "unsupported format"},
};

class DecoderRefuses : public testing::TestWithParam<RefusedCase> {};

TEST_P(DecoderRefuses, WithTheRightReason) {
    TempDir dir;
    const std::string path = GetParam().make(dir);
    audio::OpenFailure failure = audio::OpenFailure::because(audio::OpenError::ReadError);  // stale
    testing::internal::CaptureStderr();
    const auto decoder = audio::openDecoder(path, failure);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(decoder, nullptr);
    EXPECT_EQ(failure.text(), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(Files, DecoderRefuses, testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- an MP3 of one frame: at the start or behind tags it plays, anywhere else it is no audio ----

struct LoneFrameCase {
    const char* name;
    std::function<std::string(const std::string& frame)> bytes;  // the file around one 417-byte frame
    bool plays;
};

std::ostream& operator<<(std::ostream& os, const LoneFrameCase& c) { return os << c.name; }

std::string id3v2Tag() { return std::string("ID3\3\0\0\0\0\1\0", 10) + std::string(128, '\0'); }
std::string id3v1Tag() { return "TAG" + std::string(125, 'x'); }
// An APE tag of no items: the 32-byte footer alone.
std::string apeTag() {
    return "APETAGEX" + littleEndianBytes(2000, 4) + littleEndianBytes(32, 4) + littleEndianBytes(0, 4) +
           littleEndianBytes(0, 4) + std::string(8, '\0');
}

const LoneFrameCase kLoneFrameCases[] = {
    {"alone", [](const std::string& f) { return f; }, true},
    {"behind_id3v2", [](const std::string& f) { return id3v2Tag() + f; }, true},
    {"before_id3v1", [](const std::string& f) { return f + id3v1Tag(); }, true},
    {"before_ape", [](const std::string& f) { return f + apeTag(); }, true},
    {"between_all_three_tags", [](const std::string& f) { return id3v2Tag() + f + apeTag() + id3v1Tag(); }, true},
    {"inside_text", [](const std::string& f) { return repeatedText(300) + f + repeatedText(300); }, false},
    {"followed_by_text", [](const std::string& f) { return f + repeatedText(300); }, false},
    {"behind_id3v2_then_text", [](const std::string& f) { return id3v2Tag() + f + repeatedText(300); }, false},
    {"cut_short", [](const std::string& f) { return f.substr(0, 300); }, false},
};

class LoneMp3Frame : public testing::TestWithParam<LoneFrameCase> {};

TEST_P(LoneMp3Frame, PlaysOnlyWhereAFileCanStart) {
    TempDir dir;
    // lame -t writes no Info frame, so the file starts with its first frame of sound.
    const std::string frame = dectest::readBytes(toneMp3(dir, "tone.mp3", 44100, 2, 1.0, "-b 128 -t")).substr(0, 417);
    const std::string path = writeFile(dir, "one.mp3", GetParam().bytes(frame));
    testing::internal::CaptureStderr();
    audio::OpenFailure failure;
    const auto decoder = audio::openDecoder(path, failure);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    if (!GetParam().plays) {
        EXPECT_EQ(decoder, nullptr);
        EXPECT_EQ(failure.text(), "not an audio file");
        return;
    }
    ASSERT_NE(decoder, nullptr) << failure.text();
    EXPECT_EQ(decoder->format().rateHz, 44100);
    EXPECT_EQ(decoder->format().channels, 2);
    EXPECT_EQ(decoder->lengthFrames(), 1152);
    EXPECT_EQ(dectest::readAll(*decoder).size(), 1152u * 2);
    EXPECT_TRUE(decoder->seekFrame(576));
    std::vector<float> half(1152 * 2);
    EXPECT_EQ(decoder->readFrames(half.data(), 1152), 576);
}

INSTANTIATE_TEST_SUITE_P(Files, LoneMp3Frame, testing::ValuesIn(kLoneFrameCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Root reads every file, so as root the open runs in a child that has become "nobody".
TEST(DecoderRefusesUnreadable, PermissionDenied) {
    TempDir dir;
    const std::string path = writeFile(dir, "locked.wav", dectest::wavHeader(44100, 1, 16, 0));
    fs::permissions(path, fs::perms::none);
    const auto refusedForPermission = [&path] {
        audio::OpenFailure failure;
        const bool refused = audio::openDecoder(path, failure) == nullptr;
        return refused && failure.text() == "permission denied";
    };
    if (::geteuid() != 0) {
        EXPECT_TRUE(refusedForPermission());
        return;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
        ::_exit(dropped && refusedForPermission() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// ---- damaged or odd, but what is there plays and the end comes cleanly ----

struct DamagedCase {
    const char* name;
    std::function<std::string(const TempDir&)> make;
    int64_t minFrames;  // what the file really holds
    int64_t maxFrames;
};

std::ostream& operator<<(std::ostream& os, const DamagedCase& c) { return os << c.name; }

// The file cut to keep the given share of its bytes (cut wherever that falls, mid-frame as it may be).
std::string cutTo(const std::string& path, double share) {
    fs::resize_file(path, static_cast<uintmax_t>(static_cast<double>(fs::file_size(path)) * share));
    return path;
}

const DamagedCase kDamagedCases[] = {
    // 3 s at 44.1 kHz is 132300 frames; about 60 % is left.
    {"mp3_truncated", [](const TempDir& d) { return cutTo(toneMp3(d, "cut.mp3", 44100, 2, 3.0), 0.6); }, 70000, 85000},
    {"mp3_truncated_vbr", [](const TempDir& d) { return cutTo(toneMp3(d, "cut.mp3", 44100, 2, 3.0, "-V 0"), 0.6); },
     60000, 90000},
    // 10001 bytes of 4-byte frames are left: 2500 whole frames.
    {"wav_truncated",
     [](const TempDir& d) {
         const std::string path = toneWav(d, "cut.wav", 44100, 2, 1.0);
         fs::resize_file(path, 44 + 10001);
         return path;
     },
     2500, 2500},
    // The header claims 4 GiB of data; one second is there.
    {"wav_claims_4gib",
     [](const TempDir& d) {
         const std::string sound = dectest::readBytes(toneWav(d, "tone.wav", 44100, 2, 1.0)).substr(44);
         return writeFile(d, "liar.wav", dectest::wavHeader(44100, 2, 16, 0xffffffffu) + sound);
     },
     44100, 44100},
    // MP3 inside a WAV (format tag 0x55): the LAME header still gives the exact length.
    {"mp3_inside_wav",
     [](const TempDir& d) {
         return writeFile(d, "wrapped.wav", mpegInRiff(dectest::readBytes(toneMp3(d, "tone.mp3", 44100, 2, 3.0))));
     },
     132300, 132300},
    // Random bytes after the data chunk's one second of sound.
    {"wav_with_trailing_garbage",
     [](const TempDir& d) {
         const std::string sound = dectest::readBytes(toneWav(d, "tone.wav", 44100, 2, 1.0)).substr(44);
         return writeFile(d, "tail.wav", dectest::wavHeader(44100, 2, 16, 44100 * 4) + sound + randomBytes(3000, 4));
     },
     44100, 44100},
};

class DecoderPlaysWhatIsThere : public testing::TestWithParam<DamagedCase> {};

TEST_P(DecoderPlaysWhatIsThere, AndEndsCleanly) {
    TempDir dir;
    auto decoder = dectest::openOrFail(GetParam().make(dir));
    ASSERT_NE(decoder, nullptr);
    const int64_t length = decoder->lengthFrames();
    EXPECT_GE(length, GetParam().minFrames);
    EXPECT_LE(length, GetParam().maxFrames);
    const auto decoded = static_cast<int64_t>(dectest::readAll(*decoder).size()) / decoder->format().channels;
    EXPECT_EQ(decoded, length);
    std::vector<float> more(1024 * static_cast<size_t>(decoder->format().channels));
    EXPECT_EQ(decoder->readFrames(more.data(), 1024), 0);
    EXPECT_EQ(decoder->readFrames(more.data(), 1024), 0);  // still the end, no error, no hang
}

INSTANTIATE_TEST_SUITE_P(Files, DecoderPlaysWhatIsThere, testing::ValuesIn(kDamagedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- MP3 files glued together (cat a.mp3 b.mp3 > c.mp3) ----

struct GluedPart {
    int rateHz;
    int channels;  // stereo parts have different tones left and right
};

struct GluedCase {
    const char* name;
    const char* lameOptions;
    std::vector<GluedPart> parts;  // 3 s each
    int channels;                  // what the decoder gives
    int64_t minFrames;
    int64_t maxFrames;
};

std::ostream& operator<<(std::ostream& os, const GluedCase& c) { return os << c.name; }

// Decision: playback ends cleanly where the rate changes, so a later part never plays at the speed of
// an earlier one; the length says so too. Mono/stereo switches at one rate play through, as stereo.
const GluedCase kGluedCases[] = {
    // The LAME header of the first part tells its exact length.
    {"rate_change_with_lame_headers", "-b 128", {{44100, 2}, {22050, 1}}, 2, 132300, 132300},
    {"rate_change_without_headers", "-b 128 -t", {{44100, 2}, {22050, 1}}, 2, 132300, 132300 + 3 * 1152},
    // Played through untrimmed: encoder delay and padding of both parts stay in.
    {"mono_then_stereo", "-b 128", {{44100, 1}, {44100, 2}}, 2, 2 * 132300, 2 * 132300 + 4 * 1152},
    {"mono_stereo_then_rate_change", "-b 128", {{44100, 1}, {44100, 2}, {22050, 2}}, 1, 132300, 132300},
};

class DecoderGluedFiles : public testing::TestWithParam<GluedCase> {};

TEST_P(DecoderGluedFiles, PlayUpToTheFirstRateChange) {
    const GluedCase& c = GetParam();
    TempDir dir;
    std::string command = "cat";
    for (size_t i = 0; i < c.parts.size(); ++i) {
        const std::string name = "part" + std::to_string(i);
        const std::string wav = dir.file(name + ".wav");
        const std::string tones = c.parts[i].channels == 1 ? "sine 440" : "sine 440 sine 660";
        testsupport::run("sox -n -r " + std::to_string(c.parts[i].rateHz) + " -c " +
                         std::to_string(c.parts[i].channels) + " -b 16 " + quoted(wav) + " synth 3 " + tones +
                         " vol 0.5");
        command.append(" ").append(quoted(lame(dir, wav, name + ".mp3", c.lameOptions)));
    }
    const std::string glued = dir.file("glued.mp3");
    testsupport::run(command + " > " + quoted(glued));

    auto decoder = dectest::openOrFail(glued);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->format().rateHz, c.parts[0].rateHz);
    EXPECT_EQ(decoder->format().channels, c.channels);
    EXPECT_GE(decoder->lengthFrames(), c.minFrames);
    EXPECT_LE(decoder->lengthFrames(), c.maxFrames);
    EXPECT_EQ(static_cast<int64_t>(dectest::readAll(*decoder).size()) / c.channels, decoder->lengthFrames());
    // Seeking near the end stays in what plays.
    ASSERT_TRUE(decoder->seekFrame(decoder->lengthFrames() - 100));
    EXPECT_EQ(static_cast<int64_t>(dectest::readAll(*decoder).size()) / c.channels, 100);
}

INSTANTIATE_TEST_SUITE_P(Files, DecoderGluedFiles, testing::ValuesIn(kGluedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- an MP3 behind a 50 MB ID3v2 tag ----

// Reads a "VmRSS:" style line of /proc/self/status, in kB.
int64_t statusKb(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + ":", 0) == 0) return std::stoll(line.substr(key.size() + 1));
    }
    return -1;
}

TEST(DecoderHugeTag, OpensWithoutReadingTheTagIntoMemory) {
    TempDir dir;
    const std::string sound = dectest::readBytes(toneMp3(dir, "tone.mp3", 44100, 2, 3.0));
    const std::string path = dir.file("tagged.mp3");
    {
        // ID3v2.3 header with a syncsafe size of 50 MiB; the tag body is a hole in a sparse file.
        constexpr uint32_t kTagBytes = 50u << 20;
        std::string header("ID3\3\0\0", 6);
        for (const int shift : {21, 14, 7, 0}) header.push_back(static_cast<char>((kTagBytes >> shift) & 0x7f));
        std::ofstream out(path, std::ios::binary);
        out.write(header.data(), static_cast<std::streamsize>(header.size()));
        out.seekp(static_cast<std::streamoff>(header.size() + kTagBytes));
        out.write(sound.data(), static_cast<std::streamsize>(sound.size()));
        ASSERT_TRUE(out.good());
    }
    // Forget the peak so far ("5" resets VmHWM), then measure the peak while the file opens and plays.
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const int64_t baselineKb = statusKb("VmRSS");
    {
        auto decoder = dectest::openOrFail(path);
        ASSERT_NE(decoder, nullptr);
        EXPECT_EQ(decoder->lengthFrames(), 132300);
        EXPECT_EQ(static_cast<int64_t>(dectest::readAll(*decoder).size()), 2 * 132300);
    }
    const int64_t peakKb = statusKb("VmHWM");
    ASSERT_GT(baselineKb, 0);
    // The decode itself keeps about 1 MB of floats; the tag must not come in.
    EXPECT_LT(peakKb - baselineKb, 20 * 1024) << "peak " << peakKb << " kB, before " << baselineKb << " kB";
}

// ---- the file changes under a playing decoder ----

enum class Change { Truncate, Delete };

struct ChangedCase {
    const char* name;
    const char* extension;
    Change change;
};

std::ostream& operator<<(std::ostream& os, const ChangedCase& c) { return os << c.name; }

const ChangedCase kChangedCases[] = {
    {"mp3_truncated", "mp3", Change::Truncate},
    {"mp3_deleted", "mp3", Change::Delete},
    {"wav_truncated", "wav", Change::Truncate},
    {"wav_deleted", "wav", Change::Delete},
};

class DecoderFileChanges : public testing::TestWithParam<ChangedCase> {};

TEST_P(DecoderFileChanges, WhileReadingEndsCleanly) {
    const ChangedCase& c = GetParam();
    TempDir dir;
    const std::string path = std::string(c.extension) == "mp3" ? toneMp3(dir, "song.mp3", 44100, 2, 3.0)
                                                               : toneWav(dir, "song.wav", 44100, 2, 3.0);
    auto decoder = dectest::openOrFail(path);
    ASSERT_NE(decoder, nullptr);
    const int64_t length = decoder->lengthFrames();
    std::vector<float> chunk(4096 * 2);
    int64_t before = 0;
    while (before < length / 2) before += decoder->readFrames(chunk.data(), 4096);

    if (c.change == Change::Truncate) {
        fs::resize_file(path, fs::file_size(path) / 4);
    } else {
        fs::remove(path);
    }
    const auto after = static_cast<int64_t>(dectest::readAll(*decoder).size()) / 2;
    if (c.change == Change::Delete) {
        EXPECT_EQ(before + after, length) << "an open file stays readable after it is removed";
    } else {
        EXPECT_LE(before + after, length);
    }
    EXPECT_EQ(decoder->readFrames(chunk.data(), 4096), 0);
    // Seeking into what is gone fails or reads nothing; seeking back to the start still works.
    if (decoder->seekFrame(length - 1000)) {
        EXPECT_LE(static_cast<int64_t>(dectest::readAll(*decoder).size()) / 2, 1000);
    }
    ASSERT_TRUE(decoder->seekFrame(0));
    EXPECT_GT(decoder->readFrames(chunk.data(), 4096), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, DecoderFileChanges, testing::ValuesIn(kChangedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the name is swapped while the file opens ----

// A link renamed over the song's name, again and again, to a named pipe with no writer and back to
// the song: each open either plays the song whole or is refused as no audio file, and none waits on
// the pipe (the name is opened once, without blocking, and that descriptor is what is read; a
// second open of the name would block here for good, and the alarm would end the test).
TEST(DecoderNameSwapped, ForAPipeIsRefusedAtOnce) {
    TempDir dir;
    const std::string song = toneMp3(dir, "song.mp3", 44100, 2, 0.5);
    const std::string pipe = dir.file("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    int64_t songFrames = 0;
    {
        auto decoder = dectest::openOrFail(song);
        ASSERT_NE(decoder, nullptr);
        songFrames = decoder->lengthFrames();
    }
    const std::string name = dir.file("swapped.mp3");
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        const std::string staging = dir.file("staging");
        for (int i = 0; !done.load(); ++i) {
            ::unlink(staging.c_str());
            if (::symlink(i % 2 == 0 ? pipe.c_str() : song.c_str(), staging.c_str()) == 0)
                ::rename(staging.c_str(), name.c_str());
        }
    });
    ::alarm(60);
    int played = 0, refused = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < until) {
        audio::OpenFailure failure;
        const auto decoder = audio::openDecoder(name, failure);
        if (decoder) {
            EXPECT_EQ(static_cast<int64_t>(dectest::readAll(*decoder).size()) / 2, songFrames);
            ++played;
        } else {
            EXPECT_TRUE(failure.error == audio::OpenError::NotAudio || failure.error == audio::OpenError::FileNotFound)
                << failure.text();
            ++refused;
        }
    }
    ::alarm(0);
    done = true;
    swapper.join();
    std::printf("%d opens played the song, %d were refused\n", played, refused);
    EXPECT_GT(played, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace

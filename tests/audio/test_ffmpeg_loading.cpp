// FFmpeg's libraries stay out of the process until a file that needs them is opened: MP3, WAV, FLAC and
// Ogg files, and files no decoder takes, never load them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "decoder_router.h"
#include "ffmpeg_library.h"
#include "fixtures.h"

namespace {

// Searches this process's own memory map for a library's name, so the test checks what the dynamic
// loader really did beside what audio::ffmpegLoaded() reports.
bool mapped(const std::string& library) {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find(library) != std::string::npos;
}

TEST(FfmpegLoading, OnlyAFileThatNeedsItLoadsFfmpeg) {
    testsupport::TempDir dir;
    const std::string wav = testsupport::makeTone(dir, "tone.wav", 44100, 2, 0.5);
    const std::string mp3 = testsupport::makeMp3Tone(dir, "tone.mp3", 44100, 2, 0.5, "-b 128");
    const std::string flac = dir.file("tone.flac");
    testsupport::run("sox '" + wav + "' '" + flac + "'");
    const std::string text = dir.file("notes.txt");
    testsupport::run("printf 'not audio at all\\n%.0s' $(seq 100) > '" + text + "'");
    const std::string m4a = dir.file("tone.m4a");
    // ffmpeg runs as a child process, so the libraries it loads are not mapped here.
    testsupport::run("ffmpeg -nostdin -v error -i '" + wav + "' -c:a aac '" + m4a + "'");

    // Loading is process-wide, so these files must come before the M4A.
    for (const std::string& path : {wav, mp3, flac, text}) {
        audio::OpenFailure failure;
        audio::openDecoder(path, failure, audio::LengthAtOpen::EstimateLongFiles);
        EXPECT_FALSE(audio::ffmpegLoaded()) << path;
        EXPECT_FALSE(mapped("libavformat.so")) << path;
        EXPECT_FALSE(mapped("libavcodec.so")) << path;
    }
    audio::OpenFailure failure;
    // The decoder is a temporary, gone before the checks below, which therefore need the libraries
    // to stay loaded without it.
    EXPECT_NE(audio::openDecoder(m4a, failure, audio::LengthAtOpen::EstimateLongFiles), nullptr) << failure.text();
    EXPECT_TRUE(audio::ffmpegLoaded());
    EXPECT_TRUE(mapped("libavformat.so"));
}

}  // namespace

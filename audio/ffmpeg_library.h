// FfmpegLibrary: the calls of FFmpeg's libraries (libavformat, libavcodec, libavutil) the FFmpeg
// decoder makes, loaded the first time a file that needs them is opened. Most files are MP3, WAV,
// FLAC or Ogg and never need FFmpeg; not linking it keeps its libraries (and the dozens of codec
// libraries they pull in) out of every start of the program and out of its idle memory.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <string>

namespace audio {

struct FfmpegLibrary {
    // libavutil
    decltype(&av_log_set_level) logSetLevel;
    decltype(&av_malloc) malloc;
    decltype(&av_free) free;
    decltype(&av_dict_set) dictSet;
    decltype(&av_dict_free) dictFree;
    decltype(&av_frame_alloc) frameAlloc;
    decltype(&av_frame_free) frameFree;
    // libavcodec
    decltype(&avcodec_find_decoder) findDecoder;
    decltype(&avcodec_alloc_context3) allocContext;
    decltype(&avcodec_free_context) freeContext;
    decltype(&avcodec_parameters_to_context) parametersToContext;
    decltype(&avcodec_open2) open;
    decltype(&avcodec_send_packet) sendPacket;
    decltype(&avcodec_receive_frame) receiveFrame;
    decltype(&avcodec_flush_buffers) flushBuffers;
    decltype(&av_packet_alloc) packetAlloc;
    decltype(&av_packet_free) packetFree;
    decltype(&av_packet_unref) packetUnref;
    // libavformat
    decltype(&avformat_alloc_context) formatAlloc;
    decltype(&avformat_open_input) openInput;
    decltype(&avformat_find_stream_info) findStreamInfo;
    decltype(&av_find_best_stream) findBestStream;
    decltype(&av_read_frame) readFrame;
    decltype(&av_seek_frame) seekFrame;
    decltype(&avformat_close_input) closeInput;
    decltype(&avio_alloc_context) ioAlloc;
    decltype(&avio_context_free) ioFree;
};

// The calls, loaded on the first use and kept for the life of the process; nullptr when a library
// or one of its calls is missing, with the reason in error. Safe from any thread.
const FfmpegLibrary* loadFfmpeg(std::string& error);

// True once loadFfmpeg has loaded the libraries in this process (for tests of when that happens).
bool ffmpegLoaded();

}  // namespace audio

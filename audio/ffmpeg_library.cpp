/*
 * Opens three FFmpeg libraries at run time and fills one table of function pointers from them.
 * loadFfmpeg runs load once and hands out that same table, or the kept error text, on every call.
 * load goes in stages, handles first and then symbols, and gives up after the first stage that
 * fails. A separate atomic flag, set as the last step of a full load, lets ffmpegLoaded answer
 * without starting one.
 */
#include "ffmpeg_library.h"

#include <atomic>

#include "dynamic_library.h"

namespace audio {

namespace {

// The major versions of the headers we are built with: the structures' layouts are theirs.
#define AUDIO_SONAME(name, major) "lib" name ".so." #major
// The extra step lets the version macro expand before # turns it into text: a major of 59 gives
// "libavutil.so.59", where a direct call would give "libavutil.so.LIBAVUTIL_VERSION_MAJOR".
#define AUDIO_SONAME_OF(name, major) AUDIO_SONAME(name, major)
constexpr const char* kAvutil = AUDIO_SONAME_OF("avutil", LIBAVUTIL_VERSION_MAJOR);
constexpr const char* kAvcodec = AUDIO_SONAME_OF("avcodec", LIBAVCODEC_VERSION_MAJOR);
constexpr const char* kAvformat = AUDIO_SONAME_OF("avformat", LIBAVFORMAT_VERSION_MAJOR);
#undef AUDIO_SONAME_OF
#undef AUDIO_SONAME

// The libraries once loaded, or why they could not be.
struct Loaded {
    // The pointers in calls lead into these libraries, so the handles are kept beside them for as
    // long as the table is.
    LibraryHandle avutil, avcodec, avformat;
    FfmpegLibrary calls{};
    std::string error;
    // While this is false, calls may be empty or filled only in part and must not be used.
    bool complete = false;
};

std::atomic<bool> loadedOnce{false};

Loaded load() {
    Loaded loaded;
    loaded.avutil = openLibrary(kAvutil, loaded.error);
    loaded.avcodec = openLibrary(kAvcodec, loaded.error);
    loaded.avformat = openLibrary(kAvformat, loaded.error);
    // Symbols are looked up only once all three handles are there.
    if (!loaded.avutil || !loaded.avcodec || !loaded.avformat) return loaded;
    void* u = loaded.avutil.get();
    void* c = loaded.avcodec.get();
    void* f = loaded.avformat.get();
    FfmpegLibrary& l = loaded.calls;
    std::string& e = loaded.error;
    // The chain stops at the first name that is missing, leaving the later pointers null.
    loaded.complete = resolve(u, kAvutil, "av_log_set_level", l.logSetLevel, e) &&
                      resolve(u, kAvutil, "av_malloc", l.malloc, e) && resolve(u, kAvutil, "av_free", l.free, e) &&
                      resolve(u, kAvutil, "av_dict_set", l.dictSet, e) &&
                      resolve(u, kAvutil, "av_dict_free", l.dictFree, e) &&
                      resolve(u, kAvutil, "av_frame_alloc", l.frameAlloc, e) &&
                      resolve(u, kAvutil, "av_frame_free", l.frameFree, e) &&
                      resolve(c, kAvcodec, "avcodec_find_decoder", l.findDecoder, e) &&
                      resolve(c, kAvcodec, "avcodec_alloc_context3", l.allocContext, e) &&
                      resolve(c, kAvcodec, "avcodec_free_context", l.freeContext, e) &&
                      resolve(c, kAvcodec, "avcodec_parameters_to_context", l.parametersToContext, e) &&
                      resolve(c, kAvcodec, "avcodec_open2", l.open, e) &&
                      resolve(c, kAvcodec, "avcodec_send_packet", l.sendPacket, e) &&
                      resolve(c, kAvcodec, "avcodec_receive_frame", l.receiveFrame, e) &&
                      resolve(c, kAvcodec, "avcodec_flush_buffers", l.flushBuffers, e) &&
                      resolve(c, kAvcodec, "av_packet_alloc", l.packetAlloc, e) &&
                      resolve(c, kAvcodec, "av_packet_free", l.packetFree, e) &&
                      resolve(c, kAvcodec, "av_packet_unref", l.packetUnref, e) &&
                      resolve(f, kAvformat, "avformat_alloc_context", l.formatAlloc, e) &&
                      resolve(f, kAvformat, "avformat_open_input", l.openInput, e) &&
                      resolve(f, kAvformat, "avformat_find_stream_info", l.findStreamInfo, e) &&
                      resolve(f, kAvformat, "av_find_best_stream", l.findBestStream, e) &&
                      resolve(f, kAvformat, "av_read_frame", l.readFrame, e) &&
                      resolve(f, kAvformat, "av_seek_frame", l.seekFrame, e) &&
                      resolve(f, kAvformat, "avformat_close_input", l.closeInput, e) &&
                      resolve(f, kAvformat, "avio_alloc_context", l.ioAlloc, e) &&
                      resolve(f, kAvformat, "avio_context_free", l.ioFree, e);
    if (!loaded.complete) return loaded;
    // Damaged files are normal input: FFmpeg's complaints about them are not the user's business.
    l.logSetLevel(AV_LOG_QUIET);
    // Set only after the table is full and the log level is set; the release pairs with the
    // acquire in ffmpegLoaded.
    loadedOnce.store(true, std::memory_order_release);
    return loaded;
}

}  // namespace

const FfmpegLibrary* loadFfmpeg(std::string& error) {
    // The language runs this initialiser once, and threads that arrive meanwhile wait for it. A
    // failure is kept as well: libraries installed later are not found until the process restarts.
    static const Loaded loaded = load();
    if (!loaded.complete) {
        error = loaded.error;
        return nullptr;
    }
    return &loaded.calls;
}

bool ffmpegLoaded() { return loadedOnce.load(std::memory_order_acquire); }

}  // namespace audio

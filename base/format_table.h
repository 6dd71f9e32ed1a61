// The audio formats the player takes, in one table: the open dialog's filter and the files taken from
// drops (ui/audio_formats.cpp) are made from its suffixes, MPRIS's SupportedMimeTypes from its MIME
// types, and the desktop file's MimeType= is checked against them (test_mpris). The decoder named
// is the one that reads the format: decoder_router.cpp picks it by the file's content, not by these
// suffixes, and test_format_table checks that a file of each format opens with the decoder named.
#pragma once

#include <string_view>

namespace base {

struct AudioFormat {
    std::string_view name;
    std::string_view decoder;
    std::string_view suffixes;   // lower case, without the dot, separated by spaces
    std::string_view mimeTypes;  // separated by spaces
};

inline constexpr AudioFormat kAudioFormats[] = {
    {"MPEG audio (MP3, MP2, MP1)", "libmpg123", "mp3 mp2 mp1 mpga",
     "audio/mpeg audio/x-mpeg audio/mp3 audio/x-mp3 audio/mpeg3 audio/x-mpeg-3 audio/x-mp2"},
    {"WAV", "libsndfile", "wav wave", "audio/wav audio/x-wav audio/vnd.wave"},
    {"FLAC", "libsndfile", "flac", "audio/flac audio/x-flac"},
    {"Ogg (Vorbis, FLAC, Opus)", "libsndfile", "ogg oga opus",
     "audio/ogg audio/x-ogg audio/vorbis audio/x-vorbis audio/x-vorbis+ogg audio/x-flac+ogg audio/opus "
     "audio/x-opus+ogg"},
    {"AIFF", "libsndfile", "aif aiff aifc", "audio/aiff audio/x-aiff"},
    {"Sun/NeXT audio", "libsndfile", "au snd", "audio/basic"},
    {"Core Audio", "libsndfile", "caf", "audio/x-caf"},
    {"Wave64", "libsndfile", "w64", "audio/x-w64"},
    {"RF64", "libsndfile", "rf64", "audio/x-rf64"},
    {"Creative voice", "libsndfile", "voc", "audio/x-voc"},
    {"MPEG-4 audio (AAC, ALAC)", "FFmpeg", "m4a m4b mp4", "audio/mp4 audio/x-m4a audio/m4a audio/x-m4b"},
    {"AAC", "FFmpeg", "aac adts", "audio/aac audio/x-aac audio/x-hx-aac-adts"},
    {"Windows Media Audio", "FFmpeg", "wma asf", "audio/x-ms-wma audio/x-ms-asf"},
    {"WavPack", "FFmpeg", "wv", "audio/x-wavpack audio/wavpack"},
    {"Monkey's Audio", "FFmpeg", "ape", "audio/x-ape audio/ape"},
    {"True Audio", "FFmpeg", "tta", "audio/x-tta audio/tta"},
    {"Matroska audio, WebM", "FFmpeg", "mka webm", "audio/x-matroska audio/webm"},
    {"AC-3", "FFmpeg", "ac3", "audio/ac3 audio/x-ac3"},
    {"Musepack", "FFmpeg", "mpc mpp", "audio/x-musepack audio/musepack"},
};

// Calls take(word) for each space-separated word of list, in order.
template <typename Take>
void forEachWord(std::string_view list, Take take) {
    while (!list.empty()) {
        const size_t space = list.find(' ');
        take(list.substr(0, space));
        if (space == std::string_view::npos) break;
        list.remove_prefix(space + 1);
    }
}

}  // namespace base

// mp3player-tags: reads songs' tags for the player, in a process of its own, so that no tag can crash,
// hang or bloat the player: whatever TagLib does with a file happens here, and the player ends this
// process when it takes too long (tag_reader.h).
//   mp3player-tags COVER_CACHE_DIR
// Standard input and output are one stream socket to the player: it sends a file's path, this answers
// with its tags (tag_wire.h), one file after another, until the player closes the socket.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QFile>

#include <csignal>
#include <cstdio>
#include <exception>

#include "tag_wire.h"
#include "track_tags.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizers reserve far more address space than any limit
#else
constexpr bool kSanitized = false;
#endif

// No tag needs more than this much memory; TagLib fails an allocation beyond it, and this process ends.
constexpr rlim_t kMostAddressSpace = rlim_t{1} << 30;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mp3player-tags COVER_CACHE_DIR (started by mp3player)\n");
        return 2;
    }
    // Gone with the player, whatever way it ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1) return 0;
    if (!kSanitized) {
        const rlimit most{kMostAddressSpace, kMostAddressSpace};
        ::setrlimit(RLIMIT_AS, &most);
    }
    const QString coverCacheDir = QFile::decodeName(argv[1]);
    try {
        for (;;) {
            const std::optional<QByteArray> path = tags::ReceiveMessage(STDIN_FILENO, tags::kMostPathBytes, -1);
            if (!path || path->isEmpty() || path->contains('\0')) return 0;
            const tags::TrackTags found = tags::ReadTrackTags(*path, coverCacheDir);
            if (!tags::SendMessage(STDOUT_FILENO, tags::EncodeTags(found))) return 0;
        }
    } catch (const std::exception&) {
        // Out of memory inside TagLib, most likely: the player gets no answer, and the file's name stands.
        return 1;
    }
}

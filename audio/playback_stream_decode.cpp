// PlaybackStream: the decoder side. One thread per stream reads and decodes ahead into the ring,
// restarts at each seek, and cleans the rate converters the render side has given back.
#include <algorithm>

#include "playback_stream.h"
#include "stream_constants.h"

namespace audio {

void PlaybackStream::decodeLoop() {
    uint32_t generation = 0;
    int64_t nextFrame = 0;
    bool atEnd = false;
    bool endPending = false;  // the end marker of a failed seek is still to be written
    std::unique_lock lock(wakeMutex_);
    while (!quit_.load(std::memory_order_acquire)) {
        // Noted before looking for work: a request made from here on ends the sleep below.
        const uint32_t noted = decoderWake_.note();
        const uint32_t wanted = generation_.load(std::memory_order_acquire);
        if (wanted != generation) {
            generation = wanted;
            nextFrame = seekFrame_.load(std::memory_order_acquire);
            lock.unlock();
            const bool sought = decoder_->seekFrame(nextFrame);
            lock.lock();
            atEnd = !sought;  // cannot go there: the stream ends at that point
            endPending = !sought;
            continue;
        }
        if (variableBank_.dirty() || std::any_of(fixedBanks_.begin(), fixedBanks_.end(), [](const auto& b) {
                const ConverterBank* bank = b.load(std::memory_order_acquire);
                return bank != nullptr && bank->dirty();
            })) {
            lock.unlock();
            cleanConverters();
            lock.lock();
            continue;
        }
        Block* block = (atEnd && !endPending) ? nullptr : ring_.writable();
        // The last blocks are kept for a seek: it decodes there while the place it leaves plays out.
        if (block != nullptr && ring_.written() - ring_.freed() >= kRingBlocks &&
            ring_.at(ring_.freed()).generation == generation)
            block = nullptr;
        if (block == nullptr) {
            // Nothing to do until the render side frees blocks, gives back a converter or waits
            // for data, or a seek or quitting comes: each of them wakes it. Full or at the end, it
            // sleeps without a time-out.
            lock.unlock();
            decoderWake_.sleep(noted);
            lock.lock();
            continue;
        }
        if (endPending) {
            block->generation = generation;
            block->startFrame = nextFrame;
            block->frames = 0;
            block->endOfStream = true;
            ring_.commit();
            endPending = false;
            wake_.notify_all();
            continue;
        }
        lock.unlock();
        fillBlock(*block, nextFrame, generation);
        nextFrame += block->frames;
        atEnd = block->endOfStream;
        ring_.commit();
        lock.lock();
        wake_.notify_all();
    }
}

void PlaybackStream::cleanConverters() {
    variableBank_.clean();
    for (auto& published : fixedBanks_)
        if (ConverterBank* bank = published.load(std::memory_order_acquire)) bank->clean();
}

void PlaybackStream::fillBlock(Block& block, int64_t startFrame, uint32_t generation) {
    block.generation = generation;
    block.startFrame = startFrame;
    block.endOfStream = false;
    const StereoMix downmix = stereoMix(format_.channels, format_.layout);
    int filled = 0;
    while (filled < kBlockFrames) {
        const int64_t got = decoder_->readFrames(decodeBuffer_.data(), kBlockFrames - filled);
        if (got <= 0) {
            block.endOfStream = true;
            break;
        }
        mixToStereo(downmix, decodeBuffer_.data(), got, block.samples + static_cast<size_t>(filled) * 2);
        filled += static_cast<int>(got);
    }
    block.frames = filled;
}

}  // namespace audio

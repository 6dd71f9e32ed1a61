#include "playback_stream.h"

#include "downmix.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace audio {

namespace {

constexpr uint32_t kRingBlocks = 32;          // about 1.5 s decoded ahead at 44.1 kHz
constexpr int kConvertFrames = 4096;          // output frames converted per step
constexpr size_t kGlideFrames = 1024;         // a speed change glides over about 23 ms
constexpr double kMaxSpeed = 100000.0 / 44100.0;
constexpr double kConverterSlack = 16;         // input frames fed beyond the exact need

float volumeGain(int volume) {
    const double v = std::clamp(volume, 0, 100) / 100.0;
    return static_cast<float>(v * v * v);    // perceptual (cubic) curve; 100 is exactly 1
}

}  // namespace

PlaybackStream::PlaybackStream(std::unique_ptr<Decoder> decoder, int outputRateHz)
    : format_(decoder->format()),
      lengthFrames_(decoder->lengthFrames()),
      outputRateHz_(outputRateHz),
      ring_(kRingBlocks),
      decoder_(std::move(decoder)),
      decodeBuffer_(static_cast<size_t>(kBlockFrames) * static_cast<size_t>(std::max(format_.channels, 1))),
      variable_(RateConverter::Kind::Variable, kMaxSpeed * format_.rateHz / outputRateHz + 1.0),
      converted_(static_cast<size_t>(kConvertFrames) * 2),
      thread_(&PlaybackStream::decodeLoop, this) {}

PlaybackStream::~PlaybackStream() {
    // A long seek of the decoder thread gives up, so the join below never waits on one
    // (interrupt() is the decoder's one call that is safe from another thread).
    decoder_->interrupt();
    {
        std::lock_guard lock(wakeMutex_);
        quit_ = true;
        wake_.notify_all();
    }
    thread_.join();
}

void PlaybackStream::play(bool restart) {
    if (restart) seek(0);
    if (!playing_.load(std::memory_order_acquire)) {
        prepareSteadyConverter();
        snapSettings_.store(true, std::memory_order_release);
    }
    playing_.store(true, std::memory_order_release);
}

void PlaybackStream::prepareSteadyConverter() {
    const double ratio = speed_.load(std::memory_order_acquire) * format_.rateHz / outputRateHz_;
    // steady_ is only ever replaced on this thread, so reading it here needs no lock.
    if (ratio == 1.0 || (steady_ && steady_->ratio() == ratio)) return;
    auto fresh = std::make_unique<RateConverter>(RateConverter::Kind::Fixed, ratio);
    std::unique_ptr<RateConverter> old;
    {
        std::lock_guard lock(converterMutex_);
        if (converter_ == steady_.get()) converter_ = nullptr;
        old = std::move(steady_);
        steady_ = std::move(fresh);
    }
}

void PlaybackStream::stop() { playing_.store(false, std::memory_order_release); }

void PlaybackStream::seek(int64_t frame) {
    frame = std::clamp<int64_t>(frame, 0, lengthFrames_);
    positionFrames_.store(frame, std::memory_order_release);
    seekFrame_.store(frame, std::memory_order_release);
    generation_.fetch_add(1, std::memory_order_acq_rel);
    std::lock_guard lock(wakeMutex_);
    wake_.notify_all();
}

void PlaybackStream::setAttributes(double speed, int volume, int pan) {
    pan = std::clamp(pan, -100, 100);
    const float gain = volumeGain(volume);
    speed_.store(std::clamp(speed, 100.0 / 44100.0, kMaxSpeed), std::memory_order_release);
    targetLeft_.store(pan > 0 ? gain * static_cast<float>(100 - pan) / 100.0f : gain, std::memory_order_release);
    targetRight_.store(pan < 0 ? gain * static_cast<float>(100 + pan) / 100.0f : gain, std::memory_order_release);
}

// ---- decoder thread ----

void PlaybackStream::decodeLoop() {
    uint32_t generation = 0;
    int64_t nextFrame = 0;
    bool atEnd = false;
    std::unique_lock lock(wakeMutex_);
    while (!quit_) {
        const uint32_t wanted = generation_.load(std::memory_order_acquire);
        if (wanted != generation) {
            generation = wanted;
            nextFrame = seekFrame_.load(std::memory_order_acquire);
            lock.unlock();
            const bool sought = decoder_->seekFrame(nextFrame);
            lock.lock();
            atEnd = false;
            if (!sought) {
                // Cannot go there: the stream ends at that point.
                if (Block* block = ring_.writable()) {
                    block->generation = generation;
                    block->startFrame = nextFrame;
                    block->frames = 0;
                    block->endOfStream = true;
                    ring_.commit();
                    atEnd = true;
                }
            }
            continue;
        }
        Block* block = atEnd ? nullptr : ring_.writable();
        if (block == nullptr) {
            // The ring holds about 1.5 s: a look ten times a second keeps it well filled and
            // decodes several blocks at each wake. Seeks, quitting, stale blocks dropped after a
            // seek, a low ring and untimed renders wake it at once.
            wake_.wait_for(lock, std::chrono::milliseconds(100), [this, generation] {
                return quit_ || wakeRequested_.load(std::memory_order_acquire) ||
                       generation_.load(std::memory_order_acquire) != generation;
            });
            wakeRequested_.store(false, std::memory_order_release);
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

// ---- render side ----

const Block* PlaybackStream::currentBlock(bool untimed) {
    for (;;) {
        Block* block = ring_.readable();
        if (block != nullptr) {
            if (block->generation == renderGeneration_) return block;
            if (block->generation == generation_.load(std::memory_order_acquire)) {
                // The first block after a seek.
                renderGeneration_ = block->generation;
                blockOffset_ = 0;
                draining_ = false;
                if (converter_ != nullptr) converter_->reset();
                return block;
            }
            ring_.release();   // decoded for an older seek
            blockOffset_ = 0;
            requestDecode();
            continue;
        }
        if (!untimed) {
            requestDecode();
            return nullptr;   // underrun: the rest of this block is silence
        }
        std::unique_lock lock(wakeMutex_);
        if (quit_) return nullptr;
        wakeRequested_.store(true, std::memory_order_release);
        wake_.notify_all();
        wake_.wait_for(lock, std::chrono::milliseconds(5));
    }
}

// From the real-time side: never waits. When the lock is taken, its holder is the decoder thread
// between two waits, and it sees the request before it waits again.
void PlaybackStream::requestDecode() {
    wakeRequested_.store(true, std::memory_order_release);
    std::unique_lock lock(wakeMutex_, std::try_to_lock);
    if (lock.owns_lock()) wake_.notify_all();
}

void PlaybackStream::wakeDecoder() {
    std::lock_guard lock(wakeMutex_);
    wakeRequested_.store(true, std::memory_order_release);
    wake_.notify_all();
}

void PlaybackStream::mix(const float* in, float* out, int frames) {
    const float targetLeft = targetLeft_.load(std::memory_order_acquire);
    const float targetRight = targetRight_.load(std::memory_order_acquire);
    if (targetLeft != left_ || targetRight != right_) {
        // Ramp over this chunk so that a change does not click.
        const float stepLeft = (targetLeft - left_) / static_cast<float>(frames);
        const float stepRight = (targetRight - right_) / static_cast<float>(frames);
        for (int i = 0; i < frames; ++i) {
            left_ += stepLeft;
            right_ += stepRight;
            out[2 * i] += in[2 * i] * left_;
            out[2 * i + 1] += in[2 * i + 1] * right_;
        }
        left_ = targetLeft;
        right_ = targetRight;
        return;
    }
    for (int i = 0; i < frames; ++i) {
        out[2 * i] += in[2 * i] * left_;
        out[2 * i + 1] += in[2 * i + 1] * right_;
    }
}

// Picks the converter for ratio. At a start the fixed-ratio one is taken when it was made for this
// ratio; while playing, a change of ratio hands over to the variable one, which glides.
void PlaybackStream::chooseConverter(double ratio, bool starting) {
    if (ratio == 1.0 || !variable_.valid()) {
        converter_ = nullptr;
        return;
    }
    if (starting) {
        if (steady_ && steady_->valid() && steady_->ratio() == ratio) {
            converter_ = steady_.get();
        } else {
            converter_ = &variable_;
            variable_.setRatio(ratio, 0);
        }
        converter_->reset();
        return;
    }
    if (converter_ == &variable_) {
        variable_.setRatio(ratio, kGlideFrames);
        return;
    }
    if (converter_ != nullptr && converter_->ratio() == ratio) return;
    // Take over from the fixed converter or from no conversion, gliding from where that stood.
    variable_.setRatio(converter_ != nullptr ? converter_->ratio() : 1.0, 0);
    variable_.reset();
    variable_.setRatio(ratio, kGlideFrames);
    converter_ = &variable_;
}

void PlaybackStream::finish() { playing_.store(false, std::memory_order_release); }

int PlaybackStream::render(float* out, int frames, bool untimed) {
    if (!playing_.load(std::memory_order_acquire)) return 0;
    std::unique_lock converterLock(converterMutex_, std::defer_lock);
    if (untimed)
        converterLock.lock();
    else if (!converterLock.try_lock())
        return 0;   // play() is putting in a converter this very moment

    const double ratio = speed_.load(std::memory_order_acquire) * format_.rateHz / outputRateHz_;
    if (snapSettings_.exchange(false, std::memory_order_acq_rel)) {
        // Starting from silence: the settings hold from the first frame. Ramps and glides are
        // only for changes heard while playing.
        left_ = targetLeft_.load(std::memory_order_acquire);
        right_ = targetRight_.load(std::memory_order_acquire);
        chooseConverter(ratio, true);
    } else {
        chooseConverter(ratio, false);
    }
    const uint32_t wanted = generation_.load(std::memory_order_acquire);
    if (wanted != renderGeneration_) {
        renderGeneration_ = wanted;
        blockOffset_ = 0;
        draining_ = false;
        if (converter_ != nullptr) converter_->reset();
    }

    int done = 0;
    while (done < frames) {
        const size_t room = static_cast<size_t>(std::min(frames - done, kConvertFrames));
        if (draining_) {
            size_t used = 0, made = 0;
            converter_->process(nullptr, 0, used, converted_.data(), room, made);
            if (made == 0) {
                finish();
                break;
            }
            mix(converted_.data(), out + static_cast<size_t>(done) * 2, static_cast<int>(made));
            done += static_cast<int>(made);
            continue;
        }
        const Block* block = currentBlock(untimed);
        if (block == nullptr) break;
        const int available = block->frames - blockOffset_;
        if (available <= 0) {
            if (block->endOfStream) {
                if (converter_ != nullptr) {
                    draining_ = true;
                    continue;
                }
                finish();
                break;
            }
            ring_.release();
            blockOffset_ = 0;
            if (untimed) wakeDecoder();
            continue;
        }
        const float* in = block->samples + static_cast<size_t>(blockOffset_) * 2;
        if (converter_ == nullptr) {
            const int n = std::min(available, frames - done);
            mix(in, out + static_cast<size_t>(done) * 2, n);
            blockOffset_ += n;
            done += n;
        } else {
            // Hand over only about what this output needs: the converter keeps whatever it is
            // given, and the position counts what went in.
            const double wanted = static_cast<double>(room) * converter_->ratio() + kConverterSlack;
            const auto feed = static_cast<size_t>(std::min<double>(available, std::ceil(wanted)));
            size_t used = 0, made = 0;
            converter_->process(in, feed, used, converted_.data(), room, made);
            mix(converted_.data(), out + static_cast<size_t>(done) * 2, static_cast<int>(made));
            blockOffset_ += static_cast<int>(used);
            done += static_cast<int>(made);
            if (used == 0 && made == 0) break;
        }
        if (generation_.load(std::memory_order_acquire) == renderGeneration_) {
            // What is heard lags what went in by what the converter still holds.
            int64_t heard = block->startFrame + blockOffset_;
            if (converter_ != nullptr)
                heard -= std::llround(converter_->delayFrames() * converter_->ratio());
            positionFrames_.store(std::max<int64_t>(heard, 0), std::memory_order_release);
        }
        if (blockOffset_ >= block->frames && !block->endOfStream) {
            ring_.release();
            blockOffset_ = 0;
            if (untimed)
                wakeDecoder();
            else if (ring_.filled() < kRingBlocks / 4)
                requestDecode();
        }
    }
    return done;
}

}  // namespace audio

// PlaybackStream: construction and the control side.
#include "playback_stream.h"

#include "downmix.h"

#include <algorithm>
#include <cmath>

#include "stream_constants.h"

namespace audio {

namespace {

float volumeGain(int volume) {
    const double v = volume / 100.0;
    return static_cast<float>(v * v * v);  // perceptual (cubic) curve; 100 is exactly 1
}

}  // namespace

PlaybackStream::PlaybackStream(std::unique_ptr<Decoder> decoder, int outputRateHz)
    : format_(decoder->format()),
      outputRateHz_(outputRateHz),
      ring_(kRingBlocks + kSeekReserveBlocks),
      variableBank_(RateConverter::Kind::Variable, kMaxSpeed * format_.rateHz / outputRateHz + 1.0),
      lengthFrames_(decoder->lengthFrames()),
      decoder_(std::move(decoder)),
      decodeBuffer_(static_cast<size_t>(kBlockFrames) * static_cast<size_t>(std::max(format_.channels, 1))),
      converted_(static_cast<size_t>(kConvertFrames) * 2),
      thread_(&PlaybackStream::decodeLoop, this) {}

PlaybackStream::~PlaybackStream() {
    // A long seek of the decoder thread gives up, so the join below never waits on one
    // (interrupt() is the decoder's one call that is safe from another thread).
    decoder_->interrupt();
    {
        std::lock_guard lock(wakeMutex_);
        quit_.store(true, std::memory_order_release);
        wake_.notify_all();
    }
    decoderWake_.wake();
    thread_.join();
}

uint64_t PlaybackStream::controlKey() const {
    return (static_cast<uint64_t>(startSerial_.load(std::memory_order_acquire)) << 32) |
           generation_.load(std::memory_order_acquire);
}

bool PlaybackStream::active() const {
    return playing_.load(std::memory_order_acquire) && endedKey_.load(std::memory_order_acquire) != controlKey();
}

bool PlaybackStream::activeAt(int64_t heardOutFrame) const {
    if (!playing_.load(std::memory_order_acquire)) return false;
    if (endedKey_.load(std::memory_order_acquire) != controlKey()) return true;
    // The end was rendered and left a mark where it falls: heard once the output has got there.
    Mark mark;
    return !log_.find(heardOutFrame, mark) || mark.state != static_cast<uint8_t>(State::Ended);
}

bool PlaybackStream::silentAt(int64_t heardOutFrame) const {
    if (playing_.load(std::memory_order_acquire)) return false;
    Mark mark;
    if (!log_.find(heardOutFrame, mark)) return true;
    const auto state = static_cast<State>(mark.state);
    return state == State::Stopped || state == State::Ended;
}

void PlaybackStream::play(bool restart) {
    if (restart) seek(0);
    if (!restart && active()) return;  // already playing
    // A start from silence: the render side takes the settings without a ramp and a clean converter.
    // A fixed-ratio one is made here for the starting speed (cheaper than the variable one).
    const double ratio = speed_.load(std::memory_order_acquire) * format_.rateHz / outputRateHz_;
    const bool known = std::any_of(ownedBanks_.begin(), ownedBanks_.end(),
                                   [ratio](const auto& bank) { return bank->ratio() == ratio; });
    if (ratio != 1.0 && !known && ownedBanks_.size() < kMaxFixedBanks) {
        auto bank = std::make_unique<ConverterBank>(RateConverter::Kind::Fixed, ratio);
        if (bank->valid()) {
            fixedBanks_[ownedBanks_.size()].store(bank.get(), std::memory_order_release);
            ownedBanks_.push_back(std::move(bank));
        }
    }
    startSerial_.fetch_add(1, std::memory_order_acq_rel);
    playing_.store(true, std::memory_order_release);
}

void PlaybackStream::stop() { playing_.store(false, std::memory_order_release); }

void PlaybackStream::seek(int64_t frame) {
    frame = std::clamp<int64_t>(frame, 0, lengthFrames());
    seekFrame_.store(frame, std::memory_order_release);
    generation_.fetch_add(1, std::memory_order_acq_rel);
    decoderWake_.wake();
}

void PlaybackStream::setAttributes(double speed, int volume, int pan) {
    const float gain = volumeGain(volume);
    speed_.store(speed, std::memory_order_release);
    targetLeft_.store(pan > 0 ? gain * static_cast<float>(100 - pan) / 100.0f : gain, std::memory_order_release);
    targetRight_.store(pan < 0 ? gain * static_cast<float>(100 + pan) / 100.0f : gain, std::memory_order_release);
}

int64_t PlaybackStream::positionAt(int64_t heardOutFrame) const {
    const uint32_t generation = generation_.load(std::memory_order_acquire);
    Mark mark;
    if (!log_.find(heardOutFrame, mark) || mark.generation != generation)
        return seekFrame_.load(std::memory_order_acquire);  // nothing of this seek heard yet
    const double source = mark.sourceFrame + static_cast<double>(heardOutFrame - mark.outFrame) * mark.ratio;
    return std::clamp<int64_t>(std::llround(std::floor(source)), 0, lengthFrames());
}

}  // namespace audio

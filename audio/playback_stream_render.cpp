// PlaybackStream: the render side. Runs on the output's thread (or the caller's, untimed): never
// allocates, never waits for a lock the other sides hold for long, never touches a file, never
// designs a filter. Clean rate converters come ready from banks; used ones go back to be cleaned.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "playback_stream.h"
#include "stream_constants.h"

namespace audio {

double PlaybackStream::ratioWanted() const {
    return speed_.load(std::memory_order_acquire) * format_.rateHz / outputRateHz_;
}

// The file frame of the next frame this stream mixes. Through a converter it is counted from the
// converter's own output (libsoxr's reported delay is not exact for variable-rate converters), less
// what priming is still to throw away.
double PlaybackStream::heardSource() const {
    // With no converter, or one about to be replaced (after a seek, a stop, a rewind: the cursor was
    // put where the next frame comes from), the cursor tells.
    if (converter_ == nullptr || needFresh_) return static_cast<double>(consumedSource_) + locatedFraction_;
    return std::max(convSource_ + static_cast<double>(discardFrames_) * curRatio_, 0.0);
}

// The converter made frames more: the file position of its output moves on at its ratio, which
// glides linearly over a change (as libsoxr slews it).
void PlaybackStream::advanceConverterSource(size_t frames) {
    for (; frames > 0 && glideLeft_ > 0; --frames, --glideLeft_) {
        convSource_ += curRatio_;
        curRatio_ += glideStep_;
    }
    if (glideLeft_ == 0) curRatio_ = converter_->ratio();
    convSource_ += static_cast<double>(frames) * curRatio_;
}

void PlaybackStream::mark(bool standing) {
    const bool moving = !standing && (state_ == State::Playing || state_ == State::Draining) && generationStarted_;
    if (!moving && stoppedMarked_) return;  // the position stands: the last mark says so already
    stoppedMarked_ = !moving;
    Mark m;
    m.outFrame = outFrame_;
    m.sourceFrame = heardSource();
    m.ratio = moving ? (converter_ != nullptr ? curRatio_ : 1.0) : 0.0;
    m.generation = renderGeneration_;
    m.state = static_cast<uint8_t>(state_);
    m.left = left_;
    m.right = right_;
    m.fromLeft = rampFromLeft_;
    m.fromRight = rampFromRight_;
    m.toLeft = rampToLeft_;
    m.toRight = rampToRight_;
    m.rampLeft = rampLeft_;
    m.fadeStep = static_cast<int16_t>(fadeStep_);
    m.fadeDir = static_cast<int8_t>(fadeDir_);
    log_.push(m);
}

uint64_t PlaybackStream::renderKey() const { return (static_cast<uint64_t>(renderSerial_) << 32) | renderGeneration_; }

void PlaybackStream::end() {
    state_ = State::Ended;
    endedKey_.store(renderKey(), std::memory_order_release);
    stoppedMarked_ = false;
    mark();
}

// Takes in what the control side asked for since the last call. A jump away from what sounds now
// (a stop, a seek, a start again) waits until that has faded out.
void PlaybackStream::followControl() {
    const uint32_t generation = generation_.load(std::memory_order_acquire);
    const uint32_t serial = startSerial_.load(std::memory_order_acquire);
    const bool playing = playing_.load(std::memory_order_acquire);
    const bool jump = generation != renderGeneration_ || serial != renderSerial_ || !playing;
    if (jump && sounding()) {
        fadeDir_ = -1;
        return;
    }
    if (!jump && fadeDir_ < 0) fadeDir_ = 1;  // nothing to fade out for any more: back up
    bool fromSilence = false;
    if (generation != renderGeneration_) {
        renderGeneration_ = generation;
        restartGeneration();
        fromSilence = true;
    }
    if (serial != renderSerial_) {
        // A start from silence: the settings hold from the first frame, with a clean converter, from
        // the frame that was heard last (what a converter held then was never heard).
        renderSerial_ = serial;
        left_ = rampToLeft_ = targetLeft_.load(std::memory_order_acquire);
        right_ = rampToRight_ = targetRight_.load(std::memory_order_acquire);
        rampLeft_ = 0;
        if (converter_ != nullptr && generationStarted_ && state_ != State::Ended) locate(heardSource());
        state_ = State::Stopped;  // made Playing just below; from the end, it ends again at once
        needFresh_ = true;
    }
    if (!playing && (state_ == State::Playing || state_ == State::Draining)) {
        state_ = State::Stopped;
        // What the converter held was not heard: a resume starts again from what was.
        if (converter_ != nullptr && generationStarted_) locate(heardSource());
        needFresh_ = true;
    } else if (playing && state_ == State::Stopped) {
        state_ = State::Playing;
        fromSilence = true;
    }
    if (fromSilence && state_ == State::Playing) beginFadeIn();
}

// Playing, with something heard of it: a jump from here fades out first.
bool PlaybackStream::sounding() const {
    return (state_ == State::Playing || state_ == State::Draining) && generationStarted_ && fadeStep_ > 0;
}

// Playing starts from silence: from the file's own start as it is, from anywhere else faded in.
void PlaybackStream::beginFadeIn() {
    const bool atFileStart = (generationStarted_ ? consumedSource_ : seekFrame_.load(std::memory_order_acquire)) == 0 &&
                             locatedFraction_ == 0;
    fadeStep_ = atFileStart ? kFadeFrames : 0;
    fadeDir_ = atFileStart ? 0 : 1;
}

// Starts renderGeneration_ from its first block (the seek's target).
void PlaybackStream::restartGeneration() {
    generationStarted_ = false;
    consumedSource_ = seekFrame_.load(std::memory_order_acquire);
    locatedFraction_ = 0;
    blockOffset_ = 0;
    // Blocks of older seeks are never played again: hand them all back, so the decoder has the whole
    // ring for the new place.
    const uint32_t written = ring_.written();
    uint32_t seq = ring_.freed();
    while (seq != written && ring_.at(seq).generation != renderGeneration_) ++seq;
    ring_.rewindTo(seq);
    ring_.freeUpTo(seq);
    requestDecodeNoWait();
    if (state_ == State::Draining || state_ == State::Ended) state_ = State::Playing;
    needFresh_ = true;
    stoppedMarked_ = false;
}

// Puts the read cursor on sourceFrame among the blocks still kept; false when it is not there. Just
// after a block's last frame is a place too: where the next block, decoded or not yet, starts (a
// render that ran out of decoded frames stopped there).
bool PlaybackStream::locate(double sourceFrame) {
    const auto frame = static_cast<int64_t>(std::floor(sourceFrame));
    for (uint32_t seq = ring_.freed(); seq != ring_.written(); ++seq) {
        const Block& block = ring_.at(seq);
        if (block.generation != renderGeneration_) continue;
        const bool inside = frame >= block.startFrame && frame <= block.startFrame + block.frames;
        const bool atEnd = block.endOfStream && frame >= block.startFrame + block.frames;
        if (!inside && !atEnd) continue;
        ring_.rewindTo(seq);
        blockOffset_ = static_cast<int>(std::min<int64_t>(frame - block.startFrame, block.frames));
        consumedSource_ = block.startFrame + blockOffset_;
        locatedFraction_ = sourceFrame - static_cast<double>(frame);
        generationStarted_ = true;
        return true;
    }
    return false;
}

// Hands back the blocks that are heard already and will not be needed again.
void PlaybackStream::freeHeard(int64_t heardOutFrame) {
    double heard = -1;
    Mark m;
    if (log_.find(heardOutFrame, m) && m.generation == renderGeneration_)
        heard = m.sourceFrame + static_cast<double>(heardOutFrame - m.outFrame) * m.ratio;
    uint32_t seq = ring_.freed();
    for (; seq != ring_.read(); ++seq) {
        const Block& block = ring_.at(seq);
        const bool stale = block.generation != renderGeneration_;
        // Kept a little longer than heard: a converter started again is primed with what came before.
        if (!stale && static_cast<double>(block.startFrame + block.frames + kPrerollFrames) + 1.0 > heard) break;
    }
    if (seq != ring_.freed()) {
        ring_.freeUpTo(seq);
        requestDecodeNoWait();
    }
}

Block* PlaybackStream::currentBlock(bool untimed) {
    for (;;) {
        Block* block = ring_.readable();
        if (block != nullptr) {
            if (block->generation == renderGeneration_) {
                if (!generationStarted_) {
                    generationStarted_ = true;
                    blockOffset_ = 0;
                    consumedSource_ = block->startFrame;
                    locatedFraction_ = 0;
                }
                return block;
            }
            if (static_cast<int32_t>(block->generation - renderGeneration_) > 0) {
                // The decoder has gone on to a seek's place: nothing more of this one will come. What
                // was fading out of it ends here, and the seek's blocks wait for it.
                if (fadeDir_ < 0) fadeStep_ = 0;
                return nullptr;
            }
            ring_.advance();  // decoded for an older seek
            blockOffset_ = 0;
            continue;
        }
        if (!untimed) {
            requestDecodeNoWait();
            return nullptr;  // underrun
        }
        // Untimed: nothing is heard later than it is rendered, so what was read can go at once.
        // (Two blocks are kept behind the cursor to prime a converter started again.)
        ring_.freeUpTo(ring_.read() > 2 ? ring_.read() - 2 : 0);
        std::unique_lock lock(wakeMutex_);
        if (quit_.load(std::memory_order_acquire)) return nullptr;
        requestDecodeNoWait();
        wake_.wait_for(lock, std::chrono::milliseconds(5));
    }
}

// Swaps in a clean converter for the speed wanted now (none at natural speed and matching rates).
bool PlaybackStream::takeFreshConverter() {
    const double ratio = ratioWanted();
    RateConverter* fresh = nullptr;
    ConverterBank* bank = nullptr;
    if (ratio != 1.0 && variableBank_.valid()) {
        for (auto& published : fixedBanks_) {
            ConverterBank* fixed = published.load(std::memory_order_acquire);
            if (fixed != nullptr && fixed->ratio() == ratio && (fresh = fixed->take()) != nullptr) {
                bank = fixed;
                break;
            }
        }
        if (fresh == nullptr && (fresh = variableBank_.take()) != nullptr) {
            bank = &variableBank_;
            fresh->setRatio(ratio, 0);
        }
        if (fresh == nullptr) {
            requestDecodeNoWait();  // the decoder thread cleans one
            return false;
        }
    }
    if (converter_ != nullptr) {
        converterBank_->giveBack(converter_);
        requestDecodeNoWait();
    }
    converter_ = fresh;
    converterBank_ = bank;
    needFresh_ = false;
    discardFrames_ = 0;
    if (converter_ != nullptr) {
        const int64_t feedFrom = generationStarted_ ? primeConverter() : consumedSource_;
        convSource_ = static_cast<double>(feedFrom);
        curRatio_ = converter_->ratio();
        glideLeft_ = 0;
    }
    return true;
}

// A clean converter starts from silence, which would click: it is fed the frames before the read
// cursor too (when they are still kept), and what it makes of them is thrown away.
int64_t PlaybackStream::primeConverter() {
    const int64_t target = consumedSource_;
    const double exact = static_cast<double>(target) + locatedFraction_;  // between two file frames
    int64_t earliest = target;
    for (uint32_t seq = ring_.freed(); seq != ring_.written(); ++seq) {
        const Block& block = ring_.at(seq);
        if (block.generation == renderGeneration_) {
            earliest = block.startFrame;
            break;
        }
    }
    const int64_t preroll = std::min<int64_t>(kPrerollFrames, target - earliest);
    if (preroll <= 0 || !locate(static_cast<double>(target - preroll))) return target;
    discardFrames_ = std::llround((exact - static_cast<double>(target - preroll)) / converter_->ratio());
    return target - preroll;
}

// A speed change while playing: the variable converter glides to it; anything else hands over to a
// converter for the new speed from the frame being heard, primed so that nothing is lost or clicks.
void PlaybackStream::followSpeed() {
    const double ratio = ratioWanted();
    const double now = converter_ != nullptr ? converter_->ratio() : 1.0;
    if (ratio == now) return;
    if (converter_ != nullptr && converter_->kind() == RateConverter::Kind::Variable) {
        converter_->setRatio(ratio, kGlideFrames);
        glideStep_ = (converter_->ratio() - curRatio_) / static_cast<double>(kGlideFrames);
        glideLeft_ = kGlideFrames;
        return;
    }
    if (generationStarted_) locate(heardSource());
    needFresh_ = true;
}

// How many of the made frames, at their front, are priming and not to be heard.
size_t PlaybackStream::takeDiscard(size_t made) {
    const auto skip = static_cast<size_t>(std::min<int64_t>(discardFrames_, static_cast<int64_t>(made)));
    discardFrames_ -= static_cast<int64_t>(skip);
    return skip;
}

// A volume or balance asked for since: a ramp to it starts here. Called just before the mark of
// what is mixed next, so that the mark holds the ramp from its first frame.
void PlaybackStream::followGains() {
    const float toLeft = targetLeft_.load(std::memory_order_acquire);
    const float toRight = targetRight_.load(std::memory_order_acquire);
    if (toLeft != rampToLeft_ || toRight != rampToRight_) {
        rampFromLeft_ = left_;
        rampFromRight_ = right_;
        rampToLeft_ = toLeft;
        rampToRight_ = toRight;
        rampLeft_ = kRampFrames;
    }
}

// The gains where the ramp stands with rampLeft_ frames to go: computed from its ends, so that a
// render taken back and made again from any frame of it gives the very same gains.
void PlaybackStream::rampGains() {
    if (rampLeft_ <= 0) {
        left_ = rampToLeft_;
        right_ = rampToRight_;
        return;
    }
    const float done = static_cast<float>(kRampFrames - rampLeft_) / static_cast<float>(kRampFrames);
    left_ = rampFromLeft_ + (rampToLeft_ - rampFromLeft_) * done;
    right_ = rampFromRight_ + (rampToRight_ - rampFromRight_) * done;
}

void PlaybackStream::mix(const float* in, float* out, int frames) {
    int i = 0;
    for (; i < frames && (rampLeft_ > 0 || fadeDir_ != 0); ++i) {
        // A change ramps over a fixed time, across calls, so that it does not click.
        if (rampLeft_ > 0) {
            --rampLeft_;
            rampGains();
        }
        const float fade = fadeGain(fadeStep_);
        if (fadeDir_ != 0) {
            fadeStep_ = std::clamp(fadeStep_ + fadeDir_, 0, kFadeFrames);
            if (fadeDir_ > 0 && fadeStep_ == kFadeFrames) fadeDir_ = 0;
        }
        out[2 * i] += in[2 * i] * left_ * fade;
        out[2 * i + 1] += in[2 * i + 1] * right_ * fade;
    }
    const float left = left_ * fadeGain(fadeStep_), right = right_ * fadeGain(fadeStep_);
    for (; i < frames; ++i) {
        out[2 * i] += in[2 * i] * left;
        out[2 * i + 1] += in[2 * i + 1] * right;
    }
}

bool PlaybackStream::readyToRender(int frames) {
    followControl();
    if (state_ != State::Playing) return true;
    // A seek still fading out what plays: what counts is what is decoded at the new place.
    const uint32_t wanted = generation_.load(std::memory_order_acquire);
    double needed = frames * ratioWanted() + kConverterSlack;
    double have = 0;
    uint32_t seq = ring_.read();
    if (wanted == renderGeneration_) {
        if (currentBlock(false) == nullptr) return false;
        needed += blockOffset_;
        seq = ring_.read();
    }
    // Enough decoded ahead for frames at the speed wanted now (or the end is there).
    for (; seq != ring_.written() && have < needed; ++seq) {
        const Block& block = ring_.at(seq);
        if (block.generation != wanted) continue;
        if (block.endOfStream) return true;
        have += block.frames;
    }
    if (have < needed) requestDecodeNoWait();
    return have >= needed;
}

int PlaybackStream::render(float* out, int frames, int64_t outFrame, int64_t heardOutFrame, bool untimed) {
    outFrame_ = outFrame;
    followControl();
    freeHeard(heardOutFrame);

    int done = 0;
    while (done < frames) {
        if (fadeDir_ < 0 && (fadeStep_ == 0 || state_ == State::Ended)) {
            // Faded out, or the file ended before it had: now the stop, seek or start again that
            // waited for it. What faded out of a place left behind cannot be rendered again.
            fadeDir_ = 0;
            if (generation_.load(std::memory_order_acquire) != renderGeneration_) rewindFloor_ = outFrame_;
            followControl();
        }
        if (state_ != State::Playing && state_ != State::Draining) break;
        // A fade out ends on a call's boundary, so what waited for it starts there.
        const int most = fadeDir_ < 0 ? std::min(kConvertFrames, fadeStep_) : kConvertFrames;
        const size_t room = static_cast<size_t>(std::min(frames - done, most));
        float* to = out + static_cast<size_t>(done) * 2;
        if (state_ == State::Draining) {
            followGains();
            mark();
            size_t used = 0, made = 0;
            converter_->process(nullptr, 0, used, converted_.data(), room, made);
            advanceConverterSource(made);
            if (made == 0) {
                end();
                continue;
            }
            const size_t skip = takeDiscard(made);
            mix(converted_.data() + skip * 2, to, static_cast<int>(made - skip));
            done += static_cast<int>(made - skip);
            outFrame_ += static_cast<int64_t>(made - skip);
            continue;
        }
        if (!needFresh_) followSpeed();  // may move the read cursor back
        Block* block = currentBlock(untimed);
        if (block == nullptr) {
            if (fadeDir_ < 0 && fadeStep_ == 0) continue;  // cut short: the jump that waited for it
            break;
        }
        if (needFresh_) {
            if (!takeFreshConverter()) {
                if (!untimed) break;
                cleanConverters();  // untimed: this thread may do the cleaning itself
            }
            continue;  // priming may have moved the read cursor
        }
        const int available = block->frames - blockOffset_;
        if (available <= 0) {
            if (block->endOfStream) {
                if (converter_ != nullptr) {
                    state_ = State::Draining;
                    continue;
                }
                end();
                continue;
            }
            ring_.advance();
            blockOffset_ = 0;
            if (untimed || ring_.unread() < kRingBlocks / 4) requestDecodeNoWait();
            continue;
        }
        followGains();
        mark();  // from here on, file frames advance at the converter's ratio
        const float* in = block->samples + static_cast<size_t>(blockOffset_) * 2;
        int made = 0;
        if (converter_ == nullptr) {
            made = std::min(available, static_cast<int>(room));
            mix(in, to, made);
            blockOffset_ += made;
        } else {
            // Hand over only about what this output needs: the converter keeps whatever it is given.
            const double wanted = static_cast<double>(room) * converter_->ratio() + kConverterSlack;
            const auto feed = static_cast<size_t>(std::min<double>(available, std::ceil(wanted)));
            size_t used = 0, produced = 0;
            converter_->process(in, feed, used, converted_.data(), room, produced);
            advanceConverterSource(produced);
            const size_t skip = takeDiscard(produced);
            made = static_cast<int>(produced - skip);
            mix(converted_.data() + skip * 2, to, made);
            blockOffset_ += static_cast<int>(used);
            if (used == 0 && produced == 0) break;
        }
        consumedSource_ = block->startFrame + blockOffset_;
        locatedFraction_ = 0;
        done += made;
        outFrame_ += made;
    }
    // The rest of this call is silence for this stream (stopped, ended or waiting for the decoder).
    if (done < frames) {
        // Waiting for the decoder, the position stands but the stream still plays: a rewind to here
        // goes on as if the wait had never been, with no new fade in.
        const bool waiting = state_ == State::Playing;
        if (waiting) stoppedMarked_ = false;
        mark(waiting);
    }
    outFrame_ = outFrame + frames;
    return done;
}

void PlaybackStream::rewind(int64_t outFrame) {
    if (outFrame >= outFrame_) return;
    Mark m;
    const bool found = log_.find(outFrame, m);
    log_.dropAfter(outFrame);
    outFrame_ = outFrame;
    stoppedMarked_ = false;
    if (!found || m.generation != renderGeneration_) {
        // Nothing of this seek was rendered before outFrame: start it over.
        restartGeneration();
        state_ = playing_.load(std::memory_order_acquire) ? State::Playing : State::Stopped;
        fadeStep_ = 0;
        fadeDir_ = 0;
        if (state_ == State::Playing) beginFadeIn();
        return;
    }
    const double source = m.sourceFrame + static_cast<double>(outFrame - m.outFrame) * m.ratio;
    // The gains as they stood at outFrame: a ramp under way at the mark has gone on since.
    left_ = m.left;
    right_ = m.right;
    if (m.rampLeft > 0) {
        rampFromLeft_ = m.fromLeft;
        rampFromRight_ = m.fromRight;
        rampToLeft_ = m.toLeft;
        rampToRight_ = m.toRight;
        rampLeft_ = static_cast<int>(std::max<int64_t>(m.rampLeft - (outFrame - m.outFrame), 0));
        rampGains();
    } else {
        rampLeft_ = 0;
        rampToLeft_ = left_;
        rampToRight_ = right_;
    }
    // The fade as it stood there, and the state: the next render takes what was asked since from
    // there, as it would have then (fading out what sounded, fading in what starts).
    fadeStep_ = static_cast<int>(std::clamp<int64_t>(m.fadeStep + m.fadeDir * (outFrame - m.outFrame), 0, kFadeFrames));
    fadeDir_ = m.fadeDir > 0 && fadeStep_ == kFadeFrames ? 0 : m.fadeDir;
    const auto was = static_cast<State>(m.state);
    if (was == State::Ended && endedKey_.load(std::memory_order_relaxed) == renderKey()) {
        state_ = State::Ended;  // the end was reached before outFrame, and nothing restarted it
        return;
    }
    // Back before the end (if it was reached): the stream goes on from there as it is asked to now.
    endedKey_.store(~uint64_t{0}, std::memory_order_release);
    // A mark left by an underrun says Stopped too (the position stood), but nothing faded out there:
    // playing goes on from it as it was.
    const bool sounded = was == State::Playing || was == State::Draining || fadeStep_ > 0;
    state_ = sounded ? State::Playing : State::Stopped;
    needFresh_ = true;
    if (!locate(source)) {
        restartGeneration();
        if (state_ == State::Playing) beginFadeIn();
    }
}

}  // namespace audio

#include "sdl_output.h"

#include <fcntl.h>
#include <unistd.h>

namespace audio {

namespace {

// About 93 ms at 44.1 kHz: a busy machine does not starve it. Changes are heard after what the device
// holds (this output cannot take frames back).
constexpr Uint16 kDeviceFrames = 4096;

// Keeps the terminal free of what the sound libraries print while they look for a device (ALSA
// writes a line for each device it cannot open); the reason for a failure comes from SDL itself.
class QuietStderr {
public:
    QuietStderr() : saved_(dup(STDERR_FILENO)) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_;
};

}  // namespace

SdlOutput::~SdlOutput() { close(); }

bool SdlOutput::open(int rateHz, RenderSource& source, std::string& error) {
    close();
    sdl_ = loadSdl(error);
    if (sdl_ == nullptr) return false;
    QuietStderr quiet;
    // The program handles its own signals: SDL must not take SIGINT and SIGTERM.
    sdl_->setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (sdl_->initSubSystem(SDL_INIT_AUDIO) != 0) {
        error = sdl_->getError();
        return false;
    }
    sdlInitialised_ = true;
    source_ = &source;
    SDL_AudioSpec want{};
    want.freq = rateHz;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = kDeviceFrames;
    want.callback = &SdlOutput::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ = sdl_->openAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        error = sdl_->getError();
        close();
        return false;
    }
    deviceFrames_ = have.samples;
    return true;
}

void SdlOutput::start() {
    if (device_ != 0) sdl_->pauseAudioDevice(device_, 0);
}

void SdlOutput::close() {
    if (device_ != 0) {
        sdl_->closeAudioDevice(device_);
        device_ = 0;
    }
    if (sdlInitialised_) {
        sdl_->quitSubSystem(SDL_INIT_AUDIO);
        sdlInitialised_ = false;
    }
    source_ = nullptr;
}

int64_t SdlOutput::heardFrame() const {
    if (source_ == nullptr) return 0;
    // About half a device buffer is still to be played, on average.
    const int64_t rendered = source_->renderedFrames();
    return rendered > deviceFrames_ / 2 ? rendered - deviceFrames_ / 2 : 0;
}

void SdlOutput::callback(void* self, Uint8* stream, int bytes) {
    auto* output = static_cast<SdlOutput*>(self);
    const int frames = bytes / static_cast<int>(2 * sizeof(float));
    output->source_->render(reinterpret_cast<float*>(stream), frames, output->heardFrame());
}

}  // namespace audio

// SPDX-License-Identifier: GPL-3.0-or-later
#include "synth/audio_drivers.h"

#include "synth/log_capture.h"
#include "synth/realtime_kit.h"
#include "synth/realtime_scheduling.h"
#include "tuning/program.h"

#include <algorithm>
#include <cstdio>

namespace synth {

namespace {

std::atomic<RenderObserver> g_renderObserver{nullptr};

// The audio output's render callback.
int Render(void* data, int len, int nfx, float* fx[], int nout, float* out[]) {
    auto* instance = static_cast<Instance*>(data);
    for (int i = 0; i < nout; ++i)  // the synthesizer adds to what is there
        if (out != nullptr && out[i] != nullptr)
            std::fill_n(out[i], len, 0.0f);
    for (int i = 0; i < nfx; ++i)
        if (fx != nullptr && fx[i] != nullptr)
            std::fill_n(fx[i], len, 0.0f);
    const int result = fluid_synth_process(instance->synth, len, nfx, fx, nout, out);
    instance->framesRendered.fetch_add(static_cast<unsigned long long>(len),
                                       std::memory_order_relaxed);
    if (const RenderObserver observer = g_renderObserver.load(std::memory_order_acquire))
        if (out != nullptr)
            observer(out, nout, len);
    return result;
}

}  // namespace

void SetRenderObserver(RenderObserver observer) {
    g_renderObserver.store(observer, std::memory_order_release);
}

namespace {

class FluidOutput final : public AudioOutput {
public:
    explicit FluidOutput(fluid_audio_driver_t* driver) : driver_(driver) {}
    ~FluidOutput() override { delete_fluid_audio_driver(driver_); }

private:
    fluid_audio_driver_t* driver_;
};

PulseOutputOptions PulseOptions(const SynthConfig& config, Instance& instance) {
    // The stream runs at the synthesizer's rate; the server converts.
    PulseOutputOptions options;
    options.server = config.pulseServer;
    options.rate = instance.renderRate;
    options.periodFrames = config.realtimeBuffering.pulsePeriodSize;
    options.normalPeriodFrames = config.normalBuffering.pulsePeriodSize;
    options.adjustLatency = config.pulseAdjustLatency;
    options.queueFrames = config.pulseQueueFrames;
    options.connection = &instance.pulseConnection;
    // Without the right to raise itself, the loop thread may still be
    // raised by the system's service; else the longer period is used.
    options.raiseLoopThread = [&config](long tid) { return AskRealtimeKit(config, tid, config.realtimePriority); };
    return options;
}

}  // namespace

void ConnectAudioServer(const SynthConfig& config, Instance& instance) {
    if (config.audioDrivers.empty() || config.audioDrivers.front() != "pulseaudio" || instance.pulseConnection)
        return;
    LogCapture quiet;
    ScopedRealtime priority(config.realtimePriority);  // for the loop thread to inherit, as in OpenDriver
    std::string ignored;  // OpenDriver connects again and reports why
    ConnectPulse(PulseOptions(config, instance), &ignored);
}

std::unique_ptr<AudioOutput> OpenDriver(const SynthConfig& config, const std::string& driver,
                                        Instance& instance, std::string* reason,
                                        double* deviceRate) {
    *deviceRate = 0;
    if (driver == "file") {  // writes a file in the working folder: never an audio output
        *reason = "not an audio output";
        return nullptr;
    }
    LogCapture capture;
    // The helper threads the audio library starts inherit the opening
    // thread's scheduling. For PulseAudio that is the client library's main
    // loop thread, which renders and carries every buffer to the server:
    // left at normal priority it is what drops out first on a busy machine.
    ScopedRealtime priority(config.realtimePriority);
    const SynthConfig::Buffering& buffering =
        priority.Raised() || SchedulingOf().passedOn ? config.realtimeBuffering : config.normalBuffering;
    if (driver == "pulseaudio") {
        auto output = OpenPulseOutput(PulseOptions(config, instance), Render, &instance, reason);
        if (output == nullptr && !capture.Reason().empty())
            *reason += " (" + capture.Reason() + ")";
        return output;
    }
    fluid_settings_t* s = instance.settings;
    if (fluid_settings_setstr(s, "audio.driver", driver.c_str()) != FLUID_OK) {
        *reason = "not available in this FluidSynth";
        return nullptr;
    }
    fluid_settings_setint(s, "audio.realtime-prio", std::clamp(config.realtimePriority, 0, 99));
    if (driver == "alsa") {
        fluid_settings_setint(s, "audio.period-size", buffering.alsaPeriodSize);
        fluid_settings_setint(s, "audio.periods", buffering.alsaPeriods);
        fluid_settings_setstr(s, "audio.alsa.device",
                              config.alsaDevice.empty() ? "default" : config.alsaDevice.c_str());
    } else if (driver == "jack") {  // the server decides the buffering
        fluid_settings_setint(s, "audio.jack.autoconnect", 1);  // else nothing is heard
        fluid_settings_setstr(s, "audio.jack.id", tuning::kProgramName);
    }
    fluid_audio_driver_t* fluidOutput = new_fluid_audio_driver2(s, Render, &instance);
    std::unique_ptr<AudioOutput> output;
    if (fluidOutput != nullptr)
        output = std::make_unique<FluidOutput>(fluidOutput);

    // How FluidSynth 2.3 treats synth.sample-rate: ALSA asks the device for
    // it and only warns when it gets another rate. JACK changes the
    // synthesizer to the server's rate itself.
    for (const auto& m : capture.Messages()) {
        unsigned requested = 0, got = 0;
        unsigned long synthRate = 0, serverRate = 0;
        if (std::sscanf(m.text.c_str(), "Requested sample rate of %u, got %u instead", &requested,
                        &got) == 2 && got > 0)
            *deviceRate = got;
        else if (std::sscanf(m.text.c_str(),
                             "Jack sample rate mismatch, adjusting. (synth.sample-rate=%lu, "
                             "jackd=%lu)",
                             &synthRate, &serverRate) == 2 && serverRate > 0)
            instance.renderRate = static_cast<double>(serverRate);
    }
    if (output == nullptr) {
        *reason = capture.Reason();
        if (reason->empty())
            *reason = "could not be opened";
    }
    return output;
}

}  // namespace synth

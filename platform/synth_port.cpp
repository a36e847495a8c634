// The MIDI Mapper's synthesizer.
//
// Threads: ShortMessage (the GUI thread) only talks to the synthesizer, which
// is thread-safe, under a mutex that nothing holds for long. Opening and
// closing the audio output, which can take tens of milliseconds, happens in
// Open/Close and otherwise on a keeper thread: it closes the output once no
// voice has sounded for a while (a silent synthesizer still renders every
// period) and opens it again when a note-on arrives. The note itself goes to
// the synthesizer at once; the synthesizer does not advance while no output
// pulls audio from it, so the note starts with its attack when the output is
// back.
#include "platform/synth_port.h"

#include "platform/synth_engine.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace platform {

namespace {

void ReportLine(const std::string& text) {
    std::string line = "Strumlight: " + text;
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace

struct SynthesizerPort::Impl {
    explicit Impl(SynthConfig c) : config(std::move(c)) {}

    using Clock = std::chrono::steady_clock;

    const SynthConfig config;
    std::mutex api;  // serializes Open and Close

    mutable std::mutex m;  // guards everything below
    std::condition_variable wake;            // to the keeper
    mutable std::condition_variable changed;  // the output opened or closed
    // Written under `m` by whichever thread owns the output: Open and Close
    // while the keeper is not running, the keeper otherwise.
    std::unique_ptr<synth::Instance> instance;
    fluid_audio_driver_t* driver = nullptr;
    std::string driverName;
    synth::ChannelState channels;
    bool open = false;
    bool quit = false;
    bool noteOnPending = false;
    int audioOpens = 0;
    std::thread keeper;

    // Tries the drivers (the one that worked last first). Call with no output
    // open and without `m`.
    fluid_audio_driver_t* OpenOutput(std::string* name, std::string* failure);
    bool Rebuild(double rate, std::string* error);
    void Keep();
    void StopKeeper();
    void Release();
};

bool SynthesizerPort::Impl::Rebuild(double rate, std::string* error) {
    auto fresh = synth::CreateInstance(config, rate, error);
    if (!fresh)
        return false;
    std::unique_ptr<synth::Instance> old;
    {
        std::lock_guard<std::mutex> lock(m);
        channels.ReplayInto(fresh->synth);
        old = std::move(instance);
        instance = std::move(fresh);
    }
    return true;  // `old` is released here, outside the lock
}

fluid_audio_driver_t* SynthesizerPort::Impl::OpenOutput(std::string* name, std::string* failure) {
    std::vector<std::string> order;
    if (!driverName.empty())
        order.push_back(driverName);
    for (const auto& d : config.audioDrivers)
        if (std::find(order.begin(), order.end(), d) == order.end())
            order.push_back(d);

    std::string reasons;
    for (const auto& d : order) {
        std::string reason;
        // Only a JACK server changes the synthesizer's rate; any other output
        // takes the rate from the settings, so bring the two back together.
        if (instance->renderRate != instance->builtRate &&
            !Rebuild(config.sampleRate, &reason)) {
            reasons += (reasons.empty() ? "" : "; ") + d + ": " + reason;
            continue;
        }
        double deviceRate = 0;
        fluid_audio_driver_t* output = synth::OpenDriver(config, d, *instance, &reason, &deviceRate);
        if (output != nullptr && deviceRate > 0 && deviceRate != instance->renderRate) {
            // The device runs at another rate: every note would be off pitch.
            // Make the synthesizer at the device's rate and open again.
            delete_fluid_audio_driver(output);
            output = nullptr;
            if (Rebuild(deviceRate, &reason)) {
                double again = 0;
                output = synth::OpenDriver(config, d, *instance, &reason, &again);
                if (output != nullptr && again > 0 && again != instance->renderRate) {
                    delete_fluid_audio_driver(output);
                    output = nullptr;
                    reason = "the device will not run at the synthesizer's rate";
                }
            }
        }
        if (output != nullptr) {
            *name = d;
            return output;
        }
        reasons += (reasons.empty() ? "" : "; ") + d + ": " + reason;
    }
    *failure = order.empty() ? "no audio driver configured" : reasons;
    return nullptr;
}

void SynthesizerPort::Impl::Keep() {
    // A note-on that finds the output closed waits for this thread to open
    // it: do not queue behind every busy process on the machine.
    synth::ScopedRealtime priority(config.realtimePriority / 2);
    std::unique_lock<std::mutex> lock(m);
    Clock::time_point lastBusy = Clock::now(), lastProgress = lastBusy;
    unsigned long long lastFrames = instance->framesRendered.load(std::memory_order_relaxed);
    bool reportedLoss = false;
    while (!quit) {
        if (driver != nullptr) {
            wake.wait_for(lock, config.checkInterval, [&] { return quit || noteOnPending; });
            if (quit)
                break;
            const auto now = Clock::now();
            if (noteOnPending || fluid_synth_get_active_voice_count(instance->synth) > 0)
                lastBusy = now;
            noteOnPending = false;
            const unsigned long long frames = instance->framesRendered.load(std::memory_order_relaxed);
            if (frames != lastFrames) {
                lastFrames = frames;
                lastProgress = now;
            }
            const bool stalled = now - lastProgress >= config.stallTimeout;
            const bool idle = config.idleStop.count() > 0 && now - lastBusy >= config.idleStop;
            if (stalled || idle) {
                fluid_audio_driver_t* output = driver;
                driver = nullptr;
                lock.unlock();
                delete_fluid_audio_driver(output);
                lock.lock();
                changed.notify_all();
                // A dead output with notes still sounding: try another at once.
                if (stalled && fluid_synth_get_active_voice_count(instance->synth) > 0)
                    noteOnPending = true;
            }
        } else {
            wake.wait(lock, [&] { return quit || noteOnPending; });
            if (quit)
                break;
            noteOnPending = false;
            lock.unlock();
            std::string name, failure;
            fluid_audio_driver_t* output = nullptr;
            try {
                output = OpenOutput(&name, &failure);
            } catch (const std::exception& e) {
                failure = e.what();
            }
            lock.lock();
            if (output != nullptr) {
                driver = output;
                driverName = name;
                ++audioOpens;
                reportedLoss = false;
                lastBusy = lastProgress = Clock::now();
                lastFrames = instance->framesRendered.load(std::memory_order_relaxed);
                changed.notify_all();
            } else if (!reportedLoss) {
                reportedLoss = true;
                ReportLine("the synthesizer's audio output could not be opened again (" + failure +
                           ")");
            }
        }
    }
}

void SynthesizerPort::Impl::StopKeeper() {
    {
        std::lock_guard<std::mutex> lock(m);
        quit = true;
        open = false;
    }
    wake.notify_all();
    if (keeper.joinable())
        keeper.join();
}

void SynthesizerPort::Impl::Release() {
    fluid_audio_driver_t* output;
    std::unique_ptr<synth::Instance> old;
    {
        std::lock_guard<std::mutex> lock(m);
        output = driver;
        driver = nullptr;
        old = std::move(instance);
        open = false;
    }
    if (output != nullptr)
        delete_fluid_audio_driver(output);  // before the synthesizer it renders
    old.reset();
    changed.notify_all();
}

SynthesizerPort::SynthesizerPort(SynthConfig config)
    : impl_(std::make_unique<Impl>(std::move(config))) {}

SynthesizerPort::~SynthesizerPort() { Close(); }

std::string SynthesizerPort::Name() const { return "MIDI Mapper"; }

std::uint32_t SynthesizerPort::Open() {
    try {
        std::lock_guard<std::mutex> api(impl_->api);
        {
            std::lock_guard<std::mutex> lock(impl_->m);
            if (impl_->open)
                return MMSYSERR_ALLOCATED;
        }
        std::string error;
        auto instance = synth::CreateInstance(impl_->config, impl_->config.sampleRate, &error);
        if (!instance) {
            ReportLine("the synthesizer cannot start: " + error);
            return MMSYSERR_ERROR;
        }
        {
            std::lock_guard<std::mutex> lock(impl_->m);
            impl_->instance = std::move(instance);
            impl_->channels.Reset();
            impl_->driverName.clear();
        }
        std::string name, failure;
        fluid_audio_driver_t* output = impl_->OpenOutput(&name, &failure);
        if (output == nullptr) {
            impl_->Release();
            ReportLine("no audio output for the synthesizer (" + failure + ")");
            return MMSYSERR_NODRIVER;
        }
        {
            std::lock_guard<std::mutex> lock(impl_->m);
            impl_->driver = output;
            impl_->driverName = name;
            ++impl_->audioOpens;
            impl_->open = true;
            impl_->quit = false;
            impl_->noteOnPending = false;
        }
        impl_->changed.notify_all();
        try {
            impl_->keeper = std::thread([impl = impl_.get()] {
                try {
                    impl->Keep();
                } catch (...) {
                    // The output stays as it is; Close still releases it.
                }
            });
        } catch (...) {
            impl_->Release();
            ReportLine("the synthesizer cannot start: no thread");
            return MMSYSERR_ERROR;
        }
        return MMSYSERR_NOERROR;
    } catch (const std::exception& e) {
        ReportLine(std::string("the synthesizer cannot start: ") + e.what());
        return MMSYSERR_ERROR;
    } catch (...) {
        return MMSYSERR_ERROR;
    }
}

void SynthesizerPort::ShortMessage(std::uint32_t word) {
    const synth::Event event = synth::Decode(word);
    if (event.kind == synth::Event::Kind::Ignored)
        return;
    bool wakeKeeper = false;
    {
        std::lock_guard<std::mutex> lock(impl_->m);
        if (!impl_->open || !impl_->instance)
            return;
        impl_->channels.Track(event);
        synth::Apply(impl_->instance->synth, event);
        if (event.kind == synth::Event::Kind::NoteOn) {
            impl_->noteOnPending = true;
            wakeKeeper = impl_->driver == nullptr;
        }
    }
    if (wakeKeeper)
        impl_->wake.notify_all();
}

std::uint32_t SynthesizerPort::Close() {
    try {
        std::lock_guard<std::mutex> api(impl_->api);
        impl_->StopKeeper();
        impl_->Release();
        return MMSYSERR_NOERROR;
    } catch (...) {
        return MMSYSERR_ERROR;
    }
}

bool SynthesizerPort::IsOpen() const {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->open;
}

bool SynthesizerPort::AudioRunning() const {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->driver != nullptr;
}

std::string SynthesizerPort::AudioDriver() const {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->driver != nullptr ? impl_->driverName : std::string();
}

std::string SynthesizerPort::Soundfont() const {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->instance ? impl_->instance->soundfont : std::string();
}

double SynthesizerPort::SampleRate() const {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->instance ? impl_->instance->renderRate : 0.0;
}

int SynthesizerPort::ActiveVoices() const {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->instance ? fluid_synth_get_active_voice_count(impl_->instance->synth) : 0;
}

int SynthesizerPort::AudioOpenCount() const {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->audioOpens;
}

bool SynthesizerPort::WaitForAudio(bool running, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(impl_->m);
    return impl_->changed.wait_for(lock, timeout,
                                   [&] { return (impl_->driver != nullptr) == running; });
}

std::shared_ptr<SynthesizerPort> CreateSynthesizerPort(SynthConfig config) {
    return std::make_shared<SynthesizerPort>(std::move(config));
}

std::shared_ptr<MidiPort> CreateSynthesizerPort() {
    return CreateSynthesizerPort(DefaultSynthConfig());
}

}  // namespace platform

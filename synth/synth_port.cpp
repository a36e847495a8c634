// SPDX-License-Identifier: GPL-3.0-or-later
// The MIDI Mapper's synthesizer.
//
// Threads: ShortMessage (the GUI thread) only talks to the synthesizer, which
// is thread-safe, under a mutex that nothing holds for long. Opening and
// closing the audio output, which can take tens of milliseconds, happens in
// Open/Close and otherwise on a keeper thread: it pauses the output while no
// voice sounds (a silent synthesizer would still be asked for every period;
// the next note-on resumes it at once), closes it once no voice has sounded
// for a while and opens it again when a note-on arrives. The note itself goes to
// the synthesizer at once; the synthesizer does not advance while no output
// pulls audio from it, so the note starts with its attack when the output is
// back.
#include "synth/synth_port.h"

#include "synth/calibration.h"
#include "synth/realtime_kit.h"
#include "synth/synth_engine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace synth {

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
    // The soundfonts chosen since (SetSoundfonts); empty: the configuration's.
    std::mutex chosenMutex;
    std::vector<std::string> chosenSoundfonts;
    // The configuration a synthesizer is made with now.
    SynthConfig Config() {
        std::lock_guard<std::mutex> lock(chosenMutex);
        SynthConfig now = config;
        if (!chosenSoundfonts.empty())
            now.soundfonts = chosenSoundfonts;
        return now;
    }
    // A4 for every synthesizer the port makes from now on (SetReferencePitch).
    std::atomic<double> referencePitch{config.referencePitch};

    // A freshly made synthesizer takes the reference pitch set since.
    void Retune(synth::Instance& fresh) const {
        const double hz = referencePitch.load();
        if (fresh.referencePitch != hz)
            synth::TuneInstance(fresh, hz);
    }

    mutable std::mutex m;  // guards everything below
    std::condition_variable wake;            // to the keeper
    mutable std::condition_variable changed;  // the output opened or closed
    // Written under `m` by whichever thread owns the output: Open and Close
    // while the keeper is not running, the keeper otherwise.
    std::unique_ptr<synth::Instance> instance;
    std::unique_ptr<synth::AudioOutput> driver;
    std::string driverName;
    bool paused = false;  // the output is paused while nothing sounds
    synth::ChannelState channels;
    bool open = false;
    bool quit = false;
    bool noteOnPending = false;
    int audioOpens = 0;
    long underflowsBefore = 0;  // of the outputs closed so far
    bool reportedGrowth = false;  // said once per port that the output grew
    bool reportedUnreadable = false;  // said once per port that the soundfont went
    std::thread keeper;

    // Prepare's helper and what it made (used by the next Open): the
    // synthesizer and, when the sound server took it, its output, already
    // playing the synthesizer's silence. Touched only under `api`, and by the
    // helper before it ends.
    std::thread preparer;
    std::unique_ptr<synth::Instance> prepared;
    std::unique_ptr<synth::AudioOutput> preparedOutput;
    std::string preparedDriverName;

    void FinishPreparing() {
        if (preparer.joinable())
            preparer.join();
    }
    void DropPrepared() {
        preparedOutput.reset();  // before the synthesizer it renders
        prepared.reset();
    }

    // Tries the drivers (the one that worked last first) for the synthesizer
    // held in `on`, which it may make again at the device's rate. Call with
    // no output open for it and without `m`.
    std::unique_ptr<synth::AudioOutput> OpenOutput(std::unique_ptr<synth::Instance>& on, std::string* name,
                                                   std::string* failure);
    bool Rebuild(std::unique_ptr<synth::Instance>& on, double rate, std::string* error);
    void Keep();
    void StopKeeper();
    void Release();
};

bool SynthesizerPort::Impl::Rebuild(std::unique_ptr<synth::Instance>& on, double rate, std::string* error) {
    auto fresh = synth::CreateInstance(Config(), rate, error);
    if (!fresh)
        return false;
    Retune(*fresh);
    std::unique_ptr<synth::Instance> old;
    {
        std::lock_guard<std::mutex> lock(m);
        if (on && on->subsetPrograms.empty())
            synth::LoadWholeSoundfont(*fresh);  // as the one it replaces had
        if (&on == &instance)
            channels.ReplayInto(fresh->synth);
        old = std::move(on);
        on = std::move(fresh);
    }
    return true;  // `old` is released here, outside the lock
}

std::unique_ptr<synth::AudioOutput> SynthesizerPort::Impl::OpenOutput(std::unique_ptr<synth::Instance>& on,
                                                                     std::string* name, std::string* failure) {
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
        if (on->renderRate != on->builtRate && !Rebuild(on, config.sampleRate, &reason)) {
            reasons += (reasons.empty() ? "" : "; ") + d + ": " + reason;
            continue;
        }
        double deviceRate = 0;
        auto output = synth::OpenDriver(config, d, *on, &reason, &deviceRate);
        if (output != nullptr && deviceRate > 0 && deviceRate != on->renderRate) {
            // The device runs at another rate: every note would be off pitch.
            // Make the synthesizer at the device's rate and open again.
            output.reset();
            if (Rebuild(on, deviceRate, &reason)) {
                double again = 0;
                output = synth::OpenDriver(config, d, *on, &reason, &again);
                if (output != nullptr && again > 0 && again != on->renderRate) {
                    output.reset();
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
    // it: do not queue behind every busy process on the machine. Its checks
    // also take the synthesizer's lock, which the audio thread then waits
    // for: preempted while holding it, this thread would stall the sound.
    synth::ScopedRealtime priority(config.realtimePriority / 2);
    if (!priority.Raised() && !SchedulingOf().realtime)
        synth::AskRealtimeKit(config, static_cast<long>(gettid()), config.realtimePriority / 2);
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
            const bool sounding =
                noteOnPending || fluid_synth_get_active_voice_count(instance->synth) > 0;
            if (sounding)
                lastBusy = now;
            noteOnPending = false;
            // Rendering silence costs a wake-up every few milliseconds: pause
            // the output until the next note-on (ShortMessage resumes it);
            // but not before the server has played what it holds, the end
            // of the last note (pausing stops the sound where it is).
            const auto queued = std::chrono::duration<double>(driver->BufferFrames() / instance->renderRate);
            if (!sounding && !paused && now - lastBusy >= queued)
                paused = driver->Pause(true);
            if (!reportedGrowth && driver->Grew()) {
                reportedGrowth = true;
                ReportLine("the audio server fell behind and the sound had a gap; from now on " +
                           std::to_string(std::lround(1000.0 * driver->BufferFrames() / instance->renderRate)) +
                           " ms of sound are kept queued");
            }
            const unsigned long long frames = instance->framesRendered.load(std::memory_order_relaxed);
            if (frames != lastFrames || paused) {  // a paused output is quiet, not dead
                lastFrames = frames;
                lastProgress = now;
            }
            const bool stalled = now - lastProgress >= config.stallTimeout;
            const bool idle = config.idleStop.count() > 0 && now - lastBusy >= config.idleStop;
            if (stalled || idle) {
                underflowsBefore += driver->Underflows();
                std::unique_ptr<synth::AudioOutput> output = std::move(driver);
                paused = false;
                lock.unlock();
                output.reset();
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
            std::unique_ptr<synth::AudioOutput> output;
            try {
                output = OpenOutput(instance, &name, &failure);
            } catch (const std::exception& e) {
                failure = e.what();
            }
            lock.lock();
            if (output != nullptr) {
                driver = std::move(output);
                paused = false;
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
    std::unique_ptr<synth::AudioOutput> output;
    std::unique_ptr<synth::Instance> old;
    {
        std::lock_guard<std::mutex> lock(m);
        if (driver != nullptr)
            underflowsBefore += driver->Underflows();
        output = std::move(driver);
        paused = false;
        old = std::move(instance);
        open = false;
    }
    output.reset();  // before the synthesizer it renders
    old.reset();
    changed.notify_all();
}

SynthesizerPort::SynthesizerPort(SynthConfig config)
    : impl_(std::make_unique<Impl>(std::move(config))) {}

SynthesizerPort::~SynthesizerPort() {
    Close();
    std::lock_guard<std::mutex> api(impl_->api);
    impl_->FinishPreparing();
    impl_->DropPrepared();
}

void SynthesizerPort::Prepare() {
    try {
        std::lock_guard<std::mutex> api(impl_->api);
        if (impl_->preparer.joinable() || impl_->prepared)
            return;
        impl_->preparer = std::thread([impl = impl_.get()] {
            try {
                std::string ignored;  // Open makes it again and reports why
                impl->prepared = synth::CreateInstance(impl->Config(), impl->config.sampleRate, &ignored);
                if (!impl->prepared)
                    return;
                synth::ConnectAudioServer(impl->config, *impl->prepared);
                // Opening the output waits for the sound server: done here,
                // not on the thread that opens the device (the window's).
                // Should it fail, Open tries again and says why.
                std::string name;
                impl->preparedOutput = impl->OpenOutput(impl->prepared, &name, &ignored);
                if (impl->preparedOutput != nullptr)
                    impl->preparedDriverName = name;
            } catch (...) {
            }
        });
    } catch (...) {
        // No thread: Open makes the synthesizer itself.
    }
}

std::string SynthesizerPort::Name() const { return "MIDI Mapper"; }

void SynthesizerPort::SetReferencePitch(double hz) {
    if (!(hz >= 400 && hz <= 480))
        return;
    impl_->referencePitch.store(hz);
    std::lock_guard<std::mutex> lock(impl_->m);
    if (impl_->instance) {
        synth::TuneInstance(*impl_->instance, hz);
        if (impl_->instance->awaitingCalibration)
            StartPitchCalibration(impl_->instance->soundfont, hz);
    }
}

bool SynthesizerPort::SetSoundfonts(const std::vector<std::string>& soundfonts) {
    if (soundfonts.empty())
        return false;
    {
        std::lock_guard<std::mutex> lock(impl_->chosenMutex);
        impl_->chosenSoundfonts = soundfonts;
    }
    std::lock_guard<std::mutex> lock(impl_->m);
    if (!impl_->instance)
        return true;  // the next synthesizer is made with them
    for (const std::string& path : soundfonts) {
        if (synth::SwitchSoundfont(*impl_->instance, path)) {
            impl_->reportedUnreadable = false;
            if (impl_->instance->awaitingCalibration)
                StartPitchCalibration(impl_->instance->soundfont, impl_->instance->referencePitch);
            return true;
        }
    }
    return false;
}

std::uint32_t SynthesizerPort::Open() {
    try {
        std::lock_guard<std::mutex> api(impl_->api);
        {
            std::lock_guard<std::mutex> lock(impl_->m);
            if (impl_->open)
                return winmm::MMSYSERR_ALLOCATED;
        }
        std::string error;
        impl_->FinishPreparing();
        const SynthConfig now = impl_->Config();
        if (impl_->prepared) {
            // Made before another soundfont was chosen: made again.
            const auto first = std::find_if(now.soundfonts.begin(), now.soundfonts.end(), [](const std::string& p) {
                struct stat info {};
                return ::stat(p.c_str(), &info) == 0 && S_ISREG(info.st_mode);
            });
            if (first == now.soundfonts.end() || *first != impl_->prepared->soundfont)
                impl_->DropPrepared();
        }
        auto instance = std::move(impl_->prepared);
        auto output = std::move(impl_->preparedOutput);  // null: opened below
        std::string name = std::move(impl_->preparedDriverName);
        impl_->preparedDriverName.clear();
        if (!instance)
            instance = synth::CreateInstance(now, impl_->config.sampleRate, &error);
        if (!instance) {
            ReportLine("the synthesizer cannot start: " + error);
            return winmm::MMSYSERR_ERROR;
        }
        {
            // Under the lock, as SetReferencePitch tunes one that plays.
            std::lock_guard<std::mutex> lock(impl_->m);
            impl_->Retune(*instance);
        }
        // A soundfont not measured yet is measured now, off this thread.
        if (instance->awaitingCalibration)
            StartPitchCalibration(instance->soundfont, instance->referencePitch);
        {
            std::lock_guard<std::mutex> lock(impl_->m);
            impl_->instance = std::move(instance);
            impl_->channels.Reset();
            impl_->driverName.clear();
        }
        std::string failure;
        if (output == nullptr)
            output = impl_->OpenOutput(impl_->instance, &name, &failure);
        if (output == nullptr) {
            impl_->Release();
            ReportLine("no audio output for the synthesizer (" + failure + ")");
            return winmm::MMSYSERR_NODRIVER;
        }
        {
            std::lock_guard<std::mutex> lock(impl_->m);
            impl_->driver = std::move(output);
            impl_->paused = false;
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
            return winmm::MMSYSERR_ERROR;
        }
        return winmm::MMSYSERR_NOERROR;
    } catch (const std::exception& e) {
        ReportLine(std::string("the synthesizer cannot start: ") + e.what());
        return winmm::MMSYSERR_ERROR;
    } catch (...) {
        return winmm::MMSYSERR_ERROR;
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
        synth::Instance& instance = *impl_->instance;
        if (event.kind == synth::Event::Kind::NoteOn && instance.awaitingCalibration &&
            synth::PitchCalibrationsFinished() != instance.calibrationsSeen)
            // A measurement came in: its whole cents now (a table, microseconds);
            // its sample rates with the next synthesizer, not on a click.
            synth::TuneInstance(instance, instance.referencePitch, false);
        synth::Deliver(instance, impl_->channels, event);
        if (!instance.unreadable.empty() && !impl_->reportedUnreadable) {
            impl_->reportedUnreadable = true;
            ReportLine(instance.unreadable);
        }
        if (event.kind == synth::Event::Kind::NoteOn) {
            impl_->noteOnPending = true;
            wakeKeeper = impl_->driver == nullptr;
            if (impl_->driver != nullptr && impl_->paused) {
                impl_->driver->Pause(false);  // a few microseconds: nothing waits for the server
                impl_->paused = false;
            } else if (impl_->driver != nullptr) {
                impl_->driver->SoundChanged();  // the queued sound is replaced: heard at once
            }
        } else if ((event.kind == synth::Event::Kind::NoteOff || event.kind == synth::Event::Kind::ControlChange) &&
                   impl_->driver != nullptr && !impl_->paused) {
            impl_->driver->SoundChanged();  // a note ends (or all do) now, not after the queue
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
        return winmm::MMSYSERR_NOERROR;
    } catch (...) {
        return winmm::MMSYSERR_ERROR;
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

int SynthesizerPort::AudioBufferFrames() const {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->driver != nullptr ? impl_->driver->BufferFrames() : 0;
}

long SynthesizerPort::UnderflowCount() const {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->underflowsBefore + (impl_->driver != nullptr ? impl_->driver->Underflows() : 0);
}

bool SynthesizerPort::WaitForAudio(bool running, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(impl_->m);
    return impl_->changed.wait_for(lock, timeout,
                                   [&] { return (impl_->driver != nullptr) == running; });
}

std::shared_ptr<SynthesizerPort> CreateSynthesizerPort(SynthConfig config) {
    return std::make_shared<SynthesizerPort>(std::move(config));
}

SynthConfig MidiMapperConfig(std::vector<int> programsAtStart) {
    SynthConfig config = DefaultSynthConfig();
    config.programsAtStart = std::move(programsAtStart);
    return config;
}

std::shared_ptr<SynthesizerPort> PrepareMidiMapper(std::vector<int> programsAtStart) {
    return PrepareMidiMapper(MidiMapperConfig(std::move(programsAtStart)));
}

std::shared_ptr<SynthesizerPort> PrepareMidiMapper(SynthConfig config) {
    try {
        auto port = CreateSynthesizerPort(std::move(config));
        port->Prepare();
        return port;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace synth

// Pieces of the embedded synthesizer shared by the live port and the offline
// renderer: decoding short messages, the one synthesizer set-up, and keeping
// the libraries' own diagnostics off the terminal.
#pragma once

#include "synth/pulse_output.h"
#include "synth/synth_port.h"

#include <fluidsynth.h>
#include <pthread.h>
#include <sched.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::synth {

// One decoded short message.
struct Event {
    enum class Kind { Ignored, NoteOn, NoteOff, ProgramChange, ControlChange, PitchBend };
    Kind kind = Kind::Ignored;
    int channel = 0;
    int data1 = 0;  // key, program or controller
    int data2 = 0;  // velocity, controller value, or the 14-bit bend
};

// Status in bits 0-7, data 1 in 8-15, data 2 in 16-23; bits 24-31 are not
// looked at. A note-on with velocity 0 is a note-off. Messages with a data
// byte above 127, system messages, pressure messages and bare data bytes are
// ignored.
Event Decode(std::uint32_t word);

// Sends the event to the synthesizer. A program change also selects the
// program's pitch correction for its channel (see pitch_correction.h).
void Apply(fluid_synth_t* synth, const Event& event);

// What the channels have been told, so that a replacement synthesizer can be
// brought to the same state (programs, controllers, bend, held notes).
class ChannelState {
public:
    ChannelState() { Reset(); }
    void Reset();
    void Track(const Event& event);
    void ReplayInto(fluid_synth_t* synth) const;
    // -1 for what the channel has not been told.
    int Program(int channel) const { return program_[channel]; }
    int Controller(int channel, int controller) const { return controller_[channel][controller]; }

private:
    std::array<int, 16> program_{};
    std::array<int, 16> bend_{};
    std::array<std::array<std::int8_t, 128>, 16> controller_{};  // -1: never set
    std::array<std::array<std::int8_t, 128>, 16> held_{};        // velocity, 0: not held
};

// A configured synthesizer and its settings object.
struct Instance {
    Instance() = default;
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    ~Instance();

    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    std::string soundfont;
    int soundfontId = FLUID_FAILED;
    // The programs of bank 0 loaded when only part of the soundfont is
    // (SynthConfig::programsAtStart); empty once the whole soundfont is.
    std::vector<int> subsetPrograms;
    bool pitchCorrected = false;  // the soundfont's measured pitch corrections are in
    double builtRate = 0;   // synth.sample-rate it was made with
    double renderRate = 0;  // rate it renders at now (a JACK server may change it)
    std::atomic<unsigned long long> framesRendered{0};  // by audio outputs
    // Kept between PulseAudio outputs (see PulseOutputOptions::connection).
    std::shared_ptr<PulseConnection> pulseConnection;
};

// Settings, soundfont, its pitch corrections, gain, polyphony, reverb and
// chorus off: the single place that decides how the synthesizer sounds.
// Null with `error` set when no soundfont loads or the synthesizer cannot be
// made.
std::unique_ptr<Instance> CreateInstance(const SynthConfig& config, double sampleRate,
                                         std::string* error);

// Whether a note on `channel` sounds a preset the instance has loaded: always
// with the whole soundfont; with part of it only on a channel other than the
// percussion channel whose bank has not been selected other than 0 and whose
// program (0 until told) is one of the loaded ones.
bool Covers(const Instance& instance, const ChannelState& channels, int channel);

// Loads the whole soundfont in place of the part loaded at start; the
// channels keep their programs. False, with the part kept, when the file no
// longer loads. A tenth of a second at most, during which the synthesizer
// renders nothing.
bool LoadWholeSoundfont(Instance& instance);

// Tracks `event` in `channels` and applies it, the whole soundfont loaded
// first when it is a note the loaded part does not cover: what is heard is
// the same as with the whole soundfont from the start. The port and the
// offline renderer deliver every event this way.
void Deliver(Instance& instance, ChannelState& channels, const Event& event);

// While one of these lives, messages from FluidSynth, ALSA and JACK raised on
// this thread are kept here instead of printed. Outside any capture they are
// dropped: the port reports failures itself, in one line.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    struct Message {
        int level;  // FLUID_PANIC .. FLUID_DBG; library messages count as FLUID_ERR
        bool fromLibrary;
        std::string text;
    };
    const std::vector<Message>& Messages() const { return messages_; }
    void Add(int level, bool fromLibrary, std::string text);
    // The most telling error: FluidSynth's last error, with the audio
    // library's last complaint in parentheses when there was one.
    std::string Reason() const;

private:
    std::vector<Message> messages_;
    LogCapture* outer_;
};

// Runs the calling thread with real-time (FIFO) scheduling at `priority` for
// its lifetime, when the system allows it and the thread does not have that
// much already; threads started meanwhile inherit it. Otherwise does nothing.
class ScopedRealtime {
public:
    explicit ScopedRealtime(int priority);
    ~ScopedRealtime();
    ScopedRealtime(const ScopedRealtime&) = delete;
    ScopedRealtime& operator=(const ScopedRealtime&) = delete;
    bool Raised() const { return raised_; }

private:
    int policy_ = SCHED_OTHER;
    sched_param saved_{};
    bool raised_ = false;
};

// Asks the system's RealtimeKit service to raise thread `tid` to `priority`
// unless config.askRealtimeKit is off or priority is 0; true when it did.
bool AskRealtimeKit(const SynthConfig& config, long tid, int priority);

// Measuring tools may watch every period an audio output renders: the
// observer is called on the audio thread with the period's buffers (after
// the synthesizer wrote them; `channels` buffers of `frames` samples). Null,
// the default, watches nothing.
using RenderObserver = void (*)(float* const* buffers, int channels, int frames);
void SetRenderObserver(RenderObserver observer);

// When PulseAudio is the first driver to try, connects to its server for
// `instance` ahead of the first output, as OpenDriver would; a failure is
// left for OpenDriver to meet and report.
void ConnectAudioServer(const SynthConfig& config, Instance& instance);

// Opens an audio output for `instance` with the named driver, using the
// buffering of `config`. Null on failure, with the reason in `reason`.
// "pulseaudio" is our own output (pulse_output.h); the others are
// FluidSynth's drivers. Either renders through a callback that counts the
// frames it pulls (instance.framesRendered), so a dead output can be told
// from a quiet one.
// `deviceRate` receives the rate the driver reported it runs at when that
// differs from the synthesizer's (ALSA only; 0 otherwise). A JACK server's
// rate is applied to the synthesizer by FluidSynth itself, and recorded in
// instance.renderRate. The buffering is config.realtimeBuffering when the
// audio threads get real-time scheduling, else config.normalBuffering.
std::unique_ptr<AudioOutput> OpenDriver(const SynthConfig& config, const std::string& driver,
                                        Instance& instance, std::string* reason, double* deviceRate);

}  // namespace platform::synth

// SPDX-License-Identifier: GPL-3.0-or-later
// The embedded synthesizer behind the MIDI Mapper: a FluidSynth instance with
// a General MIDI soundfont, sounding through the system's audio server.
//
// The same synthesizer set-up renders offline (no audio output) so that the
// sound of every note can be examined without a sound card.
#pragma once

#include "winmm/midi_out.h"
#include "tuning/temperament.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace synth {

struct SynthConfig {
    // Soundfont files, most preferred first; the first one that loads is used.
    std::vector<std::string> soundfonts;
    // Programs of bank 0 loaded when the synthesizer starts; the rest of the
    // soundfont is loaded the first time a note needs a preset outside them
    // (synth/soundfont_subset.h). Empty loads the whole soundfont at once.
    std::vector<int> programsAtStart;
    // FluidSynth audio driver names, tried in this order.
    std::vector<std::string> audioDrivers;
    // Empty: the default server / device.
    std::string pulseServer;
    std::string alsaDevice;

    double sampleRate = 48000.0;
    // How the keys are tuned (synth/pitch_correction.h).
    //  Corrected: by the corrections measured for the loaded soundfont, when
    //    it is one we have measured; otherwise as Plain.
    //  Uncorrected: through the same per-key tuning tables, every key at
    //    equal temperament: the soundfont's own pitch, as the corrections
    //    are measured.
    //  Plain: FluidSynth's own pitch arithmetic, which in 2.3 comes out a
    //    cent flat on some keys (a float rounding before it drops the
    //    fraction of a cent).
    enum class Tuning { Corrected, Uncorrected, Plain };
    Tuning tuning = Tuning::Corrected;
    // A4 in hertz. Every key is moved by the same interval from A4 = 440
    // inside the synthesizer, through the tuning tables above (so Plain
    // becomes Uncorrected for any other pitch); the MIDI words stay the same.
    double referencePitch = tuning::kStandardReferenceHz;
    // Sample rates (by the sample's index in the soundfont file, or for one
    // key of it: synth/soundfont_subset.h, KeyRateId) written into the part
    // of the soundfont loaded at start.
    // Empty: with Corrected, the rates the soundfont's measured corrections
    // come with; otherwise the recorded ones. The calibration sets them to
    // measure the soundfont with rates it is trying.
    std::map<int, std::uint32_t> sampleRates;
    // A single guitar note peaks at 0.14-0.30 of full scale; all six strings
    // sounding at once stay below 0.9.
    double gain = 0.7;
    int polyphony = 32;
    // Buffering, in frames at sampleRate. Our PulseAudio output is asked
    // for half a period at a time and keeps pulseQueueFrames (below) queued
    // at the server; FluidSynth's ALSA driver keeps periods x period frames
    // queued. For ALSA, how much is needed depends on whether the audio
    // threads got real-time scheduling: with it 3 x 256 frames never
    // dropped out with both cores busy; at normal priority the threads wait
    // behind the busy processes and only twice that held. FluidSynth's own
    // default of 64 frames wakes up every 1.3 ms and drops out as soon as
    // anything else runs. For PulseAudio the server's threads matter more:
    // one at normal priority behind busy processes answers late now and
    // then (16 to 50 ms and more, at times hundreds), which only the deep
    // queue rides out; the period then only sets how often the server asks
    // and how much its sink holds, so it is the same either way.
    struct Buffering {
        int pulsePeriodSize;
        int alsaPeriodSize;
        int alsaPeriods;
    };
    Buffering realtimeBuffering{768, 256, 3};
    Buffering normalBuffering{768, 512, 3};
    // Sound kept queued at the PulseAudio server: a server at normal
    // priority behind busy processes is late by tens of milliseconds, now
    // and then hundreds; a note that starts or ends replaces the queue
    // instead of waiting behind it (pulse_output.h). 0: one period, as
    // above, never replaced.
    int pulseQueueFrames = 12288;
    // Lets the PulseAudio server split the buffering between its queue and
    // its sink (half each) instead of keeping the sink at half a period.
    bool pulseAdjustLatency = false;
    // Real-time priority asked for the audio thread and for the helper
    // threads of the audio library (0: normal scheduling). Without the right
    // to real-time scheduling the request is quietly dropped.
    int realtimePriority = 60;
    // When the process may not raise the PulseAudio output's thread itself,
    // ask the system's RealtimeKit service to (synth/realtime_kit.h;
    // it grants at most its own maximum priority, 20 by default).
    bool askRealtimeKit = true;

    // The audio output is closed after this long without a sounding voice and
    // opened again by the next note-on. Zero keeps it open while the port is.
    // (For PulseAudio that is the stream: the connection to the server and
    // its thread stay while the port is open.)
    std::chrono::milliseconds idleStop{4000};
    // How often the idle and health checks run while the output is open.
    std::chrono::milliseconds checkInterval{250};
    // An open output that renders nothing for this long is taken as dead.
    std::chrono::milliseconds stallTimeout{1500};
};

// The General MIDI soundfonts a distribution installs, in order of preference.
std::vector<std::string> DefaultSoundfontCandidates();
// Candidates above, PulseAudio then ALSA then JACK, and the tuned buffering.
SynthConfig DefaultSynthConfig();

class SynthesizerPort final : public winmm::MidiPort {
public:
    explicit SynthesizerPort(SynthConfig config);
    ~SynthesizerPort() override;
    SynthesizerPort(const SynthesizerPort&) = delete;
    SynthesizerPort& operator=(const SynthesizerPort&) = delete;

    std::string Name() const override;  // "MIDI Mapper"
    // Starts making the synthesizer (the soundfont loaded) and connecting to
    // the audio server on a helper thread, so that the first Open finds them
    // ready instead of making them then. Optional; Open waits for it.
    void Prepare();
    // MMSYSERR_ERROR without a usable soundfont, MMSYSERR_NODRIVER when no
    // audio output opens, MMSYSERR_ALLOCATED when already open. A failure
    // writes one line to stderr.
    std::uint32_t Open() override;
    // Never blocks on the audio output: when it is closed for idleness the
    // note is queued in the synthesizer and the output reopens on a helper
    // thread.
    void ShortMessage(std::uint32_t word) override;
    // Stops the audio output and releases the synthesizer.
    std::uint32_t Close() override;

    // Retunes to A4 = `hz` at once: the next note sounds at the new pitch,
    // notes already sounding keep theirs. Also kept for any synthesizer the
    // port makes later.
    void SetReferencePitch(double hz);
    // Plays the first of `soundfonts` that loads from now on, in place of
    // the configuration's: at once when the port is open (the next note
    // sounds it), and in every synthesizer the port makes later. False,
    // with the soundfont kept, when none of them loads.
    bool SetSoundfonts(const std::vector<std::string>& soundfonts);

    // State, for tests and measurements.
    bool IsOpen() const;
    bool AudioRunning() const;          // an audio output is open right now
    std::string AudioDriver() const;    // driver name of the open output, else empty
    std::string Soundfont() const;      // path of the loaded soundfont, else empty
    double SampleRate() const;          // rate the synthesizer renders at (0 when closed)
    int ActiveVoices() const;
    int AudioOpenCount() const;         // outputs opened since construction
    // Gaps the audio server saw in the sound (its buffer found empty while
    // playing), over every output opened since construction; 0 for outputs
    // that do not tell.
    long UnderflowCount() const;
    // Frames the open audio output keeps queued at the server (0: none
    // open, or it does not tell). The PulseAudio output grows this after an
    // underflow, until the port closes, and says so once on stderr.
    int AudioBufferFrames() const;
    // Waits until AudioRunning() equals `running`; false on timeout.
    bool WaitForAudio(bool running, std::chrono::milliseconds timeout) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

std::shared_ptr<SynthesizerPort> CreateSynthesizerPort(SynthConfig config);

// The default configuration, loading only `programsAtStart` at start
// (SynthConfig::programsAtStart): the program's MIDI Mapper, given the
// programs its window selects.
SynthConfig MidiMapperConfig(std::vector<int> programsAtStart);

// A synthesizer with MidiMapperConfig(programsAtStart) that has started to
// Prepare, so that the program's window, built meanwhile, opens the device
// without waiting for the soundfont; null if it could not be made. Call
// first thing in main.
std::shared_ptr<SynthesizerPort> PrepareMidiMapper(std::vector<int> programsAtStart);
// The same for a configuration of the caller's (the user's soundfont first).
std::shared_ptr<SynthesizerPort> PrepareMidiMapper(SynthConfig config);

// The pitch of a soundfont without shipped corrections is measured on this
// computer the first time it is used, on a helper thread at the lowest
// priority, and kept in the user's cache (synth/calibration.h); until then
// its notes play uncorrected.
struct PitchCalibration {
    enum class Kind {
        NotMeasured,  // no measurement yet, none running
        Running,      // `done` of `total` guitar presets measured
        Measured,     // measured on this computer, in the cache
        Shipped,      // measured by us, shipped with the program
        Failed,       // `error` says why
    };
    Kind kind = Kind::NotMeasured;
    int done = 0;
    int total = 0;
    std::string error;
    int unmeasured = 0;  // Measured: guitar notes that did not sound and play uncorrected
};
// At A4 = `referenceHz`: shipped tables serve 440 only; another reference
// is measured like any soundfont (the shipped table, moved, plays meanwhile).
PitchCalibration PitchCalibrationOf(const std::string& soundfont, double referenceHz = tuning::kStandardReferenceHz);
// Starts measuring unless the soundfont is shipped, cached, being measured
// or failed before in this run. Returns at once.
void StartPitchCalibration(const std::string& soundfont, double referenceHz = tuning::kStandardReferenceHz);
// Waits until no measurement of the soundfont is running; false on timeout.
bool WaitForPitchCalibration(const std::string& soundfont, std::chrono::milliseconds timeout,
                             double referenceHz = tuning::kStandardReferenceHz);

// Why the soundfont at `path` cannot serve the program: FluidSynth does not
// load it, it has no guitar preset, or none of its guitar presets sounds (its
// samples are damaged). Empty when it can. Loads the guitar presets and plays
// a short note on each, offline: tens of milliseconds.
std::string SoundfontProblem(const std::string& path);

// Offline rendering with exactly the port's synthesizer set-up, no audio output.
struct TimedShortMessage {
    double seconds;       // when, from the start of the rendering
    std::uint32_t word;   // as given to ShortMessage
};
// Mono (the mean of both channels), `seconds` long. Empty when the synthesizer
// cannot be set up; `error` then says why.
std::vector<float> RenderMessagesOffline(const std::vector<TimedShortMessage>& messages,
                                         double seconds, int sampleRate,
                                         const SynthConfig& config = DefaultSynthConfig(),
                                         std::string* error = nullptr);
// One note held for the whole rendering on the channel the program uses (1),
// after a program change, at velocity 127.
std::vector<float> RenderNotesOffline(int program, int note, double seconds, int sampleRate,
                                      const SynthConfig& config = DefaultSynthConfig(),
                                      std::string* error = nullptr);

}  // namespace synth

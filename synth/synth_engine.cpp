/*
 * Builds a FluidSynth synthesizer around the first usable soundfont, feeds it packed MIDI messages
 * and sends its sound to an audio output or into a buffer. A message word goes through Decode,
 * then Deliver, which records it in the ChannelState, loads the rest of a cut soundfont if a note
 * needs it, and passes it on to Apply. The recorded state lets ReplayInto bring another
 * synthesizer to the same point. CreateInstance comes first; OpenDriver then connects the instance
 * to a driver whose callback, Render, uses the raw Instance pointer, so the output has to be
 * destroyed before the instance. FluidSynth, ALSA and JACK messages are gathered per thread by
 * LogCapture and become the reasons given for failures.
 */
#include "synth/synth_engine.h"

#include "synth/pitch_correction.h"
#include "synth/realtime_kit.h"
#include "synth/soundfont_subset.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>

namespace platform {

namespace {

// In order of preference: DefaultSoundfontCandidates walks the names in its outermost loop and
// CreateInstance takes the first file that loads.
const char* const kSoundfontNames[] = {"TimGM6mb.sf2", "default-GM.sf2", "default-GM.sf3",
                                       "FluidR3_GM.sf2"};

// The directories to search, "/usr/share" first whatever the environment says. Entries of
// XDG_DATA_DIRS follow in their order, without trailing slashes; empty, relative and repeated ones
// are dropped. With "/opt/share/:data:/usr/share" the result is "/usr/share", "/opt/share". An
// unset or empty variable gives the two customary directories.
std::vector<std::string> DataDirectories() {
    std::vector<std::string> dirs{"/usr/share"};
    const char* xdg = std::getenv("XDG_DATA_DIRS");
    std::string list = xdg != nullptr && *xdg != '\0' ? xdg : "/usr/local/share:/usr/share";
    std::size_t start = 0;
    // An end at list.size() sets start to size + 1, which ends the loop; a list ending in ':'
    // gives one last empty entry, dropped below.
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string dir = list.substr(start, end - start);
        // The size test keeps a lone "/" from becoming empty.
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        if (!dir.empty() && dir.front() == '/' &&
            std::find(dirs.begin(), dirs.end(), dir) == dirs.end())
            dirs.push_back(dir);
        start = end + 1;
    }
    return dirs;
}

}  // namespace

// A preferred name in any directory comes ahead of the next name everywhere: TimGM6mb.sf2 in the
// last directory is still tried before default-GM.sf2 in "/usr/share". The files need not exist;
// CreateInstance passes over missing ones.
std::vector<std::string> DefaultSoundfontCandidates() {
    const std::vector<std::string> dirs = DataDirectories();
    std::vector<std::string> candidates;
    for (const char* name : kSoundfontNames)
        for (const auto& dir : dirs)
            for (const char* sub : {"/sounds/sf2/", "/sounds/sf3/"})
                candidates.push_back(dir + sub + name);
    return candidates;
}

SynthConfig DefaultSynthConfig() {
    SynthConfig config;
    config.soundfonts = DefaultSoundfontCandidates();
    // The position matters: ConnectAudioServer connects ahead of time only when "pulseaudio" is
    // the first entry.
    config.audioDrivers = {"pulseaudio", "alsa", "jack"};
    return config;
}

namespace synth {

// ---------------------------------------------------------------- messages

Event Decode(std::uint32_t word) {
    // The status is in the lowest byte, with the data bytes above it: 0x00644091 is status 0x91,
    // data 0x40 and 0x64, a note-on on channel 1 (counted from 0), key 64, velocity 100.
    const int status = static_cast<int>(word & 0xFFu);
    const int data1 = static_cast<int>((word >> 8) & 0xFFu);
    const int data2 = static_cast<int>((word >> 16) & 0xFFu);
    Event event;
    // A word that does not begin with a channel status, or has a data byte above 127, comes back
    // as a default Event. ChannelState::Track indexes its 128-entry rows with data1 and does no
    // check of its own, so it depends on this one.
    if (status < 0x80 || status >= 0xF0)
        return event;
    const int type = status & 0xF0;
    // Program change and channel pressure carry one data byte; whatever stands in the third byte
    // of the word is not looked at.
    const bool twoDataBytes = type != 0xC0 && type != 0xD0;
    if (data1 > 127 || (twoDataBytes && data2 > 127))
        return event;
    event.channel = status & 0x0F;
    event.data1 = data1;
    switch (type) {
    case 0x80:
        event.kind = Event::Kind::NoteOff;
        break;
    case 0x90:
        // MIDI lets a note-on with velocity 0 stand for a note-off. Settling it here means that
        // later a NoteOn has a velocity of 1 to 127, and that 0 can mean "not held" in
        // ChannelState.
        event.kind = data2 == 0 ? Event::Kind::NoteOff : Event::Kind::NoteOn;
        event.data2 = data2;
        break;
    case 0xB0:
        event.kind = Event::Kind::ControlChange;
        event.data2 = data2;
        break;
    case 0xC0:
        event.kind = Event::Kind::ProgramChange;
        break;
    case 0xE0:
        event.kind = Event::Kind::PitchBend;
        event.data1 = 0;
        // The 14-bit bend value, low seven bits first: data bytes 0x00 and 0x40 give 64 << 7 =
        // 8192, the centre position.
        event.data2 = data1 | (data2 << 7);
        break;
    default:
        break;  // key and channel pressure: not used
    }
    return event;
}

// Sends the event to the synthesizer and nothing more. Deliver is the way in for live events: it
// also keeps the ChannelState and makes sure the soundfont has the note's program.
void Apply(fluid_synth_t* synth, const Event& e) {
    switch (e.kind) {
    case Event::Kind::NoteOn:
        fluid_synth_noteon(synth, e.channel, e.data1, e.data2);
        break;
    case Event::Kind::NoteOff:
        fluid_synth_noteoff(synth, e.channel, e.data1);
        break;
    case Event::Kind::ProgramChange:
        fluid_synth_program_change(synth, e.channel, e.data1);
        // Follows the program change, so the channel already has its new program when its tuning
        // is dealt with; ReplayInto keeps the same order.
        FollowProgramTuning(synth, e.channel);
        break;
    case Event::Kind::ControlChange:
        fluid_synth_cc(synth, e.channel, e.data1, e.data2);
        break;
    case Event::Kind::PitchBend:
        fluid_synth_pitch_bend(synth, e.channel, e.data2);
        break;
    case Event::Kind::Ignored:
        break;
    }
}

// Whether a note on the channel can be played from what is loaded. An empty subsetPrograms stands
// for the whole soundfont. A cut holds presets of bank 0 only, so the percussion channel and any
// channel with a nonzero bank select are not covered, even if the program number is in the list.
bool Covers(const Instance& instance, const ChannelState& channels, int channel) {
    if (instance.subsetPrograms.empty())
        return true;
    constexpr int kPercussionChannel = 9, kBankSelect = 0, kBankSelectFine = 32;
    // Controller gives -1 for a controller never set; that and an explicit 0 both mean bank 0.
    const auto unset = [&](int cc) { return channels.Controller(channel, cc) <= 0; };
    // A channel that was never told a program plays program 0, so -1 is looked up as 0.
    const int program = std::max(channels.Program(channel), 0);
    const auto& loaded = instance.subsetPrograms;
    return channel != kPercussionChannel && unset(kBankSelect) && unset(kBankSelectFine) &&
           std::find(loaded.begin(), loaded.end(), program) != loaded.end();
}

// Replaces the cut soundfont with the complete file, once: clearing subsetPrograms makes later
// calls return at the top and Covers answer true. The file is loaded before the part is unloaded,
// so a failed load leaves the part playing and subsetPrograms as it was, and the next uncovered
// note tries again.
bool LoadWholeSoundfont(Instance& instance) {
    if (instance.subsetPrograms.empty())
        return true;
    LogCapture quiet;  // FluidSynth's notes on presets it did not find meanwhile
    const int id = fluid_synth_sfload(instance.synth, instance.soundfont.c_str(), 0);
    if (id == FLUID_FAILED)
        return false;
    // Every channel takes its preset again, now from the whole soundfont.
    fluid_synth_sfunload(instance.synth, instance.soundfontId, 1);
    instance.soundfontId = id;
    instance.subsetPrograms.clear();
    return true;
}

// Takes events in the order they are to sound. With programs {24} loaded, a change to program 40
// is only recorded and applied; the first note-on after it finds 40 missing, loads the whole
// soundfont and then plays. The load runs inside this call, on the caller's thread. If it fails,
// the event is still applied to the part.
void Deliver(Instance& instance, ChannelState& channels, const Event& event) {
    channels.Track(event);
    // A channel keeps the program it was told even when the part lacks it,
    // and so does its tuning: loading the rest is all a note needs.
    if (event.kind == Event::Kind::NoteOn && !Covers(instance, channels, event.channel))
        LoadWholeSoundfont(instance);
    Apply(instance.synth, event);
}

// -1 marks a program, bend or controller that was never set, which ReplayInto leaves at the
// synthesizer's default; 0 is a real value for them. For held keys the entry is the velocity, and
// 0 means released.
void ChannelState::Reset() {
    program_.fill(-1);
    bend_.fill(-1);
    for (auto& c : controller_)
        c.fill(-1);
    for (auto& h : held_)
        h.fill(0);
}

// Keeps the last value of each setting, not the history. Controllers 120, 121 and 123 are
// commands: they change the recorded state but are not stored, so a replay does not send them. A
// key released while the sustain pedal holds its sound counts as released.
void ChannelState::Track(const Event& e) {
    switch (e.kind) {
    case Event::Kind::NoteOn:
        held_[e.channel][e.data1] = static_cast<std::int8_t>(e.data2);
        break;
    case Event::Kind::NoteOff:
        held_[e.channel][e.data1] = 0;
        break;
    case Event::Kind::ProgramChange:
        program_[e.channel] = e.data1;
        break;
    case Event::Kind::ControlChange:
        if (e.data1 == 120 || e.data1 == 123) {  // all sound off, all notes off
            held_[e.channel].fill(0);
        } else if (e.data1 == 121) {
            // Reset all controllers: everything but banks, volume, balance,
            // pan, the sound controllers and the effect depths.
            for (int cc = 0; cc < 128; ++cc) {
                // Both halves of volume (7, 39), balance (8, 40) and pan (10, 42) stay, as do the
                // bank selects 0 and 32. Others, such as the sustain pedal (64), go back to -1, as
                // if never set.
                const bool kept = cc == 0 || cc == 32 || cc == 7 || cc == 39 || cc == 8 ||
                                  cc == 40 || cc == 10 || cc == 42 || (cc >= 70 && cc <= 79) ||
                                  (cc >= 91 && cc <= 95);
                if (!kept)
                    controller_[e.channel][cc] = -1;
            }
            bend_[e.channel] = -1;
        } else {
            controller_[e.channel][e.data1] = static_cast<std::int8_t>(e.data2);
        }
        break;
    case Event::Kind::PitchBend:
        bend_[e.channel] = e.data2;
        break;
    case Event::Kind::Ignored:
        break;
    }
}

// Meant for a synthesizer still in its initial state, since settings recorded as -1 are not sent.
// The order counts: a program change picks its preset from the bank in force at that moment, so
// controllers go first, and notes go last so that they start with the right program, tuning,
// controllers and bend. Held notes start anew from their attack.
void ChannelState::ReplayInto(fluid_synth_t* synth) const {
    for (int ch = 0; ch < 16; ++ch) {
        for (int cc = 0; cc < 128; ++cc)  // bank selects come before the program
            if (controller_[ch][cc] >= 0)
                fluid_synth_cc(synth, ch, cc, controller_[ch][cc]);
        if (program_[ch] >= 0) {
            fluid_synth_program_change(synth, ch, program_[ch]);
            FollowProgramTuning(synth, ch);
        }
        if (bend_[ch] >= 0)
            fluid_synth_pitch_bend(synth, ch, bend_[ch]);
        for (int key = 0; key < 128; ++key)
            if (held_[ch][key] > 0)
                fluid_synth_noteon(synth, ch, key, held_[ch][key]);
    }
}

// ---------------------------------------------------------------- diagnostics

namespace {

// The innermost LogCapture on this thread. The handlers below are installed for the process but
// write only here, so messages logged on a thread without a capture are dropped.
thread_local LogCapture* t_capture = nullptr;

// Library messages often end in a newline; "failed\n" becomes "failed", so Reason can join
// messages inside one sentence.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

void FluidLog(int level, const char* message, void* /*data*/) {
    if (t_capture != nullptr && message != nullptr)
        t_capture->Add(level, false, message);
}

// ALSA's handler type: (file, line, function, err, fmt, ...).
void AlsaLog(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/,
             const char* fmt, ...) {
    if (t_capture == nullptr || fmt == nullptr)
        return;
    // A longer message is cut to 511 characters by vsnprintf. ALSA passes no FluidSynth level, so
    // the text is filed as an error from a library.
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    t_capture->Add(FLUID_ERR, true, text);
}

void JackLog(const char* message) {
    if (t_capture != nullptr && message != nullptr)
        t_capture->Add(FLUID_ERR, true, message);
}

// FluidSynth prints to stderr unless told otherwise, and so do the ALSA and
// JACK libraries it loads: a failed probe would otherwise spill a dozen lines.
void InstallLogHandlers() {
    // The handlers are global to the process, so one installation serves all captures on all
    // threads.
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
            fluid_set_log_function(level, FluidLog, nullptr);
        using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetAlsaHandler = int (*)(AlsaHandler);
        // Looked up at run time, so this code needs neither ALSA nor JACK at link time. A function
        // not found in the process is skipped.
        if (void* set = dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler"))
            reinterpret_cast<SetAlsaHandler>(set)(AlsaLog);
        using JackHandler = void (*)(const char*);
        using SetJackHandler = void (*)(JackHandler);
        for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
            if (void* set = dlsym(RTLD_DEFAULT, name))
                reinterpret_cast<SetJackHandler>(set)(JackLog);
    });
}

}  // namespace

// Captures nest: the new one receives the thread's messages and the destructor hands them back to
// the outer one. Each must therefore be destroyed on the thread that made it, in reverse order of
// creation, as local variables are.
LogCapture::LogCapture() : outer_(t_capture) {
    InstallLogHandlers();
    t_capture = this;
}

LogCapture::~LogCapture() { t_capture = outer_; }

void LogCapture::Add(int level, bool fromLibrary, std::string text) {
    // Keeps the first 200 messages, so a library that repeats itself cannot grow the list without
    // end.
    if (messages_.size() < 200)
        messages_.push_back({level, fromLibrary, OneLine(std::move(text))});
}

// Condenses the capture into one phrase from the last error of FluidSynth and the last message of
// an audio library: "fluid (library)" when both exist, the one there is otherwise, empty when
// neither. FluidSynth's levels grow less severe as they rise, so the test lets panics and errors
// through and leaves out warnings.
std::string LogCapture::Reason() const {
    std::string fluid, library;
    for (const auto& m : messages_) {
        if (m.text.empty())
            continue;
        if (m.fromLibrary)
            library = m.text;
        else if (m.level <= FLUID_ERR)
            fluid = m.text;
    }
    if (fluid.empty())
        return library;
    return library.empty() ? fluid : fluid + " (" + library + ")";
}

// ---------------------------------------------------------------- set-up

ScopedRealtime::ScopedRealtime(int priority) {
    priority = std::min(priority, 99);
    if (priority <= 0 || pthread_getschedparam(pthread_self(), &policy_, &saved_) != 0)
        return;
    // A thread already at this realtime priority or higher is left alone, since setting it could
    // lower it.
    if ((policy_ == SCHED_FIFO || policy_ == SCHED_RR) && saved_.sched_priority >= priority)
        return;
    sched_param raised{};
    raised.sched_priority = priority;
    raised_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &raised) == 0;
}

// No request is made when the configuration forbids it or the priority is not positive.
bool AskRealtimeKit(const SynthConfig& config, long tid, int priority) {
    return config.askRealtimeKit && priority > 0 && RequestRealtimeThread(tid, priority, nullptr);
}

// Acts on the calling thread, so the object must end on the thread where it began.
ScopedRealtime::~ScopedRealtime() {
    if (raised_)
        pthread_setschedparam(pthread_self(), policy_, &saved_);
}

// The synthesizer refers to its settings, so it goes first. Either pointer may still be null when
// CreateInstance gave up halfway.
Instance::~Instance() {
    if (synth != nullptr)
        delete_fluid_synth(synth);
    if (settings != nullptr)
        delete_fluid_settings(settings);
}

namespace {

// Names and directories are listed once each instead of every combination: TimGM6mb.sf2 under both
// "/usr/share/sounds/sf2" and "/usr/share/sounds/sf3" gives "looked for TimGM6mb.sf2 in
// /usr/share/sounds/sf2, /usr/share/sounds/sf3".
std::string DescribeCandidates(const std::vector<std::string>& paths) {
    if (paths.empty())
        return "no soundfont locations configured";
    std::vector<std::string> names, dirs;
    for (const auto& p : paths) {
        const std::filesystem::path path(p);
        const std::string name = path.filename().string();
        const std::string dir = path.parent_path().string();
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
        if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end())
            dirs.push_back(dir);
    }
    std::string text = "looked for ";
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i ? ", " : "") + names[i];
    text += " in ";
    for (std::size_t i = 0; i < dirs.size(); ++i)
        text += (i ? ", " : "") + dirs[i];
    return text;
}

// Set from one thread and read by the rendering one. The release store and acquire load let the
// observer see what was written before it was installed.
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
    // Relaxed is enough for a plain count: no other data is published through it.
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

// Returns an instance with a soundfont loaded, or null with the reason in `error`, which may be
// null. Settings are filled in before new_fluid_synth because the synthesizer takes them up as it
// is created.
std::unique_ptr<Instance> CreateInstance(const SynthConfig& config, double sampleRate,
                                         std::string* error) {
    LogCapture capture;
    auto fail = [&](std::string why) {
        if (error != nullptr)
            *error = std::move(why);
        return nullptr;
    };
    auto instance = std::make_unique<Instance>();
    instance->settings = new_fluid_settings();
    if (instance->settings == nullptr)
        return fail("the synthesizer settings could not be created");
    fluid_settings_t* s = instance->settings;
    fluid_settings_setnum(s, "synth.sample-rate", sampleRate);
    fluid_settings_setnum(s, "synth.gain", config.gain);
    fluid_settings_setint(s, "synth.polyphony", config.polyphony);
    fluid_settings_setint(s, "synth.reverb.active", 0);
    fluid_settings_setint(s, "synth.chorus.active", 0);
    // Render runs on the audio thread while events arrive from others, so FluidSynth has to lock
    // its calls.
    fluid_settings_setint(s, "synth.threadsafe-api", 1);
    fluid_settings_setint(s, "synth.cpu-cores", 1);
    // A program's samples are read when a channel selects it, not the whole
    // soundfont up front: the load takes two thirds of the time and ~6 MB
    // less memory, and a program change reads well under a millisecond.
    fluid_settings_setint(s, "synth.dynamic-sample-loading", 1);
    instance->synth = new_fluid_synth(s);
    if (instance->synth == nullptr)
        return fail("the synthesizer could not be created: " + capture.Reason());
    // The loader must be in place before the first fluid_synth_sfload below, or the names from
    // RegisterSubset could not be opened. Without programs to start with, or if the loader cannot
    // be added, whole files are loaded.
    const bool subsets = !config.programsAtStart.empty() && AddSubsetLoader(instance->synth, s);
    double rate = sampleRate;
    fluid_settings_getnum(s, "synth.sample-rate", &rate);  // as clamped by FluidSynth
    instance->builtRate = instance->renderRate = rate;

    std::string loadFailures;
    // The first file that loads wins. Missing files are passed over in silence; files that exist
    // but cannot be used are collected, so the error can tell "could not be loaded" from "not
    // found".
    for (const auto& path : config.soundfonts) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec))
            continue;
        if (!fluid_is_soundfont(path.c_str())) {
            loadFailures += (loadFailures.empty() ? "" : ", ") + path;
            continue;
        }
        int id = FLUID_FAILED;
        if (subsets) {
            // A file that cannot be cut is loaded whole.
            const std::string part = RegisterSubset(path, config.programsAtStart);
            // subsetPrograms is set only once the cut has loaded; Covers would otherwise take a
            // whole soundfont for a part.
            if (!part.empty() && (id = fluid_synth_sfload(instance->synth, part.c_str(), 1)) != FLUID_FAILED)
                instance->subsetPrograms = config.programsAtStart;
        }
        if (id == FLUID_FAILED)
            id = fluid_synth_sfload(instance->synth, path.c_str(), 1);
        if (id != FLUID_FAILED) {
            // The real path, not the registered name: LoadWholeSoundfont loads the complete file
            // from it later.
            instance->soundfont = path;
            instance->soundfontId = id;
            // Either tuning is installed after the soundfont is loaded. A file with no known
            // correction keeps pitchCorrected as it was and is still used.
            if (config.tuning == SynthConfig::Tuning::Uncorrected) {
                InstallEqualTemperament(instance->synth);
            } else if (config.tuning == SynthConfig::Tuning::Corrected) {
                if (const SoundfontPitchCorrection* correction = FindPitchCorrection(path))
                    instance->pitchCorrected = InstallPitchCorrection(instance->synth, *correction) > 0;
            }
            return instance;
        }
        loadFailures += (loadFailures.empty() ? "" : ", ") + path;
    }
    if (!loadFailures.empty())
        return fail("no usable General MIDI soundfont: " + loadFailures + " could not be loaded");
    return fail("no General MIDI soundfont found (" + DescribeCandidates(config.soundfonts) +
                "; install e.g. the package timgm6mb-soundfont or fluid-soundfont-gm)");
}

namespace {

// Owns a FluidSynth audio driver. Deleting the driver ends its calls to Render, so this must go
// before the Instance those calls use.
class FluidOutput final : public AudioOutput {
public:
    explicit FluidOutput(fluid_audio_driver_t* driver) : driver_(driver) {}
    ~FluidOutput() override { delete_fluid_audio_driver(driver_); }

private:
    fluid_audio_driver_t* driver_;
};

// The options point into `instance` and their callback refers to `config`, so neither may go away
// while the options or the callback are in use.
PulseOutputOptions PulseOptions(const SynthConfig& config, Instance& instance) {
    // The stream runs at the synthesizer's rate; the server converts.
    PulseOutputOptions options;
    options.server = config.pulseServer;
    options.rate = instance.renderRate;
    options.periodFrames = config.realtimeBuffering.pulsePeriodSize;
    options.normalPeriodFrames = config.normalBuffering.pulsePeriodSize;
    options.adjustLatency = config.pulseAdjustLatency;
    options.connection = &instance.pulseConnection;
    // Without the right to raise itself, the loop thread may still be
    // raised by the system's service; else the longer period is used.
    options.raiseLoopThread = [&config](long tid) { return AskRealtimeKit(config, tid, config.realtimePriority); };
    return options;
}

}  // namespace

// Gets the connection ready before OpenDriver needs it: both pass the same
// instance.pulseConnection slot. Does nothing when PulseAudio is not the first choice or a
// connection exists already.
void ConnectAudioServer(const SynthConfig& config, Instance& instance) {
    if (config.audioDrivers.empty() || config.audioDrivers.front() != "pulseaudio" || instance.pulseConnection)
        return;
    LogCapture quiet;
    ScopedRealtime priority(config.realtimePriority);  // for the loop thread to inherit, as in OpenDriver
    std::string ignored;  // OpenDriver connects again and reports why
    ConnectPulse(PulseOptions(config, instance), &ignored);
}

// Null means failure, with the text in `reason`; `reason` and `deviceRate` must not be null.
// `deviceRate` stays 0 unless ALSA reports a rate other than the one requested. The instance is
// handed to the callback by address and has to outlive the output.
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
    // The realtime buffering is chosen only when the helper threads can get realtime scheduling;
    // at normal priority they need the other set to ride out delays.
    const SynthConfig::Buffering& buffering =
        priority.Raised() || SchedulingOf().passedOn ? config.realtimeBuffering : config.normalBuffering;
    if (driver == "pulseaudio") {
        auto output = OpenPulseOutput(PulseOptions(config, instance), Render, &instance, reason);
        if (output == nullptr && !capture.Reason().empty())
            *reason += " (" + capture.Reason() + ")";
        return output;
    }
    fluid_settings_t* s = instance.settings;
    // FluidSynth refuses driver names it was not built with, which ends the attempt before any
    // device is touched.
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
        fluid_settings_setstr(s, "audio.jack.id", "Strumlight");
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

// ---------------------------------------------------------------- offline

std::vector<float> RenderMessagesOffline(const std::vector<TimedShortMessage>& messages,
                                         double seconds, int sampleRate,
                                         const SynthConfig& config, std::string* error) {
    try {
        // Written as !(seconds >= 0) so that NaN is refused too; the limit of an hour bounds the
        // buffers.
        if (sampleRate <= 0 || !(seconds >= 0) || seconds > 3600) {
            if (error != nullptr)
                *error = "bad rendering length or rate";
            return {};
        }
        auto instance = synth::CreateInstance(config, sampleRate, error);
        if (!instance)
            return {};
        const auto total = static_cast<long>(std::lround(seconds * sampleRate));
        std::vector<float> left(static_cast<std::size_t>(total)), right(left.size());
        std::vector<TimedShortMessage> ordered(messages);
        // Stable, so messages at the same time keep the caller's order; RenderNotesOffline depends
        // on it to have its program change ahead of its note.
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
        synth::ChannelState channels;
        long done = 0;
        // Renders from `done` up to `end`, or nothing if that point is already reached. At 44100
        // Hz, a message at 0.5 s first has frames 0 to 22049 rendered and is then delivered, so it
        // acts from frame 22050 on.
        auto renderTo = [&](long end) {
            if (end > done)
                fluid_synth_write_float(instance->synth, static_cast<int>(end - done),
                                        left.data(), static_cast<int>(done), 1, right.data(),
                                        static_cast<int>(done), 1);
            done = std::max(done, end);
        };
        for (const auto& m : ordered) {
            // Negative times are delivered at the start. Messages past the end are delivered after
            // the last frame and are not heard.
            renderTo(std::clamp(std::lround(m.seconds * sampleRate), 0L, total));
            synth::Deliver(*instance, channels, synth::Decode(m.word));
        }
        renderTo(total);
        // Averaging the two sides keeps the mix within the range of the louder one.
        for (std::size_t i = 0; i < left.size(); ++i)
            left[i] = 0.5f * (left[i] + right[i]);
        return left;
    } catch (const std::exception& e) {
        if (error != nullptr)
            *error = e.what();
        return {};
    }
}

std::vector<float> RenderNotesOffline(int program, int note, double seconds, int sampleRate,
                                      const SynthConfig& config, std::string* error) {
    // Decode would drop a data byte above 127, and the result would be silence or the wrong
    // program instead of an error.
    if (program < 0 || program > 127 || note < 0 || note > 127) {
        if (error != nullptr)
            *error = "program or note out of range";
        return {};
    }
    // Packed as Decode reads them, on channel 1, which is not the percussion channel: program 25
    // gives 0x19C1 and note 64 at velocity 127 gives 0x7F4091. No note-off follows, so the note
    // rings until the rendering ends.
    const auto p = static_cast<std::uint32_t>(program), n = static_cast<std::uint32_t>(note);
    return RenderMessagesOffline({{0.0, 0xC1u | (p << 8)}, {0.0, 0x91u | (n << 8) | (127u << 16)}},
                                 seconds, sampleRate, config, error);
}

}  // namespace platform

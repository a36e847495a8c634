// SPDX-License-Identifier: GPL-3.0-or-later
// The embedded synthesizer: message decoding, the soundfont search, failures
// without a soundfont or an audio output, and (where an audio server runs)
// opening, closing and the idle stop of the output.
#include "synth/synth_engine.h"
#include "synth/synth_port.h"
#include "support/soundfont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

using testing_support::InstalledSoundfont;

using synth::SynthConfig;
using synth::TimedShortMessage;
using Kind = synth::Event::Kind;
using namespace std::chrono_literals;

// Checks the synthesizer from its packed 32-bit MIDI words up to a live audio port. Decoding is
// tested against a table, sound by rendering into sample buffers at this rate and comparing peaks
// or whole buffers, and ports by their result codes, their state and what they print to stderr.
// Tests of a live output go through OpenOrSkip, which turns a missing output into a skipped test
// and other failures into failed ones. The idle tests shorten the port's timing in the
// configuration and then wait for the output to stop or start.
constexpr int kRate = 22050;


// Owns a fresh directory for one test and deletes it with its contents at the end. When mkdtemp
// fails the path falls back to /tmp itself, which the destructor must then leave alone.
struct TempDir {
    TempDir() {
        char pattern[] = "/tmp/strumlight-synth-XXXXXX";
        const char* made = mkdtemp(pattern);
        path = made != nullptr ? made : "/tmp";
    }
    ~TempDir() {
        // Passing ec makes remove_all report a failed deletion there instead of throwing a
        // filesystem_error out of the destructor, which would end the test program.
        std::error_code ec;
        if (path != "/tmp")
            std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

// A configuration that cannot reach any audio output, whatever runs here.
SynthConfig NoAudioConfig() {
    SynthConfig config = synth::DefaultSynthConfig();
    // Both drivers are named so that a failed open has two outputs to report; the port test looks
    // for each name in the message.
    config.audioDrivers = {"pulseaudio", "alsa"};
    config.pulseServer = "unix:/nonexistent/strumlight-test-socket";
    config.alsaDevice = "strumlight_no_such_device";
    return config;
}

// Counts newline characters, so a message without a final newline counts as 0 lines and a result
// of 1 means one terminated line.
int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// The largest magnitude in [from, to), with the end clamped to the buffer. An empty range, or a
// start past the end, gives 0, so a test for silence proves something only if the buffer is known
// to be long enough.
float Peak(const std::vector<float>& s, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    float peak = 0;
    for (std::size_t i = from; i < std::min(to, s.size()); ++i)
        peak = std::max(peak, std::fabs(s[i]));
    return peak;
}

std::vector<float> Render(const std::vector<TimedShortMessage>& messages, double seconds) {
    return synth::RenderMessagesOffline(messages, seconds, kRate);
}

// Turns a time into a sample index, cutting off fractions: At(4.0) is 4 * 22050 = 88200.
std::size_t At(double seconds) { return static_cast<std::size_t>(seconds * kRate); }

// ------------------------------------------------------------------ decoding

TEST(SynthDecode, ReadsTheWordsTheProgramSendsAndIgnoresTheRest) {
    // The lowest byte of a word is the status, its low four bits the channel; the next two bytes
    // are the data. 0x007F4091 is thus a note-on for channel 1, key 0x40 = 64, velocity 0x7F =
    // 127. A pitch bend joins both data bytes, seven bits each, the first one low: 0x004000E0
    // gives 64 * 128 + 0 = 8192, and 0x007F7FE2 gives 127 * 128 + 127 = 16383.
    const struct {
        std::uint32_t word;
        Kind kind;
        int channel, data1, data2;
    } cases[] = {
        {0x007F4091, Kind::NoteOn, 1, 64, 127},
        {0x007F2891, Kind::NoteOn, 1, 40, 127},
        {0x00004081, Kind::NoteOff, 1, 64, 0},
        {0x00404081, Kind::NoteOff, 1, 64, 0},   // release velocity is not used
        {0x00004091, Kind::NoteOff, 1, 64, 0},   // note-on with velocity 0
        {0x0001409F, Kind::NoteOn, 15, 64, 1},
        {0x000018C1, Kind::ProgramChange, 1, 24, 0},
        {0x00FF19C1, Kind::ProgramChange, 1, 25, 0},  // one data byte: the second is not read
        {0x00070BB3, Kind::ControlChange, 3, 11, 7},
        {0x004000E0, Kind::PitchBend, 0, 0, 8192},
        {0x007F7FE2, Kind::PitchBend, 2, 0, 16383},
        {0xFF7F4091, Kind::NoteOn, 1, 64, 127},  // bits 24-31 are not looked at
        {0x00804091, Kind::Ignored, 0, 0, 0},     // data byte above 127
        {0x007FC091, Kind::Ignored, 0, 0, 0},     // note above 127 (a negative note's word)
        {0xFFFFFF90, Kind::Ignored, 0, 0, 0},
        {0x80C0, Kind::Ignored, 0, 0, 0},         // program above 127
        {0x00004000, Kind::Ignored, 0, 0, 0},     // no status byte
        {0x0000007F, Kind::Ignored, 0, 0, 0},
        {0x000000F8, Kind::Ignored, 0, 0, 0},     // system real time
        {0x000000FF, Kind::Ignored, 0, 0, 0},
        {0x00004000F0, Kind::Ignored, 0, 0, 0},   // system exclusive
        {0x00407FA1, Kind::Ignored, 0, 0, 0},     // key pressure
        {0x000040D1, Kind::Ignored, 0, 0, 0},     // channel pressure
    };
    for (const auto& c : cases) {
        const auto e = synth::Decode(c.word);
        EXPECT_EQ(e.kind, c.kind) << std::hex << c.word;
        // For an ignored word only the kind is a promise; the zeros in its table row are never
        // compared.
        if (c.kind == Kind::Ignored)
            continue;
        EXPECT_EQ(e.channel, c.channel) << std::hex << c.word;
        EXPECT_EQ(e.data1, c.data1) << std::hex << c.word;
        EXPECT_EQ(e.data2, c.data2) << std::hex << c.word;
    }
}

// ------------------------------------------------------------------ soundfont search

TEST(SynthSoundfont, PrefersTimGM6mbThenTheDefaultLinksThenFluidR3) {
    const char* saved = std::getenv("XDG_DATA_DIRS");
    // The text is copied because setenv may invalidate the pointer getenv returned. Afterwards
    // that pointer serves only to tell an unset variable from an empty one.
    const std::string keep = saved != nullptr ? saved : "";
    // One entry ends in a slash and one is relative. The checks below expect /usr/share/ to yield
    // paths without a double slash, and the relative entry to yield none.
    setenv("XDG_DATA_DIRS", "/opt/share:/usr/share/:relative", 1);
    const auto list = synth::DefaultSoundfontCandidates();
    // The environment is put back before the first assertion, since a failing ASSERT leaves the
    // function and would pass the changed variable on to later tests.
    if (saved != nullptr)
        setenv("XDG_DATA_DIRS", keep.c_str(), 1);
    else
        unsetenv("XDG_DATA_DIRS");

    // A path that is not in the list gets the index list.size(), which is why each path is first
    // asserted to lie below that.
    auto index = [&](const std::string& path) {
        return std::find(list.begin(), list.end(), path) - list.begin();
    };
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front(), "/usr/share/sounds/sf2/TimGM6mb.sf2");
    // Only the relative order of these paths is checked, so other candidates may stand between
    // them. A better file name wins over an earlier directory: TimGM6mb in /opt/share comes before
    // default-GM in /usr/share.
    const std::vector<std::string> order = {
        "/usr/share/sounds/sf2/TimGM6mb.sf2", "/opt/share/sounds/sf2/TimGM6mb.sf2",
        "/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf3/default-GM.sf2",
        "/opt/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf3/default-GM.sf3",
        "/usr/share/sounds/sf2/FluidR3_GM.sf2", "/opt/share/sounds/sf3/FluidR3_GM.sf2"};
    for (std::size_t i = 0; i < order.size(); ++i) {
        ASSERT_LT(index(order[i]), static_cast<long>(list.size())) << order[i];
        if (i > 0) {
            EXPECT_LT(index(order[i - 1]), index(order[i])) << order[i];
        }
    }
    for (const auto& path : list) {
        EXPECT_EQ(std::count(list.begin(), list.end(), path), 1) << path;
        EXPECT_EQ(path.find("relative"), std::string::npos) << path;
    }
}

TEST(SynthSoundfont, NoSoundfontFailsOpenWithOneLine) {
    TempDir empty;
    SynthConfig config = synth::DefaultSynthConfig();
    // The directory exists but neither file does, so the search runs through the whole list and
    // the message has to name a path from it.
    config.soundfonts = {empty.path + "/TimGM6mb.sf2", empty.path + "/default-GM.sf2"};
    auto port = synth::CreateSynthesizerPort(config);
    testing::internal::CaptureStderr();
    EXPECT_EQ(port->Open(), winmm::MMSYSERR_ERROR);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Lines(err), 1) << err;
    EXPECT_NE(err.find("soundfont"), std::string::npos) << err;
    EXPECT_NE(err.find(empty.path), std::string::npos) << err;
    EXPECT_FALSE(port->IsOpen());
    port->ShortMessage(0x007F4091);  // harmless while closed
    EXPECT_EQ(port->Close(), winmm::MMSYSERR_NOERROR);

    // Offline rendering has no port to report through: it returns an empty buffer and puts the
    // reason into the string.
    std::string why;
    EXPECT_TRUE(synth::RenderNotesOffline(25, 64, 0.5, kRate, config, &why).empty());
    EXPECT_NE(why.find("soundfont"), std::string::npos) << why;
}

TEST(SynthSoundfont, SkipsAFileThatIsNoSoundfont) {
    REQUIRE_SOUNDFONT();
    TempDir dir;
    const std::string junk = dir.path + "/TimGM6mb.sf2";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the synthesizer tries to read it.
    std::ofstream(junk) << "not a soundfont";
    SynthConfig config = synth::DefaultSynthConfig();
    // The junk file comes first, so audible output proves that the search went on to the second
    // entry after the first failed to load.
    config.soundfonts = {junk, InstalledSoundfont()};
    EXPECT_GT(Peak(synth::RenderNotesOffline(25, 64, 0.5, kRate, config)), 0.01f);

    config.soundfonts = {junk};
    auto port = synth::CreateSynthesizerPort(config);
    testing::internal::CaptureStderr();
    EXPECT_EQ(port->Open(), winmm::MMSYSERR_ERROR);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Lines(err), 1) << err;
    EXPECT_NE(err.find(junk), std::string::npos) << err;
}

// ------------------------------------------------------------------ offline rendering

TEST(SynthOffline, SoundsOnlyForNoteOnsOnAnyChannel) {
    REQUIRE_SOUNDFONT();
    const std::vector<std::vector<TimedShortMessage>> silent = {
        {},
        {{0.0, 0x00004081}},                  // note-off alone
        {{0.0, 0x00004091}},                  // note-on with velocity 0
        {{0.0, 0x000019C1}},                  // program change alone
        {{0.0, 0x00FF4091}, {0.0, 0x7F4F1}},  // malformed and system messages
        {{0.0, 0x007F40A1}, {0.0, 0x7FD1}},   // pressure
    };
    for (const auto& messages : silent)
        EXPECT_EQ(Peak(Render(messages, 0.5)), 0.0f) << messages.size();
    // The status is merged into a word with key 64 and velocity 127; 0x95, for instance, gives
    // 0x007F4095, a note-on for channel 5. The four values cover channels 0, 1, 5 and 15.
    for (std::uint32_t status : {0x90u, 0x91u, 0x95u, 0x9Fu})
        EXPECT_GT(Peak(Render({{0.0, 0x007F4000u | status}}, 0.5)), 0.01f) << std::hex << status;
}

TEST(SynthOffline, NoteOffAndVelocityZeroReleaseAlikeAndNothingLingers) {
    REQUIRE_SOUNDFONT();
    const auto held = Render({{0.0, 0x000019C1}, {0.0, 0x007F4091}}, 4.0);
    const auto off = Render({{0.0, 0x000019C1}, {0.0, 0x007F4091}, {0.3, 0x00004081}}, 4.0);
    const auto zero = Render({{0.0, 0x000019C1}, {0.0, 0x007F4091}, {0.3, 0x00004091}}, 4.0);
    // The length has to be certain first: Peak returns 0 for a range past the end, so a buffer
    // that is too short would pass the silence check below.
    ASSERT_EQ(off.size(), At(4.0));
    // Compared sample for sample, so rendering must be repeatable: the same events at the same
    // times give identical buffers. The comparisons of whole buffers in the tests that follow rest
    // on this too.
    EXPECT_EQ(off, zero);
    EXPECT_GT(Peak(off, 0, At(0.3)), 0.01f);
    // No reverb or chorus tail: once the release is over the output is exactly 0,
    // while the held note still sounds.
    EXPECT_EQ(Peak(off, At(3.0)), 0.0f);
    EXPECT_GT(Peak(held, At(3.0)), 0.0f);
    // A note-off for another key or channel releases nothing.
    const auto other = Render(
        {{0.0, 0x000019C1}, {0.0, 0x007F4091}, {0.3, 0x00004181}, {0.3, 0x00004082}}, 4.0);
    // 0x00004181 names key 65 on channel 1 and 0x00004082 key 64 on channel 2; neither matches the
    // sounding key 64 on channel 1.
    EXPECT_EQ(other, held);
}

TEST(SynthOffline, ProgramChangeChoosesTheSoundOfItsChannel) {
    REQUIRE_SOUNDFONT();
    // Takes the list by value so that the note can be appended to a copy. All messages carry time
    // 0.0, so the program change acts on the note only if messages with equal times are applied in
    // list order.
    auto note = [](std::vector<TimedShortMessage> before) {
        before.push_back({0.0, 0x007F4091});
        return Render(before, 1.0);
    };
    const auto piano = note({});
    const auto nylon = note({{0.0, 0x000018C1}});
    const auto steel = note({{0.0, 0x000019C1}});
    EXPECT_NE(nylon, steel);
    EXPECT_NE(piano, nylon);
    EXPECT_EQ(note({{0.0, 0x000019C2}}), piano);  // another channel's program
    EXPECT_EQ(note({{0.0, 0x000018C1}, {0.0, 0x000019C1}}), steel);  // the last one counts
    // Asking for program 25 and key 64 directly must give the same samples as sending 0x000019C1
    // and 0x007F4091 as words.
    EXPECT_EQ(synth::RenderNotesOffline(25, 64, 1.0, kRate), steel);
}

TEST(SynthOffline, GuitarNotesAreAudibleAndNeverClip) {
    REQUIRE_SOUNDFONT();
    for (int program = 24; program <= 30; ++program) {
        for (int note : {40, 64}) {
            const auto s = synth::RenderNotesOffline(program, note, 1.0, kRate);
            ASSERT_EQ(s.size(), At(1.0));
            // The lower bound catches a program that is missing or nearly mute. The upper one
            // leaves headroom for several notes at once, as full scale is 1.0.
            const float peak = Peak(s);
            EXPECT_GT(peak, 0.05f) << program << " " << note;
            EXPECT_LT(peak, 0.5f) << program << " " << note;
        }
    }
    // All six strings at once (clicks during a hold overlap) still fit.
    for (std::uint32_t program = 24; program <= 30; ++program) {
        // Builds the program change for channel 1; program 24 gives 0x18C1. The notes are packed
        // likewise, so key 40 becomes 0x007F2891.
        std::vector<TimedShortMessage> chord = {{0.0, 0xC1u | (program << 8)}};
        for (std::uint32_t note : {40u, 45u, 50u, 55u, 59u, 64u})
            chord.push_back({0.0, 0x007F0091u | (note << 8)});
        EXPECT_LT(Peak(Render(chord, 1.0)), 1.0f) << program;
    }
}

// When the output has to be reopened at another sample rate the synthesizer
// is made anew and told what its predecessor had been told.
TEST(SynthOffline, ReplayedChannelStateSoundsLikeTheOriginal) {
    REQUIRE_SOUNDFONT();
    // After these words three notes are still held: key 64 on channel 1, key 48 on channel 2 and
    // key 60 on channel 4. Key 40 has had its note-off, and controller 123 (0x7B) has ended key 52
    // on channel 3. The bend 0x003040E2 is 48 * 128 + 64 = 6208, below the centre of 8192. On
    // channel 4, controller 121 (0x79) resets controllers before the note starts.
    const std::vector<std::uint32_t> words = {
        0x000019C1, 0x006407B1, 0x007F4091, 0x00502891, 0x00002891,  // program, volume, notes
        0x000018C2, 0x00603092, 0x003040E2,                          // program, note, bend
        0x00503493, 0x00007BB3,                                      // note, all notes off
        0x005007B4, 0x007F01B4, 0x000079B4, 0x00603C94,              // reset controllers
    };
    std::string error;
    const SynthConfig config = synth::DefaultSynthConfig();
    auto direct = synth::CreateInstance(config, kRate, &error);
    auto fresh = synth::CreateInstance(config, kRate, &error);
    ASSERT_TRUE(direct && fresh) << error;
    synth::ChannelState state;
    for (std::uint32_t word : words) {
        // Each event goes both to the first synthesizer and to the tracker, in the same order; the
        // second synthesizer sees nothing until the replay.
        const auto event = synth::Decode(word);
        synth::Apply(direct->synth, event);
        state.Track(event);
    }
    // Nothing has been rendered yet, so the held notes of both synthesizers begin at sample 0.
    // Rendering the first one earlier would shift its notes in time and spoil the comparison by
    // sample.
    state.ReplayInto(fresh->synth);
    // Released notes are not replayed: compare once their tails are over.
    auto render = [](fluid_synth_t* synth) {
        std::vector<float> left(At(1.6)), right(left.size());
        // Offset 0 and step 1 for each buffer write the two channels separately instead of
        // interleaved.
        fluid_synth_write_float(synth, static_cast<int>(left.size()), left.data(), 0, 1,
                                right.data(), 0, 1);
        // Drops the first 1.3 of 1.6 seconds, leaving 35280 - 28665 = 6615 samples per channel.
        // Right is appended to left, so one pass over 13230 samples compares both.
        left.erase(left.begin(), left.begin() + At(1.3));
        right.erase(right.begin(), right.begin() + At(1.3));
        left.insert(left.end(), right.begin(), right.end());
        return left;
    };
    const auto a = render(direct->synth), b = render(fresh->synth);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_GT(Peak(a), 0.01f);
    float diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff = std::max(diff, std::fabs(a[i] - b[i]));
    EXPECT_LT(diff, 1e-4f);  // voices may be summed in another order
}

TEST(SynthOffline, RejectsBadArguments) {
    // Each tuple spoils a single argument: the program on either side of 0 to 127, the key above
    // 127, a negative length and a zero rate.
    for (const auto& c : {std::make_tuple(-1, 64, 1.0, kRate), std::make_tuple(128, 64, 1.0, kRate),
                          std::make_tuple(25, 128, 1.0, kRate), std::make_tuple(25, 64, -1.0, kRate),
                          std::make_tuple(25, 64, 1.0, 0)}) {
        std::string why;
        EXPECT_TRUE(synth::RenderNotesOffline(std::get<0>(c), std::get<1>(c), std::get<2>(c),
                                                 std::get<3>(c), synth::DefaultSynthConfig(), &why)
                        .empty());
        EXPECT_FALSE(why.empty());
    }
}

// ------------------------------------------------------------------ no audio output

TEST(SynthPort, NoAudioOutputFailsOpenWithOneLineAndCanRetry) {
    REQUIRE_SOUNDFONT();
    auto port = synth::CreateSynthesizerPort(NoAudioConfig());
    EXPECT_EQ(port->Name(), "MIDI Mapper");
    // The second round shows that a failed open leaves the port closed: it must fail again for
    // want of a driver, not report that it is already open.
    for (int attempt = 0; attempt < 2; ++attempt) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(port->Open(), winmm::MMSYSERR_NODRIVER);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Lines(err), 1) << err;  // none of the libraries' own chatter
        EXPECT_NE(err.find("audio output"), std::string::npos) << err;
        EXPECT_NE(err.find("pulseaudio"), std::string::npos) << err;
        EXPECT_NE(err.find("alsa"), std::string::npos) << err;
        EXPECT_FALSE(port->IsOpen());
        EXPECT_FALSE(port->AudioRunning());
        EXPECT_EQ(port->Soundfont(), "");  // nothing kept after a failed open
        // A note sent after the failed open must be tolerated, and closing a port that never
        // opened still counts as success.
        port->ShortMessage(0x007F4091);
        EXPECT_EQ(port->Close(), winmm::MMSYSERR_NOERROR);
    }
}

TEST(SynthPort, NeverFallsBackToTheFileDriver) {
    REQUIRE_SOUNDFONT();
    TempDir dir;
    const auto cwd = std::filesystem::current_path();
    // The file driver would write into the working directory, so the test moves to an empty one
    // where a stray file cannot go unnoticed.
    std::filesystem::current_path(dir.path);
    // An empty list, the file driver by name and an unknown name must each count as having no
    // output, rather than letting the library pick a driver.
    for (const auto& drivers : std::vector<std::vector<std::string>>{{}, {"file"}, {"nosuchdriver"}}) {
        SynthConfig config = NoAudioConfig();
        config.audioDrivers = drivers;
        auto port = synth::CreateSynthesizerPort(config);
        testing::internal::CaptureStderr();
        EXPECT_EQ(port->Open(), winmm::MMSYSERR_NODRIVER) << drivers.size();
        EXPECT_EQ(Lines(testing::internal::GetCapturedStderr()), 1);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));  // no fluidsynth.wav
    // Goes back before the TempDir is destroyed, so the process is not left in a deleted
    // directory. The checks above are EXPECTs, which do not leave the function early and skip this
    // step.
    std::filesystem::current_path(cwd);
}

// ------------------------------------------------------------------ with an audio server

// Opens the default configuration's output, or skips the test.
std::shared_ptr<synth::SynthesizerPort> OpenOrSkip(SynthConfig config, bool* skip) {
    auto port = synth::CreateSynthesizerPort(std::move(config));
    testing::internal::CaptureStderr();
    const auto result = port->Open();
    const std::string err = testing::internal::GetCapturedStderr();
    *skip = result == winmm::MMSYSERR_NODRIVER;
    // Only a missing driver is a reason to skip. Any other failure is a failed test, and so is any
    // text on stderr from an open that worked.
    if (!*skip) {
        EXPECT_EQ(result, winmm::MMSYSERR_NOERROR) << err;
        EXPECT_EQ(err, "");
    }
    return port;
}

// A macro because GTEST_SKIP and ASSERT_TRUE return from the function they stand in, which has to
// be the test itself. It declares the port variable and skip_ in the caller's scope, so it can be
// used once per scope.
#define OPEN_OR_SKIP(port, config)                                                   \
    bool skip_ = false;                                                              \
    auto port = OpenOrSkip(config, &skip_);                                          \
    if (skip_)                                                                       \
        GTEST_SKIP() << "no audio output here";                                      \
    ASSERT_TRUE(port->IsOpen())

TEST(SynthPort, OpensClosesAndReopens) {
    REQUIRE_SOUNDFONT();
    OPEN_OR_SKIP(port, synth::DefaultSynthConfig());
    EXPECT_TRUE(port->AudioRunning());
    EXPECT_NE(port->AudioDriver(), "");
    EXPECT_NE(port->AudioDriver(), "file");
    EXPECT_EQ(port->Soundfont(), InstalledSoundfont());
    EXPECT_GT(port->SampleRate(), 0.0);
    // A second open is refused and must leave the first intact, since the notes that follow still
    // have to sound.
    EXPECT_EQ(port->Open(), winmm::MMSYSERR_ALLOCATED);
    port->ShortMessage(0x000019C1);
    port->ShortMessage(0x007F4091);
    // Read right after the call with no waiting, so the note must have reached the synthesizer by
    // the time ShortMessage returns.
    EXPECT_GT(port->ActiveVoices(), 0);
    EXPECT_EQ(port->Close(), winmm::MMSYSERR_NOERROR);
    EXPECT_FALSE(port->IsOpen());
    EXPECT_FALSE(port->AudioRunning());
    EXPECT_EQ(port->ActiveVoices(), 0);  // closing silences and releases the synthesizer
    EXPECT_EQ(port->Close(), winmm::MMSYSERR_NOERROR);
    EXPECT_EQ(port->Open(), winmm::MMSYSERR_NOERROR);
    EXPECT_TRUE(port->AudioRunning());
    // The note that was sounding at the close must not come back with the reopened port.
    EXPECT_EQ(port->ActiveVoices(), 0);
    EXPECT_EQ(port->Close(), winmm::MMSYSERR_NOERROR);
}

// Another soundfont chosen while the program runs: the open port plays it
// from the next note, a port prepared with the old one makes its synthesizer
// anew, and a soundfont that does not load leaves the one playing.
TEST(SynthPort, AnotherSoundfontPlaysAtOnce) {
    // Collects candidates that are real files. Symbolic links are left out because a default link
    // may point to another entry, and two names for one soundfont would make the switch below
    // meaningless.
    std::vector<std::string> installed;
    for (const auto& path : synth::DefaultSoundfontCandidates()) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec) && !std::filesystem::is_symlink(path, ec) &&
            std::find(installed.begin(), installed.end(), path) == installed.end())
            installed.push_back(path);
    }
    if (installed.size() < 2)
        GTEST_SKIP() << "two soundfonts are needed (scripts/install-deps installs them)";
    SynthConfig config = synth::MidiMapperConfig({24, 25, 26, 27, 28, 29, 30});
    config.soundfonts = {installed[0]};
    {
        auto prepared = synth::PrepareMidiMapper(config);
        ASSERT_TRUE(prepared);
        // The port was prepared with the first soundfont but is not open yet, so the change has to
        // replace what was made ready.
        EXPECT_TRUE(prepared->SetSoundfonts({installed[1]}));
        if (prepared->Open() != winmm::MMSYSERR_NOERROR)
            GTEST_SKIP() << "no audio output here";
        EXPECT_EQ(prepared->Soundfont(), installed[1]) << "prepared with the old soundfont, opened with the new";
        prepared->Close();
    }
    OPEN_OR_SKIP(port, config);
    EXPECT_EQ(port->Soundfont(), installed[0]);
    port->ShortMessage(0x000019C1);
    // No entry in this list loads, so the call reports failure and the current soundfont stays.
    // The next call has the same missing file first but succeeds through its second entry.
    EXPECT_FALSE(port->SetSoundfonts({"/nonexistent/strumlight.sf2"}));
    EXPECT_EQ(port->Soundfont(), installed[0]);
    EXPECT_TRUE(port->SetSoundfonts({"/nonexistent/strumlight.sf2", installed[1]}));
    EXPECT_EQ(port->Soundfont(), installed[1]);
    // The program change was sent before the switch and is not repeated, so the new soundfont has
    // to take over the state of the channel.
    port->ShortMessage(0x007F4091);
    EXPECT_GT(port->ActiveVoices(), 0) << "the channel kept its program";
    EXPECT_EQ(port->Close(), winmm::MMSYSERR_NOERROR);
    EXPECT_EQ(port->Open(), winmm::MMSYSERR_NOERROR);
    EXPECT_EQ(port->Soundfont(), installed[1]) << "and keeps it in the synthesizers it makes later";
    EXPECT_EQ(port->Close(), winmm::MMSYSERR_NOERROR);
}

TEST(SynthPort, IdleOutputStopsAndTheNextNoteOnReopensIt) {
    REQUIRE_SOUNDFONT();
    SynthConfig config = synth::DefaultSynthConfig();
    // Short times keep the test quick: the output may close after 300 ms of idleness, looked for
    // every 20 ms.
    config.idleStop = 300ms;
    config.checkInterval = 20ms;
    OPEN_OR_SKIP(port, config);
    // The note is released at once, but its tail has to fade before the output is idle; the 10 s
    // limit below covers that and the idle time.
    port->ShortMessage(0x007F4091);
    port->ShortMessage(0x00004091);
    ASSERT_TRUE(port->WaitForAudio(false, 10s));
    EXPECT_EQ(port->AudioOpenCount(), 1);
    // Messages other than note-ons leave it closed.
    for (std::uint32_t word : {0x000019C1u, 0x00004081u, 0x00004091u, 0x00070BB1u})
        port->ShortMessage(word);
    // Here the wait is meant to run out: 200 ms without the output coming back.
    EXPECT_FALSE(port->WaitForAudio(true, 200ms));

    const auto before = std::chrono::steady_clock::now();
    port->ShortMessage(0x007F4091);
    const auto callTook = std::chrono::steady_clock::now() - before;
    EXPECT_LT(callTook, 25ms);  // the caller does not wait for the output to open
    ASSERT_TRUE(port->WaitForAudio(true, 2s));
    EXPECT_EQ(port->AudioOpenCount(), 2);
    // The note that triggered the reopening must itself sound, not just the ones after it.
    EXPECT_GT(port->ActiveVoices(), 0);
    // A held note keeps it open.
    std::this_thread::sleep_for(600ms);
    // 600 ms is twice the idle time, so an output that ignored held notes would have stopped by
    // now.
    EXPECT_TRUE(port->AudioRunning());
    port->ShortMessage(0x00004081);
    EXPECT_TRUE(port->WaitForAudio(false, 10s));
    EXPECT_EQ(port->Close(), winmm::MMSYSERR_NOERROR);
}

TEST(SynthPort, SurvivesMessagesFromSeveralThreadsAndDestructionWhileOpen) {
    REQUIRE_SOUNDFONT();
    SynthConfig config = synth::DefaultSynthConfig();
    // With such short times the idle stop can fall between the notes of the threads, so stopping
    // and reopening meet incoming messages.
    config.idleStop = 30ms;
    config.checkInterval = 5ms;
    OPEN_OR_SKIP(port, config);
    auto burst = [&] {
        // The threads use this flag by reference, which is sound only because burst joins them
        // before it returns.
        std::atomic<bool> stop{false};
        std::vector<std::thread> senders;
        for (std::uint32_t channel = 0; channel < 2; ++channel)
            senders.emplace_back([&, channel] {
                // The flag is read only at the top of a round, so each note-on gets its note-off
                // before the thread ends. Otherwise a held note would keep the output open and the
                // wait after the burst would fail.
                for (std::uint32_t i = 0; !stop; ++i) {
                    // Keys run from 40 to 69 and start over. Channel 1 with key 40 gives the
                    // note-on word 0x007F2891.
                    const std::uint32_t key = 40 + i % 30;
                    port->ShortMessage(0x007F0090u | channel | (key << 8));
                    std::this_thread::sleep_for(std::chrono::milliseconds(i % 7));
                    port->ShortMessage(0x00000080u | channel | (key << 8));
                    std::this_thread::sleep_for(std::chrono::milliseconds(i % 40));
                }
            });
        std::this_thread::sleep_for(700ms);
        stop = true;
        for (auto& t : senders)
            t.join();
    };
    burst();
    ASSERT_TRUE(port->WaitForAudio(false, 10s));
    burst();  // the first note-on reopens while both threads keep sending
    // At least two, not exactly two: the output may also have stopped and reopened during a burst.
    EXPECT_GE(port->AudioOpenCount(), 2);
    port->ShortMessage(0x007F4091);
    port.reset();  // open, a note sounding, maybe reopening: the destructor closes
}

}  // namespace

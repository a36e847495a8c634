// SPDX-License-Identifier: GPL-3.0-or-later
// The soundfont file changing under a running synthesizer (a package upgrade
// replaces it, a backup tool touches it, the user deletes it): choosing
// another guitar and playing a string afterwards must never crash; the
// sound goes on from what was loaded, or the string is silent and the
// synthesizer says why.
#include "app/Instruments.h"
#include "synth/channel_state.h"
#include "synth/soundfont_subset.h"
#include "synth/synth_engine.h"
#include "synth/synth_instance.h"
#include "synth/synth_port.h"
#include "support/soundfont.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;


// Drives a synthesizer without an audio device and judges what it plays by peak level, while the
// soundfont on disk is altered, exchanged or cut many times over. Send turns a packed MIDI word
// into a message for the instance, and Render then pulls frames from it and sums them up in a
// Played. Sound has to be pulled after the note is sent and before it is released, or there is
// nothing to measure. One ChannelState accompanies each instance from its creation, so program
// changes and notes sent later build on the earlier ones.
struct Played {
    float loudest = 0;
    bool finite = true;
};

// Pulls the next stretch of sound at 48000 frames a second, so 0.3 s is 14400 frames, and moves
// the synthesizer on by that much. The rate must match the one given to CreateInstance.
Played Render(synth::Instance& instance, double seconds) {
    std::vector<float> left(static_cast<std::size_t>(seconds * 48000)), right(left.size());
    fluid_synth_write_float(instance.synth, static_cast<int>(left.size()), left.data(), 0, 1, right.data(), 0, 1);
    Played played;
    for (std::size_t i = 0; i < left.size(); ++i) {
        // Checked apart from the peak because std::max keeps its first argument when the second is
        // NaN: a broken sample would leave loudest looking normal.
        played.finite = played.finite && std::isfinite(left[i]) && std::isfinite(right[i]);
        played.loudest = std::max(played.loudest, std::abs(left[i]));
    }
    return played;
}

// The word holds the status in its low byte, then the two data bytes. 0x7F2891 is status 0x91
// (note on, channel 1 counting from 0), key 0x28 = 40, velocity 127; 0x002891 is the same key at
// velocity 0, which releases it.
void Send(synth::Instance& instance, synth::ChannelState& channels, std::uint32_t word) {
    synth::Deliver(instance, channels, synth::Decode(word));
}

TEST(SoundfontChange, AnotherGuitarAfterTheFileChangedNeverCrashes) {
    const std::string original = testing_support::SmallestInstalledSoundfont();
    if (original.empty())
        GTEST_SKIP() << "no General MIDI soundfont installed";
    // What happens to the file once the synthesizer has loaded its part, and
    // whether the strings must still sound afterwards.
    const struct {
        const char* what;
        std::function<void(const std::string&, const std::string&)> change;
        // False does not demand silence: it drops the loudness check and requires a recorded
        // reason instead.
        bool sounds;
    } cases[] = {
        {"touched", [](const std::string& file, const std::string&) {
             struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
             // A modification time 100 seconds ahead differs from the old one however coarse the
             // file system's clock is. The nanoseconds must be overwritten too, since UTIME_NOW
             // there makes the kernel ignore the seconds.
             times[1].tv_sec = time(nullptr) + 100;
             times[1].tv_nsec = 0;
             ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
         }, true},
        {"replaced by a new file, as a package upgrade does", [](const std::string& file, const std::string& from) {
             const std::string fresh = file + ".new";
             fs::copy_file(from, fresh);
             // The rename puts a new inode under the old name; a descriptor opened earlier still
             // reads the old contents. Deleting the file leaves such a descriptor readable as
             // well.
             fs::rename(fresh, file);
         }, true},
        {"deleted", [](const std::string& file, const std::string&) { fs::remove(file); }, true},
        {"cut short in place", [](const std::string& file, const std::string&) {
             // Shortening in place keeps the inode, so even a descriptor opened earlier loses the
             // last two thirds of the data.
             fs::resize_file(file, fs::file_size(file) / 3);
         }, false},
        {"emptied in place", [](const std::string& file, const std::string&) { fs::resize_file(file, 0); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const std::string file = dir.filePath("font.sf2").toStdString();
        fs::copy_file(original, file);
        for (const auto tuning : {synth::SynthConfig::Tuning::Corrected, synth::SynthConfig::Tuning::Plain}) {
            for (const bool part : {true, false}) {
                SCOPED_TRACE(part ? "part of the soundfont loaded" : "the whole soundfont loaded");
                SCOPED_TRACE(tuning == synth::SynthConfig::Tuning::Plain ? "plain" : "corrected");
                if (!fs::exists(file))
                    fs::copy_file(original, file);
                // An empty program list asks for the whole soundfont, so each change is tried
                // against both ways of loading, under both tunings.
                synth::SynthConfig config = synth::MidiMapperConfig(part ? app::instruments::Programs() : std::vector<int>{});
                config.soundfonts = {file};
                config.audioDrivers.clear();
                config.tuning = tuning;
                std::string error;
                auto instance = synth::CreateInstance(config, 48000, &error);
                ASSERT_TRUE(instance) << error;
                synth::ChannelState channels;
                Send(*instance, channels, 0x18C1);    // nylon guitar
                Send(*instance, channels, 0x7F2891);  // E3
                const Played before = Render(*instance, 0.3);
                EXPECT_GT(before.loudest, 0.01f);
                Send(*instance, channels, 0x002891);

                // The instance has loaded and played by now, so the change meets a running
                // synthesizer and not its start.
                c.change(file, original);

                // Two guitars not yet played on this instance come first, then the one heard
                // before the change. The shift in the message below recovers the program number:
                // 0x1BC1 >> 8 is 27.
                for (std::uint32_t program : {0x1BC1u, 0x1DC1u, 0x18C1u}) {  // clean, overdriven, nylon again
                    Send(*instance, channels, program);
                    Send(*instance, channels, 0x7F3491);  // E4
                    const Played after = Render(*instance, 0.3);
                    Send(*instance, channels, 0x003491);
                    EXPECT_TRUE(after.finite);
                    if (c.sounds) {
                        EXPECT_GT(after.loudest, 0.01f) << "program " << (program >> 8);
                    }
                }
                if (!c.sounds) {
                    EXPECT_FALSE(instance->unreadable.empty()) << "a silent string says why";
                }
                // A drum and a piano need the rest of the soundfont.
                Send(*instance, channels, 0x7F2499);
                Send(*instance, channels, 0x00C1);
                Send(*instance, channels, 0x7F3C91);
                // Only finite output is asked for here, because a damaged file may have nothing
                // left to give for these notes.
                EXPECT_TRUE(Render(*instance, 0.3).finite);
                if (!fs::exists(file) || fs::file_size(file) != fs::file_size(original)) {
                    // Removed first because copy_file refuses an existing target, and because the
                    // instance is still alive: a new inode leaves its open file alone. A file
                    // merely touched or replaced has its full size and is kept for the next round.
                    fs::remove(file);
                    fs::copy_file(original, file);
                }
            }
        }
    }
}

// Another soundfont chosen in Preferences plays from the next note on; one
// that does not load leaves the one playing.
TEST(SoundfontChange, AnotherSoundfontPlaysFromTheNextNote) {
    std::vector<std::string> installed;
    for (const auto& path : synth::DefaultSoundfontCandidates()) {
        std::error_code ec;
        // Symbolic links are passed over so that one soundfont under two names does not count as
        // two. The error_code overloads make a missing candidate false instead of throwing.
        if (fs::is_regular_file(path, ec) && !fs::is_symlink(path, ec) &&
            std::find(installed.begin(), installed.end(), path) == installed.end())
            installed.push_back(path);
    }
    if (installed.size() < 2)
        GTEST_SKIP() << "two soundfonts are needed (scripts/install-deps installs them)";
    synth::SynthConfig config = synth::MidiMapperConfig(app::instruments::Programs());
    config.soundfonts = {installed[0]};
    config.audioDrivers.clear();
    std::string error;
    auto instance = synth::CreateInstance(config, 48000, &error);
    ASSERT_TRUE(instance) << error;
    synth::ChannelState channels;
    auto play = [&] {
        Send(*instance, channels, 0x7F3491);
        const Played played = Render(*instance, 0.2);
        Send(*instance, channels, 0x003491);
        // Without this second of draining, the tail of one note could pass for the sound of the
        // next and hide a silent soundfont.
        Render(*instance, 1.0);  // the release dies away
        return played.loudest;
    };
    Send(*instance, channels, 0x19C1);  // steel guitar
    EXPECT_GT(play(), 0.01f);

    QTemporaryDir dir;
    const std::string text = dir.filePath("notes.sf2").toStdString();
    // The temporary stream closes at the end of the statement, so the text is on disk before it is
    // tried as a soundfont.
    std::ofstream(text) << "not a soundfont";
    for (const std::string& bad : {text, dir.filePath("missing.sf2").toStdString()}) {
        EXPECT_FALSE(synth::SwitchSoundfont(*instance, bad)) << bad;
        EXPECT_EQ(instance->soundfont, installed[0]);
        EXPECT_GT(play(), 0.01f) << "the soundfont playing is kept";
    }
    ASSERT_TRUE(synth::SwitchSoundfont(*instance, installed[1]));
    EXPECT_EQ(instance->soundfont, installed[1]);
    const int id = instance->soundfontId;
    // No program change has been sent since the switch, so the preset found on channel 1 shows
    // that the switch itself carried program 25 (0x19) over to the new soundfont.
    fluid_preset_t* preset = fluid_synth_get_channel_preset(instance->synth, 1);
    ASSERT_NE(preset, nullptr) << "the channel kept its program";
    EXPECT_EQ(fluid_sfont_get_id(fluid_preset_get_sfont(preset)), id) << "the next note is the new soundfont's";
    EXPECT_EQ(fluid_preset_get_num(preset), 25);
    EXPECT_GT(play(), 0.01f);
}

// Every cut keeps its file open; cuts of one file share a descriptor, so a
// calibration's dozens of cuts, at reference after reference, do not run
// the process out of them.
TEST(SoundfontChange, CutsOfOneFileShareTheirOpenFile) {
    const std::string font = testing_support::SmallestInstalledSoundfont();
    if (font.empty())
        GTEST_SKIP() << "no General MIDI soundfont installed";
    // Listing the directory opens a descriptor of its own, which is counted in both readings and
    // cancels out.
    auto descriptors = [] {
        std::size_t n = 0;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            (void)entry;
            ++n;
        }
        return n;
    };
    // The first cut comes before the baseline, so the file's shared descriptor is already in it.
    synth::RegisterSubset(font, {24});
    const std::size_t before = descriptors();
    for (int i = 0; i < 200; ++i) {
        // A different rate each round, 44000 to 44199, makes every request distinct while the
        // programs cycle through 24 to 30.
        const synth::SampleRates rates{{0, static_cast<std::uint32_t>(44000 + i)}};
        ASSERT_FALSE(synth::RegisterSubset(font, {24 + i % 7}, nullptr, &rates).empty());
    }
    ASSERT_FALSE(synth::RegisterWhole(font).empty());
    // One more descriptor is allowed after the whole-file registration; one for each cut would add
    // about 200.
    EXPECT_LE(descriptors(), before + 1);
}

}  // namespace

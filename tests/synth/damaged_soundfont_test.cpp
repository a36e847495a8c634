// SPDX-License-Identifier: GPL-3.0-or-later
// Soundfonts that pass the header check but cannot serve: damaged guitar
// samples are found out (never "in tune" with nothing measured), a file
// replaced by another of the same size and date is not taken for the one
// measured before, and pipes or devices in place of the cache never hold up
// a start.
#include "synth/calibration.h"
#include "synth/pitch_correction.h"
#include "synth/synth_port.h"
#include "support/soundfont.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<char>;

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::uint32_t Get32(const Bytes& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Where a chunk's body starts, and its size (first match).
std::pair<std::size_t, std::size_t> FindChunk(const Bytes& b, const char* id) {
    for (std::size_t at = 12; at + 8 <= b.size(); ++at)
        if (std::memcmp(b.data() + at, id, 4) == 0)
            return {at + 8, Get32(b, at + 4)};
    return {0, 0};
}


TEST(DamagedSoundfont, ASoundfontWhoseGuitarsDoNotSoundIsReportedWithItsReason) {
    const std::string original = testing_support::SmallestInstalledSoundfont(".sf2");
    if (original.empty())
        GTEST_SKIP() << "no SF2 soundfont installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(synth::SoundfontProblem(original), "") << "the installed soundfont serves";
    const struct {
        const char* what;
        std::function<void(Bytes&)> damage;
        const char* reason;  // part of the reason given
    } cases[] = {
        {"sample offsets past the data", [](Bytes& b) {
             const auto [at, size] = FindChunk(b, "shdr");
             ASSERT_GT(size, 46u);
             for (std::size_t r = at; r + 46 <= at + size; r += 46) {
                 Put32(b, r + 20, 0x7FFFFF00);
                 Put32(b, r + 24, 0x7FFFFFF0);
             }
         }, "guitar notes"},
        {"zero-length samples", [](Bytes& b) {
             const auto [at, size] = FindChunk(b, "shdr");
             for (std::size_t r = at; r + 46 <= at + size; r += 46)
                 Put32(b, r + 24, Get32(b, r + 20));
         }, "guitar notes"},
        {"silent sample data", [](Bytes& b) {
             const auto [at, size] = FindChunk(b, "smpl");
             ASSERT_GT(size, 0u);
             std::fill(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + size), 0);
         }, "guitar notes"},
        {"preset data FluidSynth refuses", [](Bytes& b) {
             const auto [at, size] = FindChunk(b, "pbag");
             ASSERT_GT(size, 8u);
             std::memcpy(b.data() + at - 8, "pbaX", 4);
         }, "cannot load"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = ReadAll(original);
        c.damage(bytes);
        const std::string file = dir.filePath("damaged.sf2").toStdString();
        WriteAll(file, bytes);
        const std::string problem = synth::SoundfontProblem(file);
        EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
    }
}

TEST(DamagedSoundfont, AMeasurementInWhichNothingSoundedIsNeverKept) {
    QTemporaryDir dir;
    const std::string file = dir.filePath("pitch.txt").toStdString();
    synth::MeasuredPitch silent;
    for (int program = 24; program <= 30; ++program)
        silent.cents[program] = std::vector<double>(42, NAN);
    EXPECT_EQ(synth::MeasuredNotes(silent), 0);
    ASSERT_TRUE(synth::WriteMeasuredPitch(file, silent));
    EXPECT_FALSE(synth::ReadMeasuredPitch(file)) << "an all-nan calibration read as measured";

    synth::MeasuredPitch partly = silent;
    partly.cents[25][0] = 1.5;
    int unmeasured = 0;
    EXPECT_EQ(synth::MeasuredNotes(partly, &unmeasured), 1);
    EXPECT_EQ(unmeasured, 7 * 42 - 1);
    ASSERT_TRUE(synth::WriteMeasuredPitch(file, partly));
    EXPECT_TRUE(synth::ReadMeasuredPitch(file));
}

// cp -p, a restore from a backup: another content under the same name, size
// and modification time.
TEST(DamagedSoundfont, AFileReplacedWithTheSameSizeAndDateIsNotTheOneMeasured) {
    QTemporaryDir dir;
    const std::string font = dir.filePath("font.sf2").toStdString();
    Bytes bytes(4096, 'a');
    WriteAll(font, bytes);
    const auto when = fs::last_write_time(font);
    const std::string cache = synth::CalibrationCacheFile(font, true);
    ASSERT_FALSE(cache.empty());
    synth::MeasuredPitch measured;
    measured.cents[24] = std::vector<double>(42, 30.0);
    ASSERT_TRUE(synth::WriteMeasuredPitch(cache, measured));
    ASSERT_TRUE(synth::CachedPitch(font));

    const struct {
        const char* what;
        std::function<void()> replace;
    } cases[] = {
        {"written over in place", [&] {
             bytes[100] = 'b';
             WriteAll(font, bytes);
         }},
        {"a copy renamed over it", [&] {
             bytes[200] = 'c';
             WriteAll(font + ".new", bytes);
             fs::rename(font + ".new", font);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sleep(0);  // the change time moves on with the write itself
        c.replace();
        fs::last_write_time(font, when);
        ASSERT_EQ(fs::file_size(font), 4096u);
        EXPECT_FALSE(synth::CachedPitch(font)) << "the old calibration was taken for the new file";
        const std::string fresh = synth::CalibrationCacheFile(font, true);
        EXPECT_NE(fresh, cache);
        EXPECT_FALSE(fresh.empty());
    }
}

// Runs `read` on a thread; true when it returns within a few seconds. A
// writer opened on `fifo` afterwards lets a reader stuck on it go.
bool ReturnsSoon(const std::function<void()>& read, const std::string& fifo = {}) {
    auto done = std::async(std::launch::async, read);
    const bool soon = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!soon && !fifo.empty())
        std::ofstream(fifo) << "";
    done.wait();
    return soon;
}

TEST(DamagedSoundfont, APipeOrADeviceInPlaceOfTheCacheIsNotRead) {
    QTemporaryDir dir;
    const std::string fifo = dir.filePath("fifo").toStdString();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = dir.filePath("zero").toStdString();
    fs::create_symlink("/dev/zero", zero);
    for (const std::string& cache : {fifo, zero}) {
        SCOPED_TRACE(cache);
        bool read = true;
        EXPECT_TRUE(ReturnsSoon([&] { read = synth::ReadMeasuredPitch(cache).has_value(); }, cache));
        EXPECT_FALSE(read);
    }
    // The soundfont itself a pipe: no calibration file, no waiting.
    std::string name = "x";
    EXPECT_TRUE(ReturnsSoon([&] { name = synth::CalibrationCacheFile(fifo, true); }, fifo));
    EXPECT_EQ(name, "");
    std::string problem;
    EXPECT_TRUE(ReturnsSoon([&] { problem = synth::SoundfontProblem(fifo); }, fifo));
    EXPECT_NE(problem, "");
    EXPECT_TRUE(ReturnsSoon([&] { synth::FindPitchCorrection(fifo); }, fifo));

    // The cache's index of identities a pipe: the soundfont's cache file is
    // found by hashing it, and nothing waits.
    const std::string font = dir.filePath("font.sf2").toStdString();
    WriteAll(font, Bytes(4096, 'a'));
    const std::string folder = std::string(std::getenv("XDG_CACHE_HOME")) + "/Strumlight";
    fs::create_directories(folder);
    const std::string index = folder + "/identities-2.txt";
    fs::remove(index);
    ASSERT_EQ(mkfifo(index.c_str(), 0600), 0);
    EXPECT_TRUE(ReturnsSoon([&] { name = synth::CalibrationCacheFile(font, true); }, index));
    EXPECT_NE(name, "");
    EXPECT_TRUE(ReturnsSoon([&] { synth::CachedPitch(font); }, index));
    fs::remove(index);
}

}  // namespace

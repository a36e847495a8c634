// SPDX-License-Identifier: GPL-3.0-or-later
// WAV files: every format the tuner reads gives the same samples; the rest
// is refused with a reason.
#include "listener/wav_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

using listener::ParseWav;

// Builds WAV files in memory, field by field, and checks what the reader makes of them: the
// samples it returns, or the reason it gives for refusing. Numbers go in through Put, least
// significant byte first as WAV wants them, whatever the byte order of the host; bits above the
// asked width are dropped. MakeWav puts a ramp, its format chunk and its data chunk together from
// a Format. Most tests hand such bytes straight to ParseWav, while the last two write a file to
// the temporary directory, read it back through WavStream or ReadWav and remove it.
void Put(std::string& b, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<char>(v >> (8 * i)));
}

struct Format {
    std::uint16_t tag;  // 1 PCM, 3 float, 0xFFFE extensible, 0x55 MPEG...
    std::uint16_t channels;
    std::uint16_t bits;
    // Written only when tag is 0xFFFE: {0xFFFE, 1, 32, 3} is mono 32-bit float behind an
    // extensible header.
    std::uint16_t subTag = 1;  // for extensible
};

// A file with `frames` frames of a ramp, each channel the same ramp
// (the second negated and offset so that the mean is known).
std::string MakeWav(const Format& f, int frames, bool extraChunk = false) {
    std::string data;
    // Rounds down, so the 12-bit case stores only the low byte of each sample; that file is there
    // to be refused for its header.
    const int bytes = f.bits / 8;
    const bool isFloat = f.tag == 3 || (f.tag == 0xFFFE && f.subTag == 3);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < f.channels; ++c) {
            // From -0.5 to just under 0.5, so no format clips. A second channel carries the same
            // ramp at half height and with the same sign: frame 0 of 1000 is -0.5 and -0.25, mean
            // -0.375.
            const double v = (c == 0 ? 1 : 0.5) * (i - frames / 2) / static_cast<double>(frames);
            if (isFloat && f.bits == 32) {
                float x = static_cast<float>(v);
                std::uint32_t u;
                std::memcpy(&u, &x, 4);
                Put(data, u, 4);
            } else if (isFloat) {
                // A float of any width but 32 is stored as a double, even in the 16-bit case,
                // whose header still claims 2 bytes a sample.
                std::uint64_t u;
                std::memcpy(&u, &v, 8);
                Put(data, u, 8);
            } else if (f.bits == 8) {  // unsigned
                // Silence is 128 in 8-bit files: -0.5 is stored as 64.
                Put(data, static_cast<std::uint64_t>(128 + std::lround(v * 128)), 1);
            } else {
                const double scale = std::ldexp(1.0, f.bits - 1);
                // Going through a signed 64-bit integer keeps the two's complement low bytes of
                // negative samples: at 16 bits -0.5 becomes -16384, stored as 00 C0.
                Put(data, static_cast<std::uint64_t>(static_cast<std::int64_t>(std::lround(v * scale))), bytes);
            }
        }
    std::string fmt;
    Put(fmt, f.tag, 2);
    Put(fmt, f.channels, 2);
    Put(fmt, 44100, 4);
    // Bytes per second, then bytes per frame: 264600 and 6 for 24-bit stereo.
    Put(fmt, 44100u * f.channels * bytes, 4);
    Put(fmt, f.channels * bytes, 2);
    Put(fmt, f.bits, 2);
    if (f.tag == 0xFFFE) {
        // The extension's length, not counting this field: 2 bytes of valid bits, 4 of channel
        // mask and 16 of sub-format, the first two of which are subTag.
        Put(fmt, 22, 2);
        Put(fmt, f.bits, 2);
        Put(fmt, 0, 4);
        Put(fmt, f.subTag, 2);
        // The length must be given: the literal starts with a zero byte, where a string built
        // without it would end.
        fmt += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
    std::string body = "WAVE";
    body += "fmt ";
    Put(body, fmt.size(), 4);
    body += fmt;
    if (extraChunk) {  // an odd-sized chunk before the data, padded
        body += "LIST";
        // The size leaves out the pad byte, so a reader must step over 4 bytes, not 3, to find the
        // data chunk.
        Put(body, 3, 4);
        body += "abc";
        body.push_back('\0');
    }
    body += "data";
    Put(body, data.size(), 4);
    body += data;
    std::string file = "RIFF";
    // Counts from "WAVE" on, without the 8 bytes of "RIFF" and the size itself.
    Put(file, body.size(), 4);
    return file + body;
}

TEST(ListenerWav, ReadsPcmAndFloatMonoAndStereo) {
    const struct {
        Format format;
        bool extra;
        // One quantization step for 8 and 16 bits, twice the worst rounding error; the wider
        // formats get a little room for float arithmetic.
        double tolerance;
    } cases[] = {
        {{1, 1, 16}, false, 1.0 / 32768},   {{1, 2, 16}, true, 1.0 / 32768},  {{1, 1, 24}, false, 1e-6},
        {{1, 2, 24}, false, 1e-6},          {{1, 1, 32}, true, 1e-7},         {{3, 1, 32}, false, 1e-7},
        {{3, 2, 32}, false, 1e-7},          {{3, 1, 64}, false, 1e-7},        {{0xFFFE, 2, 24, 1}, false, 1e-6},
        {{0xFFFE, 1, 32, 3}, true, 1e-7},   {{1, 1, 8}, false, 1.0 / 128},    {{1, 2, 8}, true, 1.0 / 128},
    };
    const int frames = 1000;
    for (const auto& c : cases) {
        const auto audio = ParseWav(MakeWav(c.format, frames, c.extra));
        const std::string what = "tag " + std::to_string(c.format.tag) + ", " + std::to_string(c.format.channels) +
                                 " ch, " + std::to_string(c.format.bits) + " bits";
        ASSERT_TRUE(audio.ok) << what << ": " << audio.why;
        EXPECT_EQ(audio.sampleRate, 44100) << what;
        EXPECT_EQ(audio.channels, c.format.channels) << what;
        ASSERT_EQ(audio.mono.size(), static_cast<std::size_t>(frames)) << what;
        // Both ends of the ramp and the frames around its zero at frame 500.
        for (int i : {0, 1, 499, 500, 999}) {
            const double v = (i - frames / 2) / static_cast<double>(frames);
            // The second channel is half the first, so the mean is (1 + 0.5) / 2 of the ramp.
            const double mean = c.format.channels == 1 ? v : 0.75 * v;
            EXPECT_NEAR(audio.mono[i], mean, c.tolerance) << what << " frame " << i;
        }
    }
}

TEST(ListenerWav, RefusesWhatItCannotReadWithTheReason) {
    // 30 bytes end inside the format chunk: 12 of RIFF header, 8 of chunk header and 10 of the 16
    // bytes it announces.
    std::string truncatedHeader = MakeWav({1, 1, 16}, 10).substr(0, 30);
    const struct {
        std::string bytes;
        const char* reason;  // a part of the reason
    } cases[] = {
        {"", "not a WAV file"},
        {"RIFF\x04\x00\x00\x00MP3 ", "not a WAV file"},
        {MakeWav({0x55, 2, 16}, 10), "not PCM: WAV format 85"},
        {MakeWav({2, 1, 16}, 10), "not PCM: WAV format 2"},
        {MakeWav({0xFFFE, 1, 16, 2}, 10), "not PCM"},
        {MakeWav({1, 1, 12}, 10), "12-bit PCM"},
        {"RF64\xff\xff\xff\xffWAVEds64", "RF64 is not supported"},
        {"RIFX\x00\x00\x00\x24WAVEfmt ", "big-endian RIFX is not supported"},
        {MakeWav({3, 1, 16}, 10), "16-bit float"},
        {MakeWav({1, 6, 16}, 10), "6 channels"},
        {truncatedHeader, "damaged"},
    };
    for (const auto& c : cases) {
        const auto audio = ParseWav(c.bytes);
        EXPECT_FALSE(audio.ok) << c.reason;
        EXPECT_NE(audio.why.find(c.reason), std::string::npos) << "got: " << audio.why;
    }
    const auto missing = listener::ReadWav("/nonexistent/strumlight.wav");
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.why.find("cannot open"), std::string::npos) << missing.why;
}

// What writers leave behind: an odd chunk without its pad byte, a data size
// never filled in by a recorder that was killed (0 or 0xFFFFFFFF), a data
// chunk longer than the file.
TEST(ListenerWav, ReadsWhatWritersLeaveBehind) {
    const std::string whole = MakeWav({1, 1, 16}, 1000);
    // Where the "data" tag starts: 2044 - 2000 - 8 = 36. The size field follows it at 40.
    const std::size_t dataSize = 2000, dataAt = whole.size() - dataSize - 8;
    auto withDataSize = [&](std::uint32_t size) {
        std::string b = whole;
        for (int i = 0; i < 4; ++i)
            b[dataAt + 4 + i] = static_cast<char>(size >> (8 * i));
        return b;
    };
    std::string unpadded = whole;  // "LIST" of 3 bytes and no pad, before the format
    // Offset 12 is just after "WAVE". The literal is split because "abc" would otherwise be read
    // as more digits of the last hex escape, and the length 11 keeps its zero bytes. The RIFF size
    // stays as it was, now 11 too small, yet all 1000 frames must be read.
    unpadded.insert(12, std::string("LIST\x03\x00\x00\x00" "abc", 11));
    const struct {
        const char* what;
        std::string bytes;
        // Whole frames only: cut by one byte, the data is 1999 bytes, which is 999 frames and half
        // a sample to drop.
        std::size_t frames;
    } cases[] = {
        {"an unpadded odd chunk", unpadded, 1000},
        {"data size 0", withDataSize(0), 1000},
        {"data size 0xFFFFFFFF", withDataSize(0xFFFFFFFFu), 1000},
        {"data size past the end", withDataSize(1u << 30), 1000},
        {"cut mid-frame", whole.substr(0, whole.size() - 1), 999},
    };
    for (const auto& c : cases) {
        const auto audio = ParseWav(c.bytes);
        ASSERT_TRUE(audio.ok) << c.what << ": " << audio.why;
        EXPECT_EQ(audio.mono.size(), c.frames) << c.what;
    }
}

// A tone recorded in anti-phase on the two channels (a microphone wired the
// wrong way round, a stereo widener) cancels in a plain mean.
TEST(ListenerWav, ChannelsInAntiPhaseDoNotCancel) {
    std::string data;
    const int frames = 4800;
    for (int i = 0; i < frames; ++i) {
        const auto v = static_cast<std::int16_t>(std::lround(16000 * std::sin(2 * M_PI * 110.0 * i / 48000)));
        Put(data, static_cast<std::uint16_t>(v), 2);
        // The exact negative of the left sample, so each frame sums to zero.
        Put(data, static_cast<std::uint16_t>(-v), 2);
    }
    std::string fmt;
    Put(fmt, 1, 2), Put(fmt, 2, 2), Put(fmt, 48000, 4), Put(fmt, 48000 * 4, 4), Put(fmt, 4, 2), Put(fmt, 16, 2);
    std::string file = "RIFF";
    // "WAVE", two chunk headers of 8 bytes and their contents: 4 + 8 + 16 + 8 + 19200 = 19236.
    Put(file, 4 + 8 + fmt.size() + 8 + data.size(), 4);
    file += "WAVEfmt ";
    Put(file, fmt.size(), 4);
    file += fmt + "data";
    Put(file, data.size(), 4);
    file += data;
    const auto audio = ParseWav(file);
    ASSERT_TRUE(audio.ok) << audio.why;
    float loudest = 0;
    for (float x : audio.mono)
        loudest = std::max(loudest, std::abs(x));
    // The tone peaks at 16000 / 32768, about 0.49; a plain mean would give 0.
    EXPECT_GT(loudest, 0.4f);
}

// Read a block at a time: the memory taken does not grow with the file, and
// a device that never ends is refused at its first bytes.
TEST(ListenerWav, StreamsTheFileInBlocks) {
    const std::string path = testing::TempDir() + "strumlight_wav_stream.wav";
    std::vector<float> samples(48000 * 20);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 220.0 * static_cast<double>(i) / 48000));
    ASSERT_TRUE(listener::WriteWavFloat(path, samples, 48000));
    listener::WavStream stream;
    ASSERT_TRUE(stream.Open(path)) << stream.Why();
    std::vector<float> block;
    std::size_t total = 0, largest = 0;
    while (stream.Read(block, 4096)) {
        total += block.size();
        // Capacity rather than size, so that a buffer filled with more and then shrunk is caught
        // too.
        largest = std::max(largest, block.capacity());
    }
    EXPECT_EQ(total, samples.size());
    EXPECT_LE(largest, 4096u);
    // The loop ends when Read returns false; the empty reason tells the end of the file from a
    // failure.
    EXPECT_TRUE(stream.Why().empty());
    std::remove(path.c_str());

    listener::WavStream zero;
#ifdef _WIN32
    const char* device = "NUL";  // Windows' device that reads as empty
#else
    const char* device = "/dev/zero";
#endif
    // Open itself must fail: reading /dev/zero to its end would never finish.
    EXPECT_FALSE(zero.Open(device));
    EXPECT_NE(zero.Why().find("not a WAV file"), std::string::npos) << zero.Why();
}

TEST(ListenerWav, WrittenFloatFileReadsBack) {
    std::vector<float> samples{0.0f, 0.25f, -0.5f, 0.999f};
    const std::string path = testing::TempDir() + "strumlight_wav_test.wav";
    ASSERT_TRUE(listener::WriteWavFloat(path, samples, 48000));
    const auto audio = listener::ReadWav(path);
    ASSERT_TRUE(audio.ok) << audio.why;
    EXPECT_EQ(audio.sampleRate, 48000);
    // Compared exactly, even 0.999f, which has no exact binary form: the floats must pass through
    // the file bit for bit, without scaling or rounding.
    EXPECT_EQ(audio.mono, samples);
    std::remove(path.c_str());
}

}  // namespace

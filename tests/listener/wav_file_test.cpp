// WAV files: every format the tuner reads gives the same samples; the rest
// is refused with a reason.
#include "listener/wav_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

using listener::ParseWav;

void Put(std::string& b, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<char>(v >> (8 * i)));
}

struct Format {
    std::uint16_t tag;  // 1 PCM, 3 float, 0xFFFE extensible, 0x55 MPEG...
    std::uint16_t channels;
    std::uint16_t bits;
    std::uint16_t subTag = 1;  // for extensible
};

// A file with `frames` frames of a ramp, each channel the same ramp
// (the second negated and offset so that the mean is known).
std::string MakeWav(const Format& f, int frames, bool extraChunk = false) {
    std::string data;
    const int bytes = f.bits / 8;
    const bool isFloat = f.tag == 3 || (f.tag == 0xFFFE && f.subTag == 3);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < f.channels; ++c) {
            const double v = (c == 0 ? 1 : 0.5) * (i - frames / 2) / static_cast<double>(frames);
            if (isFloat && f.bits == 32) {
                float x = static_cast<float>(v);
                std::uint32_t u;
                std::memcpy(&u, &x, 4);
                Put(data, u, 4);
            } else if (isFloat) {
                std::uint64_t u;
                std::memcpy(&u, &v, 8);
                Put(data, u, 8);
            } else {
                const double scale = std::ldexp(1.0, f.bits - 1);
                Put(data, static_cast<std::uint64_t>(static_cast<std::int64_t>(std::lround(v * scale))), bytes);
            }
        }
    std::string fmt;
    Put(fmt, f.tag, 2);
    Put(fmt, f.channels, 2);
    Put(fmt, 44100, 4);
    Put(fmt, 44100u * f.channels * bytes, 4);
    Put(fmt, f.channels * bytes, 2);
    Put(fmt, f.bits, 2);
    if (f.tag == 0xFFFE) {
        Put(fmt, 22, 2);
        Put(fmt, f.bits, 2);
        Put(fmt, 0, 4);
        Put(fmt, f.subTag, 2);
        fmt += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
    std::string body = "WAVE";
    body += "fmt ";
    Put(body, fmt.size(), 4);
    body += fmt;
    if (extraChunk) {  // an odd-sized chunk before the data, padded
        body += "LIST";
        Put(body, 3, 4);
        body += "abc";
        body.push_back('\0');
    }
    body += "data";
    Put(body, data.size(), 4);
    body += data;
    std::string file = "RIFF";
    Put(file, body.size(), 4);
    return file + body;
}

TEST(ListenerWav, ReadsPcmAndFloatMonoAndStereo) {
    const struct {
        Format format;
        bool extra;
        double tolerance;
    } cases[] = {
        {{1, 1, 16}, false, 1.0 / 32768},   {{1, 2, 16}, true, 1.0 / 32768},  {{1, 1, 24}, false, 1e-6},
        {{1, 2, 24}, false, 1e-6},          {{1, 1, 32}, true, 1e-7},         {{3, 1, 32}, false, 1e-7},
        {{3, 2, 32}, false, 1e-7},          {{3, 1, 64}, false, 1e-7},        {{0xFFFE, 2, 24, 1}, false, 1e-6},
        {{0xFFFE, 1, 32, 3}, true, 1e-7},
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
        for (int i : {0, 1, 499, 500, 999}) {
            const double v = (i - frames / 2) / static_cast<double>(frames);
            const double mean = c.format.channels == 1 ? v : 0.75 * v;
            EXPECT_NEAR(audio.mono[i], mean, c.tolerance) << what << " frame " << i;
        }
    }
}

TEST(ListenerWav, RefusesWhatItCannotReadWithTheReason) {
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
        {MakeWav({1, 1, 8}, 10), "8-bit PCM"},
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

TEST(ListenerWav, WrittenFloatFileReadsBack) {
    std::vector<float> samples{0.0f, 0.25f, -0.5f, 0.999f};
    const std::string path = testing::TempDir() + "strumlight_wav_test.wav";
    ASSERT_TRUE(listener::WriteWavFloat(path, samples, 48000));
    const auto audio = listener::ReadWav(path);
    ASSERT_TRUE(audio.ok) << audio.why;
    EXPECT_EQ(audio.sampleRate, 48000);
    EXPECT_EQ(audio.mono, samples);
    std::remove(path.c_str());
}

}  // namespace

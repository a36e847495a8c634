// SPDX-License-Identifier: GPL-3.0-or-later
// A sound card's interleaved frames to the detector's mono at its rate:
// every encoding and channel count gives the same mono signal, channels in
// anti-phase do not cancel, and a rate change keeps a tone's frequency
// with no seam between blocks.
#include "listener/interleaved_audio.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using listener::MixToMono;
using listener::RateConverter;
using listener::SampleEncoding;

constexpr double kTwoPi = 6.283185307179586;

// Amplitude is 0.5, so gains up to 1 in either sign stay within full scale. The phase comes
// straight from the index, sample i standing at time i / rate, so no rounding builds up and tones
// at two rates can be compared at equal times.
double Tone(double hz, double rate, std::size_t i) { return 0.5 * std::sin(kTwoPi * hz * static_cast<double>(i) / rate); }

// Appends one sample, lowest byte first. Called once a channel within each frame, it builds the
// interleaved layout that MixToMono is given.
void PutSample(std::vector<unsigned char>& out, double v, SampleEncoding encoding) {
    // Keeps only the low bytes of the pattern, which for a negative integer in two's complement
    // are its narrower form: -4194304 is 0xFFC00000 and goes out in three bytes as 00 00 C0.
    auto put = [&](std::uint32_t bits, int bytes) {
        for (int b = 0; b < bytes; ++b)
            out.push_back(static_cast<unsigned char>(bits >> (8 * b)));
    };
    switch (encoding) {
    case SampleEncoding::Float32: {
        const float f = static_cast<float>(v);
        std::uint32_t bits;
        // The bit pattern is wanted here; a cast to an integer would convert the value and lose
        // the fraction.
        std::memcpy(&bits, &f, sizeof bits);
        put(bits, 4);
        break;
    }
    case SampleEncoding::Int16:
        // lround rounds halves away from zero: 0.5 gives 16383.5, so 16384, stored as 00 40. Going
        // through a signed type first keeps negative values defined, as a negative double cast
        // straight to unsigned is not.
        put(static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 32767))), 2);
        break;
    case SampleEncoding::Int24:
        put(static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 8388607))), 3);
        break;
    case SampleEncoding::Int32:
        put(static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 2147483647.0))), 4);
        break;
    }
}

struct MixCase {
    const char* name;
    SampleEncoding encoding;
    int channels;
    std::vector<double> gains;  // a channel's share of the tone; negative: in anti-phase
    // An index into gains, set where the channels cancel so far that the mean is no longer the
    // expected result.
    int loudest;                // the channel heard alone, or -1: the mean
    // Largest error allowed in any sample, full scale being 1. One 16-bit step is about 3e-5,
    // hence 1e-4 there; the finer encodings are held to 1e-6.
    double tolerance;
};

class ListenerMixing : public ::testing::TestWithParam<MixCase> {};

TEST_P(ListenerMixing, GivesTheMeanOfTheChannelsOrTheLoudestWhereTheyCancel) {
    const MixCase& c = GetParam();
    // 20 ms at 48 kHz, or 4.4 periods of the 220 Hz tone, so peaks of both signs are compared.
    constexpr std::size_t kFrames = 960;
    std::vector<unsigned char> data;
    for (std::size_t i = 0; i < kFrames; ++i)
        for (int ch = 0; ch < c.channels; ++ch)
            PutSample(data, c.gains[static_cast<std::size_t>(ch)] * Tone(220, 48000, i), c.encoding);
    std::vector<float> mono{7.0f};  // what was there before stays
    MixToMono(data.data(), kFrames, c.channels, c.encoding, mono);
    ASSERT_EQ(mono.size(), kFrames + 1);
    EXPECT_EQ(mono[0], 7.0f);
    double mean = 0;
    for (double g : c.gains)
        mean += g;
    mean /= c.channels;
    // With gains -0.6 and 0.9 the mean would be 0.15, but the right channel's 0.9 is expected. The
    // sign counts too: the case of two against two expects -1, not 1.
    const double gain = c.loudest < 0 ? mean : c.gains[static_cast<std::size_t>(c.loudest)];
    double worst = 0;
    for (std::size_t i = 0; i < kFrames; ++i)
        worst = std::max(worst, std::abs(mono[i + 1] - gain * Tone(220, 48000, i)));
    EXPECT_LT(worst, c.tolerance) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    EveryEncoding, ListenerMixing,
    ::testing::Values(
        MixCase{"mono float", SampleEncoding::Float32, 1, {1}, -1, 1e-6},
        MixCase{"stereo float", SampleEncoding::Float32, 2, {1, 1}, -1, 1e-6},
        MixCase{"stereo float, one channel softer", SampleEncoding::Float32, 2, {1, 0.5}, -1, 1e-6},
        MixCase{"5.1 float", SampleEncoding::Float32, 6, {1, 1, 1, 1, 1, 1}, -1, 1e-6},
        MixCase{"mono 16-bit", SampleEncoding::Int16, 1, {1}, -1, 1e-4},
        MixCase{"stereo 16-bit", SampleEncoding::Int16, 2, {1, 1}, -1, 1e-4},
        MixCase{"4 channels 16-bit", SampleEncoding::Int16, 4, {1, 0.5, 1, 0.5}, -1, 1e-4},
        MixCase{"stereo 24-bit", SampleEncoding::Int24, 2, {1, 1}, -1, 1e-6},
        MixCase{"stereo 32-bit", SampleEncoding::Int32, 2, {1, 1}, -1, 1e-6},
        MixCase{"stereo float in anti-phase", SampleEncoding::Float32, 2, {1, -1}, 0, 1e-6},
        MixCase{"stereo 16-bit in anti-phase, right louder", SampleEncoding::Int16, 2, {-0.6, 0.9}, 1, 1e-4},
        MixCase{"4 channels float, two against two", SampleEncoding::Float32, 4, {0.8, -0.8, 0.8, -1}, 3, 1e-6}),
    [](const ::testing::TestParamInfo<MixCase>& info) {
        // Test names may hold only letters, digits and underscores, so "5.1 float" becomes
        // "51float". Two cases whose names differ only in spaces or punctuation would clash.
        std::string name;
        for (const char* p = info.param.name; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p)))
                name += *p;
        return name;
    });

struct RateCase {
    double from;
    double to;
    double hz;
};

class ListenerRateChange : public ::testing::TestWithParam<RateCase> {};

// The converted tone is the same tone sampled at the new rate: its
// frequency is kept, and uneven blocks join without a seam.
TEST_P(ListenerRateChange, KeepsTheToneAcrossUnevenBlocks) {
    const RateCase& c = GetParam();
    const std::size_t in = static_cast<std::size_t>(c.from);  // one second
    std::vector<float> tone(in);
    for (std::size_t i = 0; i < in; ++i)
        tone[i] = static_cast<float>(Tone(c.hz, c.from, i));
    // One converter and one output vector serve all the blocks, so a position lost between two
    // pushes would show up as an error in the tone.
    RateConverter converter(c.from, c.to);
    std::vector<float> out;
    // Blocks of 1 and 3 samples test steps shorter than or close to the spacing of the output,
    // which is 2 input samples from 96 to 48 kHz.
    const std::size_t blocks[] = {1, 441, 7, 1024, 480, 3};
    std::size_t at = 0;
    for (std::size_t b = 0; at < in; ++b) {
        // The last block is cut to what is left, so that the read stays inside the tone.
        const std::size_t n = std::min(blocks[b % 6], in - at);
        converter.Push(tone.data() + at, n, out);
        at += n;
    }
    // The end may differ by one input sample's worth of output plus one: from 16 to 48 kHz that is
    // 3 + 1 samples.
    EXPECT_NEAR(static_cast<double>(out.size()), c.to, c.to / c.from + 1.0);
    // Linear interpolation's error grows with the tone's frequency.
    const double step = kTwoPi * c.hz / c.from;
    // A straight line between points misses a curve by at most the spacing squared times the
    // largest second derivative, over 8. For 1318.5 Hz at 44.1 kHz the step is 0.188 radians,
    // which allows about 0.0022; the 1e-6 is for float rounding.
    const double allowed = 0.5 * step * step / 8 + 1e-6;
    double worst = 0;
    // Output i is expected at exactly i / c.to seconds, so a constant delay or a slow drift fails
    // as well as a jump.
    for (std::size_t i = 0; i < out.size(); ++i)
        worst = std::max(worst, std::abs(out[i] - Tone(c.hz, c.to, i)));
    EXPECT_LT(worst, allowed) << c.from << " Hz to " << c.to << " Hz, " << c.hz << " Hz tone";
}

INSTANTIATE_TEST_SUITE_P(Rates, ListenerRateChange,
                         ::testing::Values(RateCase{44100, 48000, 82.41}, RateCase{44100, 48000, 1318.5},
                                           RateCase{96000, 48000, 110}, RateCase{48000, 48000, 659.26},
                                           RateCase{16000, 48000, 196}, RateCase{32000, 44100, 440}),
                         [](const ::testing::TestParamInfo<RateCase>& info) {
                             // The casts drop the fraction, whose point a test name may not hold:
                             // 82.41 becomes "82". Cases with the same rates must therefore differ
                             // in whole hertz.
                             return std::to_string(static_cast<int>(info.param.from)) + "To" +
                                    std::to_string(static_cast<int>(info.param.to)) + "At" +
                                    std::to_string(static_cast<int>(info.param.hz)) + "Hz";
                         });

}  // namespace

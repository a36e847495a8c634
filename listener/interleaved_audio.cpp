// SPDX-License-Identifier: GPL-3.0-or-later
#include "listener/interleaved_audio.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace listener {

namespace {

// Turns raw interleaved sound into mono floats and, as a separate step, changes the rate of a
// float stream. The mixer finds each sample by its encoding's byte width, decodes it to a float
// and keeps nothing between calls. The rate converter carries its read position and the last input
// sample from block to block, so one instance serves one stream, fed in order.
float Sample(const unsigned char* p, SampleEncoding encoding) {
    switch (encoding) {
    case SampleEncoding::Float32: {
        float value;
        std::memcpy(&value, p, sizeof value);
        // A NaN or infinity would otherwise spread through the channel sum and the energies of the
        // whole block.
        return std::isfinite(value) ? value : 0.0f;
    }
    case SampleEncoding::Int16:
        return static_cast<float>(static_cast<std::int16_t>(p[0] | (p[1] << 8))) / 32768.0f;
    case SampleEncoding::Int24: {
        // The three bytes fill the top of the word so that the sign lands in bit 31: bytes 00 00
        // 80 become 0x80000000, which gives -1.0.
        const std::uint32_t u = static_cast<std::uint32_t>(p[0]) << 8 | static_cast<std::uint32_t>(p[1]) << 16 |
                                static_cast<std::uint32_t>(p[2]) << 24;
        return static_cast<float>(static_cast<std::int32_t>(u)) / 2147483648.0f;
    }
    case SampleEncoding::Int32: {
        const std::uint32_t u = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        return static_cast<float>(static_cast<std::int32_t>(u)) / 2147483648.0f;
    }
    }
    return 0.0f;
}

}  // namespace

int BytesPerSample(SampleEncoding encoding) {
    switch (encoding) {
    case SampleEncoding::Float32:
    case SampleEncoding::Int32:
        return 4;
    case SampleEncoding::Int16:
        return 2;
    case SampleEncoding::Int24:
        return 3;
    }
    return 4;
}

void MixToMono(const unsigned char* data, std::size_t frames, int channels, SampleEncoding encoding,
               std::vector<float>& out) {
    if (frames == 0 || channels < 1)
        return;
    const std::size_t bytes = static_cast<std::size_t>(BytesPerSample(encoding));
    const std::size_t frameBytes = bytes * static_cast<std::size_t>(channels);
    const std::size_t first = out.size();
    out.resize(first + frames);
    // Taken after the resize, which may move the storage.
    float* mono = out.data() + first;
    if (channels == 1) {
        for (std::size_t i = 0; i < frames; ++i)
            mono[i] = Sample(data + i * bytes, encoding);
        return;
    }
    std::vector<double> energy(static_cast<std::size_t>(channels), 0.0);
    double mean = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const unsigned char* frame = data + i * frameBytes;
        float sum = 0;
        for (int c = 0; c < channels; ++c) {
            const float s = Sample(frame + static_cast<std::size_t>(c) * bytes, encoding);
            energy[static_cast<std::size_t>(c)] += static_cast<double>(s) * s;
            sum += s;
        }
        mono[i] = sum / static_cast<float>(channels);
        mean += static_cast<double>(mono[i]) * mono[i];
    }
    const auto loudest = std::max_element(energy.begin(), energy.end());
    // With one of two channels silent, the mean holds exactly a quarter of the other's energy, and
    // the strict comparison keeps the mean. Samples of 0.5 and -0.5 average to 0, so the block is
    // decoded again from one channel.
    if (mean < 0.25 * *loudest) {
        const std::size_t which = static_cast<std::size_t>(loudest - energy.begin());
        for (std::size_t i = 0; i < frames; ++i)
            mono[i] = Sample(data + i * frameBytes + which * bytes, encoding);
    }
}

RateConverter::RateConverter(double fromHz, double toHz) : step_(fromHz / toHz) {}

void RateConverter::Push(const float* samples, std::size_t count, std::vector<float>& out) {
    if (count == 0)
        return;
    if (step_ == 1.0) {
        out.insert(out.end(), samples, samples + count);
        return;
    }
    // Output samples between the previous block's last input sample (-1)
    // and this block's last (count - 1).
    const double end = static_cast<double>(count) - 1.0;
    // Stopping before the last sample keeps samples[i + 1] inside the block.
    while (position_ < end) {
        const double whole = std::floor(position_);
        const auto i = static_cast<std::ptrdiff_t>(whole);
        const float a = i < 0 ? last_ : samples[i];
        const float b = samples[i + 1];
        out.push_back(a + static_cast<float>(position_ - whole) * (b - a));
        position_ += step_;
    }
    // The loop ends at count - 1 or beyond, so the new position is at least -1, where last_ stands
    // in. With step 2 and three samples, position 2 becomes -1 and the next block's first output
    // is last_.
    position_ -= static_cast<double>(count);
    last_ = samples[count - 1];
}

}  // namespace listener

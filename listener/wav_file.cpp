#include "listener/wav_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

namespace listener {

namespace {

std::uint32_t U32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint16_t U16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}

WavAudio Refuse(std::string why) {
    WavAudio audio;
    audio.why = std::move(why);
    return audio;
}

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

// One sample at `p` as a float in [-1, 1).
float Sample(const unsigned char* p, int bits, bool isFloat) {
    if (isFloat) {
        if (bits == 32) {
            float f;
            std::uint32_t u = p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
            std::memcpy(&f, &u, 4);
            return f;
        }
        std::uint64_t u = 0;
        for (int i = 7; i >= 0; --i)
            u = u << 8 | p[i];
        double d;
        std::memcpy(&d, &u, 8);
        return static_cast<float>(d);
    }
    switch (bits) {
    case 16:
        return static_cast<float>(static_cast<std::int16_t>(p[0] | p[1] << 8)) / 32768.0f;
    case 24: {
        std::int32_t v = p[0] | p[1] << 8 | p[2] << 16;
        if (v & 0x800000)
            v -= 0x1000000;
        return static_cast<float>(v) / 8388608.0f;
    }
    default: {
        const std::uint32_t u = p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(u)) / 2147483648.0);
    }
    }
}

}  // namespace

WavAudio ParseWav(const std::string& b) {
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0)
        return Refuse("not a WAV file (no RIFF/WAVE header)");
    bool haveFormat = false;
    std::uint16_t format = 0, channels = 0, bits = 0, blockAlign = 0;
    std::uint32_t rate = 0;
    std::size_t at = 12;
    while (at + 8 <= b.size()) {
        const std::string id = b.substr(at, 4);
        const std::uint32_t size = U32(b, at + 4);
        const std::size_t body = at + 8;
        if (id == "fmt ") {
            if (size < 16 || body + size > b.size())
                return Refuse("damaged WAV file (short format chunk)");
            format = U16(b, body);
            channels = U16(b, body + 2);
            rate = U32(b, body + 4);
            blockAlign = U16(b, body + 12);
            bits = U16(b, body + 14);
            if (format == kFormatExtensible) {
                if (size < 40)
                    return Refuse("damaged WAV file (short extensible format chunk)");
                format = U16(b, body + 24);  // the sub-format's first two bytes
            }
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat)
                return Refuse("damaged WAV file (data before the format chunk)");
            if (format != kFormatPcm && format != kFormatFloat)
                return Refuse("not PCM: WAV format " + std::to_string(format) +
                              " (only PCM and IEEE float are read)");
            const bool isFloat = format == kFormatFloat;
            if (isFloat ? (bits != 32 && bits != 64) : (bits != 16 && bits != 24 && bits != 32))
                return Refuse(std::to_string(bits) + "-bit " + (isFloat ? "float" : "PCM") +
                              " samples are not read (16, 24 or 32-bit PCM, 32 or 64-bit float)");
            if (channels < 1 || channels > 2)
                return Refuse(std::to_string(channels) + " channels (only mono and stereo are read)");
            if (rate < 8000 || rate > 384000)
                return Refuse("sample rate " + std::to_string(rate) + " Hz is out of range");
            const int bytes = bits / 8;
            if (blockAlign != bytes * channels)
                return Refuse("damaged WAV file (block size does not match the format)");
            // A data chunk cut short by an interrupted recording is read as
            // far as it goes.
            const std::size_t available = std::min<std::size_t>(size, b.size() - body);
            const std::size_t frames = available / blockAlign;
            WavAudio audio;
            audio.ok = true;
            audio.sampleRate = static_cast<int>(rate);
            audio.channels = channels;
            audio.bitsPerSample = bits;
            audio.isFloat = isFloat;
            audio.mono.resize(frames);
            const auto* p = reinterpret_cast<const unsigned char*>(b.data() + body);
            for (std::size_t i = 0; i < frames; ++i, p += blockAlign) {
                float sum = 0;
                for (int c = 0; c < channels; ++c)
                    sum += Sample(p + c * bytes, bits, isFloat);
                audio.mono[i] = sum / static_cast<float>(channels);
            }
            return audio;
        }
        at = body + size + (size & 1);  // chunks are padded to even sizes
    }
    return Refuse(haveFormat ? "damaged WAV file (no data chunk)" : "damaged WAV file (no format chunk)");
}

WavAudio ReadWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Refuse(std::string("cannot open: ") + std::strerror(errno));
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        return Refuse("cannot read the file");
    return ParseWav(bytes.str());
}

bool WriteWavFloat(const std::string& path, const std::vector<float>& mono, int sampleRate) {
    std::ofstream out(path, std::ios::binary);
    if (!out)
        return false;
    auto u32 = [&](std::uint32_t v) {
        const char c[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
        out.write(c, 4);
    };
    auto u16 = [&](std::uint16_t v) {
        const char c[2] = {static_cast<char>(v), static_cast<char>(v >> 8)};
        out.write(c, 2);
    };
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(mono.size() * 4);
    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(kFormatFloat);
    u16(1);
    u32(static_cast<std::uint32_t>(sampleRate));
    u32(static_cast<std::uint32_t>(sampleRate) * 4);
    u16(4);
    u16(32);
    out.write("data", 4);
    u32(dataBytes);
    for (float f : mono) {
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        u32(u);
    }
    return static_cast<bool>(out);
}

}  // namespace listener

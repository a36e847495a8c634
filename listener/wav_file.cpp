// SPDX-License-Identifier: GPL-3.0-or-later
#include "listener/wav_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <new>

namespace listener {

namespace {

// Reads WAV files into mono float samples and writes them back as 32-bit float. WavStream takes
// its bytes from a Source, either a file descriptor or a string in memory, so the parsing is the
// same for both. Open or OpenBytes must succeed first: ReadHeaders walks the chunks, checks the
// format and leaves the source at the first sample. Each Read then takes one block from there,
// decodes it with Sample and mixes two channels into one. ReadAll repeats this to the end for
// ParseWav and ReadWav.
std::uint32_t U32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t U16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
// An extensible chunk keeps its real format code further in, and ReadHeaders replaces this value
// with that one.
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// A format chunk is 16 to 40 bytes; anything much longer is not one.
constexpr std::uint32_t kMaxFormatChunk = 4096;
// Chunks before the samples: a file with more is damaged, or not a file.
constexpr int kMaxChunks = 10000;

// One sample at `p` as a float in [-1, 1).
float Sample(const unsigned char* p, int bits, bool isFloat) {
    if (isFloat) {
        if (bits == 32) {
            float f;
            // The bits are put together by U32 and then copied, so neither the host's byte order
            // nor the alignment of `p` matters.
            const std::uint32_t u = U32(p);
            std::memcpy(&f, &u, 4);
            return f;
        }
        std::uint64_t u = 0;
        // From the last byte to the first, since the file stores the lowest byte first.
        for (int i = 7; i >= 0; --i)
            u = u << 8 | p[i];
        double d;
        std::memcpy(&d, &u, 8);
        return static_cast<float>(d);
    }
    switch (bits) {
    case 8:  // unsigned, 128 the middle
        // 0 becomes -1, 128 becomes 0 and 255 becomes 127/128, about 0.992.
        return static_cast<float>(static_cast<int>(p[0]) - 128) / 128.0f;
    case 16:
        return static_cast<float>(static_cast<std::int16_t>(U16(p))) / 32768.0f;
    case 24: {
        // Three bytes do not fill the int, so the sign is carried over by hand: FF FF FF gives
        // 0xFFFFFF, bit 23 is set, and taking away 0x1000000 leaves -1.
        std::int32_t v = p[0] | p[1] << 8 | p[2] << 16;
        if (v & 0x800000)
            v -= 0x1000000;
        return static_cast<float>(v) / 8388608.0f;
    }
    default:
        return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(U32(p))) / 2147483648.0);
    }
}

}  // namespace

// Where the bytes come from: a file (read as it goes) or bytes in memory.
class WavStream::Source {
public:
    virtual ~Source() = default;
    // Up to `count` bytes; fewer only at the end or on an error (Failed()).
    virtual std::size_t Read(void* buffer, std::size_t count) = 0;
    // Passes over `count` bytes; false when the end comes first.
    virtual bool Skip(std::uint64_t count) = 0;
    // Bytes in memory cannot fail to be read, so only the file source overrides this.
    virtual bool Failed() const { return false; }
};

namespace {

// The few file calls the reader makes, by their POSIX names. Windows'
// C runtime has them under other names, opens in text mode unless told,
// and keeps a 32-bit offset in its plain ones.
#ifdef _WIN32
using FileInfo = struct _stat64;
using Offset = __int64;
int StatFd(int fd, FileInfo* info) { return ::_fstat64(fd, info); }
Offset Seek(int fd, Offset offset, int whence) { return ::_lseeki64(fd, offset, whence); }
// _read takes an unsigned count and returns an int, so one call asks for at most 1 GiB.
// FileSource::Read loops until it has the rest.
long ReadFd(int fd, void* buffer, std::size_t count) {
    return ::_read(fd, buffer, static_cast<unsigned>(std::min<std::size_t>(count, 1u << 30)));
}
void CloseFd(int fd) { ::_close(fd); }
// The path is in the bytes the program was given (the system's code page).
int OpenForReading(const std::string& path) { return ::_open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT); }
// _open fails on a folder with a general error, so Open asks here to give the real reason.
bool IsFolder(const std::string& path) {
    FileInfo info{};
    return ::_stat64(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
#else
using FileInfo = struct stat;
using Offset = off_t;
int StatFd(int fd, FileInfo* info) { return ::fstat(fd, info); }
Offset Seek(int fd, Offset offset, int whence) { return ::lseek(fd, offset, whence); }
ssize_t ReadFd(int fd, void* buffer, std::size_t count) { return ::read(fd, buffer, count); }
void CloseFd(int fd) { ::close(fd); }
// O_NOCTTY keeps a terminal given as the path from becoming the controlling one; O_CLOEXEC keeps
// the descriptor out of programs started later.
int OpenForReading(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); }
bool IsFolder(const std::string&) { return false; }  // opened, then told by fstat
#endif

class FileSource final : public WavStream::Source {
public:
    // Takes over the descriptor and closes it at the end. Only a regular file counts as seekable;
    // a pipe or a device has no useful size, so Skip reads through it.
    explicit FileSource(int fd) : fd_(fd) {
        FileInfo info{};
        seekable_ = StatFd(fd_, &info) == 0 && S_ISREG(info.st_mode);
    }
    ~FileSource() override { CloseFd(fd_); }
    // One call may return less than asked, as pipes often do, so this goes on until `count` is
    // reached, the end comes or an error occurs. Callers can therefore take a short result as the
    // end.
    std::size_t Read(void* buffer, std::size_t count) override {
        auto* out = static_cast<unsigned char*>(buffer);
        std::size_t done = 0;
        while (done < count) {
            const auto got = ReadFd(fd_, out + done, count - done);
            // A signal came before any data: not an error, so the same read is tried again.
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                failed_ = true;
            // 0 is the end of the file and stops the loop without marking a failure.
            if (got <= 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    }
    bool Skip(std::uint64_t count) override {
        if (seekable_) {
            const Offset at = Seek(fd_, 0, SEEK_CUR);
            FileInfo info{};
            if (at >= 0 && StatFd(fd_, &info) == 0) {
                // Seeking past the end succeeds, so the size is checked first: at byte 100 of 150,
                // skipping 60 is refused. The min keeps the remainder at 0, not negative, if the
                // file has shrunk below the current position.
                if (count > static_cast<std::uint64_t>(info.st_size - std::min<Offset>(at, info.st_size)))
                    return false;
                return Seek(fd_, static_cast<Offset>(count), SEEK_CUR) >= 0;
            }
        }
        unsigned char scratch[8192];
        while (count > 0) {
            // Without seeking, the bytes are read and thrown away, up to 8192 at a time.
            const std::size_t n = Read(scratch, static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof scratch)));
            if (n == 0)
                return false;
            count -= n;
        }
        return true;
    }
    bool Failed() const override { return failed_; }

private:
    int fd_;
    bool seekable_ = false;
    bool failed_ = false;
};

class BytesSource final : public WavStream::Source {
public:
    explicit BytesSource(std::string bytes) : bytes_(std::move(bytes)) {}
    std::size_t Read(void* buffer, std::size_t count) override {
        // at_ never passes the size, so the subtraction cannot wrap; at the end it gives 0.
        const std::size_t n = std::min(count, bytes_.size() - at_);
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        return n;
    }
    bool Skip(std::uint64_t count) override {
        if (count > bytes_.size() - at_)
            return false;
        at_ += static_cast<std::size_t>(count);
        return true;
    }

private:
    std::string bytes_;
    std::size_t at_ = 0;
};

}  // namespace

WavStream::WavStream() = default;
WavStream::~WavStream() = default;

// Dropping the source closes the file and makes a later Read return false. The return value lets
// callers refuse in one statement.
bool WavStream::Refuse(std::string why) {
    why_ = std::move(why);
    source_.reset();
    return false;
}

bool WavStream::Open(const std::string& path) {
    why_.clear();
    const int fd = OpenForReading(path);
    if (fd < 0) {
        // Kept at once, because the stat inside IsFolder may overwrite errno.
        const int why = errno;
        if (IsFolder(path))  // Windows opens no folder as a file
            return Refuse("cannot open: it is a folder");
        return Refuse(std::string("cannot open: ") + std::strerror(why));
    }
    // POSIX opens a folder for reading without complaint, so it is caught here. No FileSource owns
    // the descriptor yet, hence the explicit close.
    FileInfo info{};
    if (StatFd(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        CloseFd(fd);
        return Refuse("cannot open: it is a folder");
    }
    source_ = std::make_unique<FileSource>(fd);
    return ReadHeaders();
}

bool WavStream::OpenBytes(std::string bytes) {
    why_.clear();
    source_ = std::make_unique<BytesSource>(std::move(bytes));
    return ReadHeaders();
}

// Chunks may come in any order and unknown ones are skipped, but the format must precede the data.
// Every failure goes through Refuse, so a false result always has a reason and leaves no source.
bool WavStream::ReadHeaders() {
    unsigned char riff[12];
    const std::size_t got = source_->Read(riff, sizeof riff);
    if (source_->Failed())
        return Refuse(std::string("cannot read the file: ") + std::strerror(errno));
    // The relatives of RIFF are named before the general refusal. `got` is tested first because a
    // short file leaves the rest of `riff` unset.
    if (got >= 4 && std::memcmp(riff, "RF64", 4) == 0)
        return Refuse("RF64 is not supported (only RIFF WAV files of up to 4 GB are read)");
    if (got >= 4 && std::memcmp(riff, "RIFX", 4) == 0)
        return Refuse("big-endian RIFX is not supported (only little-endian RIFF WAV files are read)");
    if (got < 12 || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return Refuse("not a WAV file (no RIFF/WAVE header)");
    bool haveFormat = false;
    std::uint16_t format = 0, channels = 0, bits = 0, blockAlign = 0;
    std::uint32_t rate = 0;
    unsigned char header[8];
    std::size_t carried = 0;  // header bytes already read (after an unpadded odd chunk)
    for (int chunk = 0; chunk < kMaxChunks; ++chunk) {
        // Normally 8 bytes; only 7 when the previous chunk's missing pad byte already gave the
        // first one.
        if (source_->Read(header + carried, 8 - carried) != 8 - carried)
            break;
        carried = 0;
        const std::uint32_t size = U32(header + 4);
        if (std::memcmp(header, "fmt ", 4) == 0) {
            // The upper bound also protects `body`, which holds just kMaxFormatChunk bytes.
            if (size < 16 || size > kMaxFormatChunk)
                return Refuse("damaged WAV file (format chunk of " + std::to_string(size) + " bytes)");
            unsigned char body[kMaxFormatChunk];
            if (source_->Read(body, size) != size)
                return Refuse("damaged WAV file (short format chunk)");
            format = U16(body);
            channels = U16(body + 2);
            rate = U32(body + 4);
            blockAlign = U16(body + 12);
            bits = U16(body + 14);
            if (format == kFormatExtensible) {
                // The 16-byte sub-format starts at offset 24, so the chunk must reach 40.
                if (size < 40)
                    return Refuse("damaged WAV file (short extensible format chunk)");
                format = U16(body + 24);  // the sub-format's first two bytes
            }
            haveFormat = true;
        } else if (std::memcmp(header, "data", 4) == 0) {
            // Without the format there is no frame size to read the samples by.
            if (!haveFormat)
                return Refuse("damaged WAV file (data before the format chunk)");
            if (format != kFormatPcm && format != kFormatFloat)
                return Refuse("not PCM: WAV format " + std::to_string(format) +
                              " (only PCM and IEEE float are read)");
            const bool isFloat = format == kFormatFloat;
            if (isFloat ? (bits != 32 && bits != 64) : (bits != 8 && bits != 16 && bits != 24 && bits != 32))
                return Refuse(std::to_string(bits) + "-bit " + (isFloat ? "float" : "PCM") +
                              " samples are not read (8, 16, 24 or 32-bit PCM, 32 or 64-bit float)");
            if (channels < 1 || channels > 2)
                return Refuse(std::to_string(channels) + " channels (only mono and stereo are read)");
            if (rate < 8000 || rate > 384000)
                return Refuse("sample rate " + std::to_string(rate) + " Hz is out of range");
            // Read steps through the block by bits / 8 * channels, so the file must agree: 24-bit
            // stereo has to say 6. Samples padded to a wider container are refused here.
            if (blockAlign != bits / 8 * channels)
                return Refuse("damaged WAV file (block size does not match the format)");
            sampleRate_ = static_cast<int>(rate);
            channels_ = channels;
            bits_ = bits;
            isFloat_ = isFloat;
            // A recorder that never finished leaves the size at 0 or at its
            // placeholder: the samples then run to the end of the file. A
            // chunk cut short is read as far as it goes.
            dataLeft_ = size == 0 || size == 0xFFFFFFFFu ? UINT64_MAX : size;
            // The source now stands at the first sample. Chunks after the data are not looked at.
            return true;
        } else if (!source_->Skip(size)) {
            break;
        }
        if (size & 1) {
            // Chunks are padded to even sizes, but some writers leave the pad
            // byte out: a byte that is not 0 is the next chunk's first.
            unsigned char pad = 0;
            if (source_->Read(&pad, 1) != 1)
                break;
            if (pad != 0) {
                // The byte is put in place and the next round reads 7 more, so "LIST" right after
                // an odd chunk is still seen whole.
                header[0] = pad;
                carried = 1;
            }
        }
    }
    // A read error leaves the loop just as the end of the file does, so it is checked before the
    // file is called damaged.
    if (source_->Failed())
        return Refuse(std::string("cannot read the file: ") + std::strerror(errno));
    return Refuse(haveFormat ? "damaged WAV file (no data chunk)" : "damaged WAV file (no format chunk)");
}

// Returns false for a refused or finished stream and for zero frames. block_ is kept between
// calls, so blocks of the same size need no new allocation.
bool WavStream::Read(std::vector<float>& out, std::size_t frames) {
    out.clear();
    if (!source_ || dataLeft_ == 0 || frames == 0)
        return false;
    const std::size_t frameBytes = static_cast<std::size_t>(bits_ / 8 * channels_);
    // 65536 frames of 16-bit stereo ask for 262144 bytes, or for what is left if that is less.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(dataLeft_, frames * frameBytes));
    block_.resize(want);
    const std::size_t got = source_->Read(block_.data(), want);
    // UINT64_MAX stands for an unknown size and is not counted down; only a short read ends such a
    // stream.
    if (dataLeft_ != UINT64_MAX)
        dataLeft_ -= got;
    // The stream is over, but whole frames already read are still handed out. After an error the
    // caller may thus get true once more, with Why() already set.
    if (got < want) {
        dataLeft_ = 0;
        if (source_->Failed())
            why_ = std::string("cannot read the file: ") + std::strerror(errno);
    }
    // A frame cut off at the end is dropped: 10 bytes of 4-byte frames give 2.
    const std::size_t n = got / frameBytes;
    if (n == 0)
        return false;
    out.resize(n);
    const int bytes = bits_ / 8;
    const unsigned char* p = block_.data();
    if (channels_ == 1) {
        for (std::size_t i = 0; i < n; ++i, p += frameBytes)
            out[i] = Sample(p, bits_, isFloat_);
        return true;
    }
    // Sums of squares over this block, one for each channel and one for their mean, compared below
    // to find cancelling. The choice is made anew for each block.
    double left = 0, right = 0, mean = 0;
    for (std::size_t i = 0; i < n; ++i, p += frameBytes) {
        const float l = Sample(p, bits_, isFloat_), r = Sample(p + bytes, bits_, isFloat_);
        left += static_cast<double>(l) * l;
        right += static_cast<double>(r) * r;
        out[i] = 0.5f * (l + r);
        mean += static_cast<double>(out[i]) * out[i];
    }
    // Channels in anti-phase cancel in their mean: the block takes the
    // louder one instead.
    if (mean < 0.25 * std::max(left, right)) {
        // Equal channels give a mean as strong as either, and one silent channel gives exactly a
        // quarter, so both keep the mean. Only partly or fully opposed channels come here: 0.5
        // against -0.5 gives 0. A tie takes the left.
        const int which = left >= right ? 0 : 1;
        p = block_.data();
        for (std::size_t i = 0; i < n; ++i, p += frameBytes)
            out[i] = Sample(p + which * bytes, bits_, isFloat_);
    }
    return true;
}

namespace {

// `opened` is the result of Open or OpenBytes; when false, only the reason is passed on. The
// format fields are filled in only on success.
WavAudio ReadAll(WavStream& stream, bool opened) {
    WavAudio audio;
    if (!opened) {
        audio.why = stream.Why();
        return audio;
    }
    try {
        std::vector<float> block;
        while (stream.Read(block, 1 << 16))
            audio.mono.insert(audio.mono.end(), block.begin(), block.end());
    } catch (const std::bad_alloc&) {
        // The partial samples are released before the message is built, which itself needs memory.
        audio.mono = {};
        audio.why = "not enough memory to read the file";
        return audio;
    }
    // Read returns false at the end and on an error alike; only Why() tells them apart. A file
    // that fails midway gives no samples at all.
    if (!stream.Why().empty()) {
        audio.mono = {};
        audio.why = stream.Why();
        return audio;
    }
    audio.ok = true;
    audio.sampleRate = stream.SampleRate();
    audio.channels = stream.Channels();
    audio.bitsPerSample = stream.BitsPerSample();
    audio.isFloat = stream.IsFloat();
    return audio;
}

}  // namespace

WavAudio ParseWav(const std::string& bytes) {
    WavStream stream;
    const bool opened = stream.OpenBytes(bytes);
    return ReadAll(stream, opened);
}

WavAudio ReadWav(const std::string& path) {
    WavStream stream;
    const bool opened = stream.Open(path);
    return ReadAll(stream, opened);
}

bool WriteWavFloat(const std::string& path, const std::vector<float>& mono, int sampleRate) {
    std::ofstream out(path, std::ios::binary);
    if (!out)
        return false;
    // Written byte by byte, lowest first, so the file is little-endian on any host.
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
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36.
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(kFormatFloat);
    u16(1);
    u32(static_cast<std::uint32_t>(sampleRate));
    // Bytes per second: one channel of 4-byte samples, so 48000 Hz gives 192000.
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

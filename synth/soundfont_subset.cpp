// SPDX-License-Identifier: GPL-3.0-or-later
#include "synth/soundfont_subset.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

namespace synth {

namespace {

// ---------------------------------------------------------------- records

std::uint16_t U16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t U32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void PutU16(unsigned char* p, std::size_t value) {
    p[0] = static_cast<unsigned char>(value & 0xFF);
    p[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

void PutU32(unsigned char* p, std::uint64_t value) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}

bool Fail(std::string* why, const std::string& text) {
    if (why != nullptr)
        *why = text;
    return false;
}

// One of the nine lists of the preset data: fixed-size records, the last
// one a terminal record.
struct List {
    const char* id;
    std::size_t recordSize;
    const unsigned char* data = nullptr;
    std::size_t count = 0;
    const unsigned char* operator[](std::size_t i) const { return data + i * recordSize; }
};

enum : std::size_t { kPhdr, kPbag, kPmod, kPgen, kInst, kIbag, kImod, kIgen, kShdr, kLists };

// Offsets inside the records.
constexpr std::size_t kPresetProgram = 20, kPresetBank = 22, kPresetBagIndex = 24;
constexpr std::size_t kInstBagIndex = 20;
constexpr std::size_t kBagGenIndex = 0, kBagModIndex = 2;
constexpr std::size_t kSampleRate = 36, kSampleLink = 42, kSampleType = 44;
constexpr std::uint16_t kGenInstrument = 41, kGenSampleId = 53;
constexpr std::uint16_t kGenKeyRange = 43, kGenVelRange = 44, kGenScaleTuning = 56;
constexpr std::uint16_t kRightSample = 2, kLeftSample = 4, kLinkedSample = 8;

// Old indices numbered anew in the order first kept. (A sample's copy for
// one key is kept as its index plus (key + 1) << 16: KeyRateId.)
struct Renumbering {
    std::map<std::uint32_t, std::uint16_t> index;
    std::vector<std::uint32_t> order;

    std::uint16_t Keep(std::uint32_t old) {
        const auto [it, fresh] = index.emplace(old, static_cast<std::uint16_t>(order.size()));
        if (fresh)
            order.push_back(old);
        return it->second;
    }
};

// Presets or instruments: headers, each owning the zones (bags) from its bag
// index to the next header's, each zone the generators and modulators from
// its indices to the next bag's. Copy appends chosen headers with their
// zones to the out lists, renumbering every index on the way.
struct Level {
    const List &headers, &bags, &gens, &mods;
    std::size_t bagField;
    std::vector<unsigned char> outHeaders, outBags, outGens, outMods;

    // The headers' bag indices rise and stay inside the bags, and the bags'
    // generator and modulator indices rise and stay inside theirs: what Copy
    // relies on.
    bool Check(std::string* why) const {
        for (std::size_t i = 0; i + 1 < headers.count; ++i)
            if (U16(headers[i] + bagField) > U16(headers[i + 1] + bagField))
                return Fail(why, std::string(headers.id) + " zone indices go down");
        if (U16(headers[headers.count - 1] + bagField) >= bags.count)
            return Fail(why, std::string(headers.id) + " zones run past " + bags.id);
        for (std::size_t i = 0; i + 1 < bags.count; ++i)
            if (U16(bags[i] + kBagGenIndex) > U16(bags[i + 1] + kBagGenIndex) ||
                U16(bags[i] + kBagModIndex) > U16(bags[i + 1] + kBagModIndex))
                return Fail(why, std::string(bags.id) + " indices go down");
        if (U16(bags[bags.count - 1] + kBagGenIndex) >= gens.count ||
            U16(bags[bags.count - 1] + kBagModIndex) >= mods.count)
            return Fail(why, std::string(bags.id) + " runs past its generators or modulators");
        return true;
    }

    // Header `i`; the amount of each generator `reference` (a zone's
    // instrument or sample) is passed through `renumber`.
    template <typename Renumber>
    void Copy(std::size_t i, std::uint16_t reference, Renumber renumber) {
        AppendHeader(headers[i]);
        for (std::size_t b = U16(headers[i] + bagField); b < U16(headers[i + 1] + bagField); ++b) {
            AppendBag();
            outMods.insert(outMods.end(), mods[U16(bags[b] + kBagModIndex)], mods[U16(bags[b + 1] + kBagModIndex)]);
            for (std::size_t g = U16(bags[b] + kBagGenIndex); g < U16(bags[b + 1] + kBagGenIndex); ++g) {
                unsigned char gen[4];
                std::memcpy(gen, gens[g], 4);
                if (U16(gen) == reference)
                    PutU16(gen + 2, renumber(U16(gen + 2)));
                outGens.insert(outGens.end(), gen, gen + 4);
            }
        }
    }

    // Instrument `i` with the zones of a sample in `perKey` split key by
    // key: each key with a rate of its own gets a zone of that one key
    // sounding `sample(old, key)`, the keys between keep `sample(old, -1)`.
    // A zone's own key range, or else its global zone's, is what is split.
    template <typename Sample>
    void CopySplit(std::size_t i, const std::map<std::uint16_t, std::map<int, std::uint32_t>>& perKey,
                   Sample sample) {
        AppendHeader(headers[i]);
        const std::size_t first = U16(headers[i] + bagField), last = U16(headers[i + 1] + bagField);
        int globalLo = 0, globalHi = 127;
        for (std::size_t b = first; b < last; ++b) {
            const std::size_t g0 = U16(bags[b] + kBagGenIndex), g1 = U16(bags[b + 1] + kBagGenIndex);
            int lo = -1, hi = -1, target = -1;
            for (std::size_t g = g0; g < g1; ++g) {
                if (U16(gens[g]) == kGenKeyRange) {
                    lo = gens[g][2];
                    hi = gens[g][3];
                } else if (U16(gens[g]) == kGenSampleId) {
                    target = U16(gens[g] + 2);
                }
            }
            if (target < 0 && b == first && lo >= 0) {
                globalLo = lo;
                globalHi = hi;
            }
            const auto split = target < 0 ? perKey.end() : perKey.find(static_cast<std::uint16_t>(target));
            if (split == perKey.end()) {
                AppendZone(b, -1, -1, target < 0 ? -1 : sample(static_cast<std::uint16_t>(target), -1));
                continue;
            }
            if (lo < 0) {
                lo = globalLo;
                hi = globalHi;
            }
            for (int key = lo; key <= hi;) {
                if (split->second.count(key) != 0) {
                    AppendZone(b, key, key, sample(static_cast<std::uint16_t>(target), key));
                    ++key;
                    continue;
                }
                int end = key;
                while (end < hi && split->second.count(end + 1) == 0)
                    ++end;
                AppendZone(b, key, end, sample(static_cast<std::uint16_t>(target), -1));
                key = end + 1;
            }
        }
    }

    // The terminal records: the last header and a bag pointing past the last
    // zone, and the generator and modulator terminals, copied.
    void Terminate() {
        AppendHeader(headers[headers.count - 1]);
        AppendBag();
        outGens.insert(outGens.end(), gens[gens.count - 1], gens[gens.count]);
        outMods.insert(outMods.end(), mods[mods.count - 1], mods[mods.count]);
    }

private:
    // Zone `b` again: with key range lo..hi first when lo >= 0 (in place of
    // its own), and its sample generator's amount `target` when >= 0.
    void AppendZone(std::size_t b, int lo, int hi, int target) {
        AppendBag();
        outMods.insert(outMods.end(), mods[U16(bags[b] + kBagModIndex)], mods[U16(bags[b + 1] + kBagModIndex)]);
        if (lo >= 0) {
            const unsigned char range[4] = {static_cast<unsigned char>(kGenKeyRange), 0,
                                            static_cast<unsigned char>(lo), static_cast<unsigned char>(hi)};
            outGens.insert(outGens.end(), range, range + 4);
        }
        for (std::size_t g = U16(bags[b] + kBagGenIndex); g < U16(bags[b + 1] + kBagGenIndex); ++g) {
            unsigned char gen[4];
            std::memcpy(gen, gens[g], 4);
            if (lo >= 0 && U16(gen) == kGenKeyRange)
                continue;
            if (target >= 0 && U16(gen) == kGenSampleId)
                PutU16(gen + 2, static_cast<std::size_t>(target));
            outGens.insert(outGens.end(), gen, gen + 4);
        }
    }

    void AppendHeader(const unsigned char* header) {
        const std::size_t at = outHeaders.size();
        outHeaders.insert(outHeaders.end(), header, header + headers.recordSize);
        PutU16(outHeaders.data() + at + bagField, outBags.size() / bags.recordSize);
    }
    void AppendBag() {
        unsigned char bag[4];
        PutU16(bag + kBagGenIndex, outGens.size() / gens.recordSize);
        PutU16(bag + kBagModIndex, outMods.size() / mods.recordSize);
        outBags.insert(outBags.end(), bag, bag + 4);
    }
};

std::array<List, kLists> Lists() {
    return {{{"phdr", 38}, {"pbag", 4}, {"pmod", 10}, {"pgen", 4}, {"inst", 22},
             {"ibag", 4}, {"imod", 10}, {"igen", 4}, {"shdr", 46}}};
}

// The nine lists of a "pdta" body, in order, each of whole records.
bool ParseLists(const unsigned char* body, std::size_t size, std::array<List, kLists>& lists, std::string* why) {
    std::size_t at = 0;
    for (List& list : lists) {
        if (size - at < 8 || std::memcmp(body + at, list.id, 4) != 0)
            return Fail(why, std::string("no ") + list.id + " list where expected");
        const std::uint32_t length = U32(body + at + 4);
        at += 8;
        // The terminal record at least, and no more records than a 16-bit
        // index reaches.
        if (length > size - at || length % list.recordSize != 0 || length / list.recordSize < 1 ||
            length / list.recordSize > 65536)
            return Fail(why, std::string(list.id) + " list of a wrong size");
        list.data = body + at;
        list.count = length / list.recordSize;
        at += length;
    }
    return true;
}

void AppendChunk(std::vector<unsigned char>& out, const char* id, const std::vector<unsigned char>& data) {
    unsigned char header[8];
    std::memcpy(header, id, 4);
    PutU32(header + 4, data.size());
    out.insert(out.end(), header, header + 8);
    out.insert(out.end(), data.begin(), data.end());
}

}  // namespace

std::optional<std::vector<unsigned char>> CutPresetData(const unsigned char* body, std::size_t size,
                                                        const std::vector<int>& programs, std::string* why,
                                                        SoundfontSubset* counts, const SampleRates* rates) {
    std::array<List, kLists> lists = Lists();
    if (!ParseLists(body, size, lists, why))
        return std::nullopt;
    const List &phdr = lists[kPhdr], &pbag = lists[kPbag], &pmod = lists[kPmod], &pgen = lists[kPgen];
    const List &inst = lists[kInst], &ibag = lists[kIbag], &imod = lists[kImod], &igen = lists[kIgen];
    const List& shdr = lists[kShdr];
    Level presets{phdr, pbag, pgen, pmod, kPresetBagIndex, {}, {}, {}, {}};
    Level instrumentLevel{inst, ibag, igen, imod, kInstBagIndex, {}, {}, {}, {}};
    if (!presets.Check(why) || !instrumentLevel.Check(why))
        return std::nullopt;

    // A reference outside its list fails the whole cut: FluidSynth would
    // judge such a file itself, so it gets the whole file.
    bool broken = false;
    auto keepIf = [&broken](Renumbering& kept, const List& list) {
        return [&broken, &kept, &list](std::uint16_t old) {
            if (old + 1u >= list.count) {
                broken = true;
                return old;
            }
            return kept.Keep(old);
        };
    };

    // Presets in their original order, then the instruments and samples they
    // use in the order first met.
    Renumbering instruments;
    for (std::size_t p = 0; p + 1 < phdr.count; ++p) {
        const int program = U16(phdr[p] + kPresetProgram), bank = U16(phdr[p] + kPresetBank);
        if (programs.empty() ||
            (bank == 0 && std::find(programs.begin(), programs.end(), program) != programs.end()))
            presets.Copy(p, kGenInstrument, keepIf(instruments, inst));
    }
    if (presets.outHeaders.empty()) {
        Fail(why, "none of the programs is a preset of bank 0");
        return std::nullopt;
    }
    presets.Terminate();
    // Rates for one key of a sample: that key gets a copy of the sample.
    std::map<std::uint16_t, std::map<int, std::uint32_t>> perKey;
    for (const auto& [id, rate] : rates != nullptr ? *rates : SampleRates{})
        if (id > 0xFFFF && rate > 0)
            perKey[static_cast<std::uint16_t>(id & 0xFFFF)][(id >> 16) - 1] = rate;
    Renumbering samples;
    auto keepSample = [&](std::uint16_t old, int key) -> std::uint16_t {
        if (old + 1u >= shdr.count) {
            broken = true;
            return old;
        }
        return samples.Keep(static_cast<std::uint32_t>(KeyRateId(old, key)));
    };
    for (std::uint32_t instrument : instruments.order) {
        if (perKey.empty())
            instrumentLevel.Copy(instrument, kGenSampleId, keepIf(samples, shdr));
        else
            instrumentLevel.CopySplit(instrument, perKey, keepSample);
    }
    instrumentLevel.Terminate();
    if (broken) {
        Fail(why, "a zone refers to an instrument or sample that does not exist");
        return std::nullopt;
    }

    // A stereo sample's partner comes along (the list grows as it goes).
    auto stereo = [&](std::uint16_t old) {
        return (U16(shdr[old] + kSampleType) & (kRightSample | kLeftSample | kLinkedSample)) != 0;
    };
    // (A copy for one key takes its partner's copy for that key along.)
    for (std::size_t i = 0; i < samples.order.size(); ++i) {
        const std::uint16_t old = samples.order[i] & 0xFFFF;
        const std::uint16_t link = U16(shdr[old] + kSampleLink);
        if (stereo(old) && link + 1u < shdr.count)
            samples.Keep((samples.order[i] & 0xFFFF0000u) | link);
    }
    std::vector<unsigned char> outShdr;
    int ratesChanged = 0;
    for (std::uint32_t id : samples.order) {
        const std::uint16_t old = id & 0xFFFF;
        const std::size_t header = outShdr.size();
        outShdr.insert(outShdr.end(), shdr[old], shdr[old + 1]);
        if (rates != nullptr) {
            auto rate = rates->find(static_cast<int>(id));
            if (rate == rates->end())
                rate = rates->find(old);
            if (rate != rates->end() && rate->second > 0) {
                PutU32(outShdr.data() + header + kSampleRate, rate->second);
                ++ratesChanged;
            }
        }
        // A stereo sample names its partner's new number; a mono sample's
        // link means nothing and is written as 0.
        const auto partner = samples.index.find((id & 0xFFFF0000u) | U16(shdr[old] + kSampleLink));
        PutU16(outShdr.data() + header + kSampleLink,
               stereo(old) && partner != samples.index.end() ? partner->second : 0);
    }
    outShdr.insert(outShdr.end(), shdr[shdr.count - 1], shdr[shdr.count]);

    std::vector<unsigned char> out;
    for (const auto& [list, data] :
         {std::pair{&phdr, &presets.outHeaders}, {&pbag, &presets.outBags}, {&pmod, &presets.outMods},
          {&pgen, &presets.outGens}, {&inst, &instrumentLevel.outHeaders}, {&ibag, &instrumentLevel.outBags},
          {&imod, &instrumentLevel.outMods}, {&igen, &instrumentLevel.outGens}, {&shdr, &outShdr}})
        AppendChunk(out, list->id, *data);
    if (counts != nullptr) {
        counts->presets = static_cast<int>(presets.outHeaders.size() / phdr.recordSize) - 1;
        counts->instruments = static_cast<int>(instruments.order.size());
        counts->samples = static_cast<int>(samples.order.size());
        counts->ratesChanged = ratesChanged;
    }
    return out;
}

namespace {

// ---------------------------------------------------------------- files

// A regular file opened for reading; never waits (a FIFO or a device in the
// soundfont's place is refused, not opened for a writer that never comes).
int OpenRegular(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat info {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

class Fd {
public:
    explicit Fd(const std::string& path) : fd_(OpenRegular(path)) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // The descriptor, kept open by its holders from here on. Cuts of the
    // same file share one (a calibration cuts a file dozens of times).
    std::shared_ptr<const int> Share() {
        struct stat info {};
        if (fd_ < 0 || ::fstat(fd_, &info) != 0)
            return nullptr;
        static std::mutex m;
        static auto* open = new std::map<std::pair<dev_t, ino_t>, std::weak_ptr<const int>>;  // until the process ends
        std::lock_guard<std::mutex> lock(m);
        for (auto it = open->begin(); it != open->end();)
            it = it->second.expired() ? open->erase(it) : std::next(it);
        std::weak_ptr<const int>& slot = (*open)[{info.st_dev, info.st_ino}];
        if (auto shared = slot.lock())
            return shared;  // this descriptor closes with the Fd
        auto shared = std::shared_ptr<const int>(new int(fd_), [](const int* fd) {
            ::close(*fd);
            delete fd;
        });
        fd_ = -1;
        slot = shared;
        return shared;
    }

private:
    int fd_;
};

long long ModifiedNs(const struct stat& info) { return info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec; }

bool ReadAt(int fd, void* buffer, std::size_t count, std::uint64_t offset) {
    auto* out = static_cast<unsigned char*>(buffer);
    while (count > 0) {
        const ssize_t got = ::pread(fd, out, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        count -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

}  // namespace

namespace {

// The preset data list of an open soundfont: where it starts, its 12-byte
// list header and its body (after the "pdta" type). False, with the reason,
// when the file is not a RIFF "sfbk" file whose preset data is its last list.
bool ReadPresetData(int fd, std::uint64_t fileSize, unsigned char riff[12], std::uint64_t* offset,
                    unsigned char listHeader[12], std::vector<unsigned char>* body, std::string* why) {
    if (!ReadAt(fd, riff, 12, 0) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "sfbk", 4) != 0)
        return Fail(why, "not a RIFF soundfont");
    const std::uint64_t end = 8 + static_cast<std::uint64_t>(U32(riff + 4));
    if (end > fileSize)
        return Fail(why, "the file is shorter than its RIFF header says");
    // Walk the top-level lists to the preset data, which must be the last.
    std::uint64_t at = 12;
    while (true) {
        unsigned char list[12];
        if (at > end || end - at < 12 || !ReadAt(fd, list, 12, at))
            return Fail(why, "no preset data list");
        const std::uint64_t length = U32(list + 4);
        std::uint64_t next = at + 8 + length + (length & 1);
        if (length & 1) {
            // An odd list is padded to an even length, but some files (the
            // Debian MuseScore General SF3, for one) leave the pad byte out,
            // as FluidSynth tolerates: take the next list where it is.
            unsigned char peek[4];
            if (next - 1 + 4 <= end && ReadAt(fd, peek, 4, next - 1) && std::memcmp(peek, "LIST", 4) == 0)
                --next;
        }
        if (length < 4 || length > end - at - 8)
            return Fail(why, "a list runs past the end of the file");
        if (std::memcmp(list, "LIST", 4) == 0 && std::memcmp(list + 8, "pdta", 4) == 0) {
            if (next < end)
                return Fail(why, "the preset data is not the last list");
            body->resize(length - 4);
            if (!ReadAt(fd, body->data(), body->size(), at + 12))
                return Fail(why, "cannot read the preset data");
            *offset = at;
            std::memcpy(listHeader, list, 12);
            return true;
        }
        at = next;
    }
}

}  // namespace

std::optional<SoundfontSubset> CutSoundfont(const std::string& path, const std::vector<int>& programs,
                                            std::string* why, const SampleRates* rates) {
    Fd fd(path);
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) {
        Fail(why, "cannot open " + path);
        return std::nullopt;
    }
    SoundfontSubset subset;
    subset.fileSize = static_cast<std::uint64_t>(info.st_size);
    subset.fileModified = ModifiedNs(info);
    unsigned char list[12];
    std::vector<unsigned char> body;
    std::uint64_t at = 0;
    if (!ReadPresetData(fd.get(), subset.fileSize, subset.header.data(), &at, list, &body, why))
        return std::nullopt;
    auto cut = CutPresetData(body.data(), body.size(), programs, why, &subset, rates);
    if (!cut)
        return std::nullopt;
    subset.presetDataOffset = at;
    subset.presetData.resize(12);
    std::memcpy(subset.presetData.data(), list, 12);
    PutU32(subset.presetData.data() + 4, cut->size() + 4);
    subset.presetData.insert(subset.presetData.end(), cut->begin(), cut->end());
    PutU32(subset.header.data() + 4, subset.Size() - 8);
    subset.descriptor = fd.Share();
    return subset;
}

// ---------------------------------------------------------------- key samples

namespace {

// The generators of one zone that decide what it sounds.
struct ZoneGens {
    int keyLo = 0, keyHi = 127, velLo = 0, velHi = 127;
    bool hasKeys = false, hasVels = false;
    bool hasScale = false;
    int scale = 0;
    int target = -1;  // instrument or sample; -1 for a global zone
};

ZoneGens ReadZone(const List& gens, std::size_t from, std::size_t to, std::uint16_t reference) {
    ZoneGens z;
    for (std::size_t g = from; g < to; ++g) {
        const unsigned char* gen = gens[g];
        const std::uint16_t op = U16(gen);
        if (op == kGenKeyRange) {
            z.keyLo = gen[2];
            z.keyHi = gen[3];
            z.hasKeys = true;
        } else if (op == kGenVelRange) {
            z.velLo = gen[2];
            z.velHi = gen[3];
            z.hasVels = true;
        } else if (op == kGenScaleTuning) {
            z.scale = static_cast<std::int16_t>(U16(gen + 2));
            z.hasScale = true;
        } else if (op == reference) {
            z.target = U16(gen + 2);
        }
    }
    return z;
}

// The zones of header `i` of a level, its global zone (if any) first.
std::vector<ZoneGens> Zones(const List& headers, const List& bags, const List& gens, std::size_t bagField,
                            std::size_t i, std::uint16_t reference) {
    std::vector<ZoneGens> zones;
    for (std::size_t b = U16(headers[i] + bagField); b < U16(headers[i + 1] + bagField); ++b)
        zones.push_back(ReadZone(gens, U16(bags[b] + kBagGenIndex), U16(bags[b + 1] + kBagGenIndex), reference));
    return zones;
}

bool Inside(const ZoneGens& zone, const ZoneGens* global, int key, int velocity) {
    const ZoneGens& keys = zone.hasKeys || global == nullptr ? zone : *global;
    const ZoneGens& vels = zone.hasVels || global == nullptr ? zone : *global;
    return key >= keys.keyLo && key <= keys.keyHi && velocity >= vels.velLo && velocity <= vels.velHi;
}

}  // namespace

std::optional<KeySamples> MapKeySamples(const unsigned char* body, std::size_t size,
                                        const std::vector<int>& programs, std::string* why) {
    std::array<List, kLists> lists = Lists();
    if (!ParseLists(body, size, lists, why))
        return std::nullopt;
    const List &phdr = lists[kPhdr], &pbag = lists[kPbag], &pgen = lists[kPgen], &pmod = lists[kPmod];
    const List &inst = lists[kInst], &ibag = lists[kIbag], &igen = lists[kIgen], &imod = lists[kImod];
    const List& shdr = lists[kShdr];
    Level presets{phdr, pbag, pgen, pmod, kPresetBagIndex, {}, {}, {}, {}};
    Level instruments{inst, ibag, igen, imod, kInstBagIndex, {}, {}, {}, {}};
    if (!presets.Check(why) || !instruments.Check(why))
        return std::nullopt;
    constexpr int kVelocity = 127;
    KeySamples result;
    for (std::size_t p = 0; p + 1 < phdr.count; ++p) {
        const int program = U16(phdr[p] + kPresetProgram);
        if (U16(phdr[p] + kPresetBank) != 0 || std::find(programs.begin(), programs.end(), program) == programs.end())
            continue;
        auto& keys = result.byProgram[program];
        const auto pzones = Zones(phdr, pbag, pgen, kPresetBagIndex, p, kGenInstrument);
        const ZoneGens* pglobal = !pzones.empty() && pzones.front().target < 0 ? &pzones.front() : nullptr;
        for (const ZoneGens& pz : pzones) {
            if (pz.target < 0)
                continue;
            if (pz.target + 1u >= inst.count) {
                Fail(why, "a zone refers to an instrument that does not exist");
                return std::nullopt;
            }
            const auto izones = Zones(inst, ibag, igen, kInstBagIndex, pz.target, kGenSampleId);
            const ZoneGens* iglobal = !izones.empty() && izones.front().target < 0 ? &izones.front() : nullptr;
            // Scale tuning: the instrument's value (100 unless given), the
            // preset's added to it.
            const int presetScale = pz.hasScale ? pz.scale : pglobal != nullptr && pglobal->hasScale ? pglobal->scale : 0;
            for (const ZoneGens& iz : izones) {
                if (iz.target < 0)
                    continue;
                if (iz.target + 1u >= shdr.count) {
                    Fail(why, "a zone refers to a sample that does not exist");
                    return std::nullopt;
                }
                const int scale =
                    (iz.hasScale ? iz.scale : iglobal != nullptr && iglobal->hasScale ? iglobal->scale : 100) +
                    presetScale;
                for (int key = 0; key < 128; ++key)
                    if (Inside(pz, pglobal, key, kVelocity) && Inside(iz, iglobal, key, kVelocity))
                        keys[key].push_back(
                            SampleUse{iz.target, U32(shdr[iz.target] + kSampleRate), scale != 100});
            }
        }
    }
    return result;
}

std::optional<KeySamples> MapKeySamples(const std::string& path, const std::vector<int>& programs,
                                        std::string* why) {
    const Fd fd(path);
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) {
        Fail(why, "cannot open " + path);
        return std::nullopt;
    }
    unsigned char riff[12], list[12];
    std::vector<unsigned char> body;
    std::uint64_t at = 0;
    if (!ReadPresetData(fd.get(), static_cast<std::uint64_t>(info.st_size), riff, &at, list, &body, why))
        return std::nullopt;
    return MapKeySamples(body.data(), body.size(), programs, why);
}

// ---------------------------------------------------------------- FluidSynth

namespace {

thread_local unsigned readFailures = 0;

struct Registry {
    std::mutex m;
    std::unordered_map<std::string, std::pair<std::string, std::shared_ptr<const SoundfontSubset>>> byName;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // used by FluidSynth until the process ends
    return *registry;
}

// An open subset: the original file below the preset data, the cut preset
// data from there on.
struct SubsetFile {
    int fd = -1;
    std::shared_ptr<const SoundfontSubset> subset;
    std::uint64_t position = 0;
};

void* OpenSubset(const char* name) {
    if (name == nullptr)
        return nullptr;
    std::string path;
    std::shared_ptr<const SoundfontSubset> subset;
    {
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> lock(registry.m);
        const auto it = registry.byName.find(name);
        if (it == registry.byName.end())
            return nullptr;  // not ours: FluidSynth's own loader takes it
        path = it->second.first;
        subset = it->second.second;
    }
    // The file that was cut, still open whatever its name leads to now; it
    // must still be as long as it was (a touch or a rename does not change
    // what it holds; a rewrite in place that changes its size does).
    struct stat info {};
    if (subset->descriptor == nullptr || ::fstat(*subset->descriptor, &info) != 0 ||
        static_cast<std::uint64_t>(info.st_size) != subset->fileSize) {
        ++readFailures;
        return nullptr;
    }
    auto* file = new (std::nothrow) SubsetFile{*subset->descriptor, std::move(subset), 0};
    if (file == nullptr)
        ++readFailures;
    return file;
}

int ReadSubset(void* buffer, fluid_long_long_t count, void* handle) {
    auto* file = static_cast<SubsetFile*>(handle);
    const SoundfontSubset& subset = *file->subset;
    if (count < 0 || static_cast<std::uint64_t>(count) > subset.Size() - file->position) {
        ++readFailures;
        return FLUID_FAILED;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    std::uint64_t left = static_cast<std::uint64_t>(count), at = file->position;
    while (left > 0) {
        std::uint64_t n;
        if (at < subset.header.size()) {
            n = std::min<std::uint64_t>(left, subset.header.size() - at);
            std::memcpy(out, subset.header.data() + at, n);
        } else if (at < subset.presetDataOffset) {
            n = std::min(left, subset.presetDataOffset - at);
            if (!ReadAt(file->fd, out, n, at)) {
                ++readFailures;
                return FLUID_FAILED;
            }
        } else {
            n = left;  // the check above keeps it inside the preset data
            std::memcpy(out, subset.presetData.data() + (at - subset.presetDataOffset), n);
        }
        out += n;
        at += n;
        left -= n;
    }
    file->position = at;
    return FLUID_OK;
}

int SeekSubset(void* handle, fluid_long_long_t offset, int origin) {
    auto* file = static_cast<SubsetFile*>(handle);
    const auto size = static_cast<fluid_long_long_t>(file->subset->Size());
    fluid_long_long_t base = 0;
    if (origin == SEEK_CUR)
        base = static_cast<fluid_long_long_t>(file->position);
    else if (origin == SEEK_END)
        base = size;
    else if (origin != SEEK_SET)
        return FLUID_FAILED;
    if (offset < -base || offset > size - base)
        return FLUID_FAILED;
    file->position = static_cast<std::uint64_t>(base + offset);
    return FLUID_OK;
}

fluid_long_long_t TellSubset(void* handle) {
    return static_cast<fluid_long_long_t>(static_cast<SubsetFile*>(handle)->position);
}

int CloseSubset(void* handle) {
    auto* file = static_cast<SubsetFile*>(handle);
    delete file;  // the descriptor stays open while the registration holds it
    return FLUID_OK;
}

}  // namespace

std::string RegisterSubset(const std::string& path, const std::vector<int>& programs, std::string* why,
                           const SampleRates* rates) {
    auto subset = CutSoundfont(path, programs, why, rates);
    if (!subset)
        return {};
    std::string name = path + "#programs=";
    for (std::size_t i = 0; i < programs.size(); ++i)
        name += (i ? "," : "") + std::to_string(programs[i]);
    if (rates != nullptr && !rates->empty()) {
        // Told apart by a hash of the rates (FNV-1a).
        std::uint64_t h = 0xcbf29ce484222325ull;
        for (const auto& [sample, rate] : *rates)
            for (std::uint64_t word : {static_cast<std::uint64_t>(sample), static_cast<std::uint64_t>(rate)})
                h = (h ^ word) * 0x100000001b3ull;
        char text[24];
        std::snprintf(text, sizeof text, "#rates=%016llx", static_cast<unsigned long long>(h));
        name += text;
    }
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.m);
    registry.byName[name] = {path, std::make_shared<const SoundfontSubset>(std::move(*subset))};
    return name;
}

std::string RegisterWhole(const std::string& path, std::string* why) {
    Fd fd(path);
    struct stat info {};
    SoundfontSubset whole;
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !ReadAt(fd.get(), whole.header.data(), 12, 0)) {
        Fail(why, "cannot open " + path);
        return {};
    }
    whole.fileSize = static_cast<std::uint64_t>(info.st_size);
    whole.fileModified = ModifiedNs(info);
    whole.presetDataOffset = whole.fileSize;  // all of it read from the file
    whole.descriptor = fd.Share();
    const std::string name = path + "#whole";
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.m);
    registry.byName[name] = {path, std::make_shared<const SoundfontSubset>(std::move(whole))};
    return name;
}

unsigned SubsetReadFailuresOnThisThread() { return readFailures; }

bool AddSubsetLoader(fluid_synth_t* synth, fluid_settings_t* settings) {
    fluid_sfloader_t* loader = new_fluid_defsfloader(settings);
    if (loader == nullptr)
        return false;
    if (fluid_sfloader_set_callbacks(loader, OpenSubset, ReadSubset, SeekSubset, TellSubset, CloseSubset) !=
        FLUID_OK) {
        delete_fluid_sfloader(loader);
        return false;
    }
    fluid_synth_add_sfloader(synth, loader);  // the synthesizer owns it from here
    return true;
}

}  // namespace synth

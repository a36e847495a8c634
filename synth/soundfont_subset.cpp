#include "synth/soundfont_subset.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

namespace platform::synth {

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
constexpr std::size_t kSampleLink = 42, kSampleType = 44;
constexpr std::uint16_t kGenInstrument = 41, kGenSampleId = 53;
constexpr std::uint16_t kRightSample = 2, kLeftSample = 4, kLinkedSample = 8;

// Old indices numbered anew in the order first kept.
struct Renumbering {
    std::map<std::uint16_t, std::uint16_t> index;
    std::vector<std::uint16_t> order;

    std::uint16_t Keep(std::uint16_t old) {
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

    // The terminal records: the last header and a bag pointing past the last
    // zone, and the generator and modulator terminals, copied.
    void Terminate() {
        AppendHeader(headers[headers.count - 1]);
        AppendBag();
        outGens.insert(outGens.end(), gens[gens.count - 1], gens[gens.count]);
        outMods.insert(outMods.end(), mods[mods.count - 1], mods[mods.count]);
    }

private:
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
                                                        SoundfontSubset* counts) {
    std::array<List, kLists> lists{{{"phdr", 38}, {"pbag", 4}, {"pmod", 10}, {"pgen", 4}, {"inst", 22},
                                    {"ibag", 4}, {"imod", 10}, {"igen", 4}, {"shdr", 46}}};
    std::size_t at = 0;
    for (List& list : lists) {
        if (size - at < 8 || std::memcmp(body + at, list.id, 4) != 0) {
            Fail(why, std::string("no ") + list.id + " list where expected");
            return std::nullopt;
        }
        const std::uint32_t length = U32(body + at + 4);
        at += 8;
        // The terminal record at least, and no more records than a 16-bit
        // index reaches.
        if (length > size - at || length % list.recordSize != 0 || length / list.recordSize < 1 ||
            length / list.recordSize > 65536) {
            Fail(why, std::string(list.id) + " list of a wrong size");
            return std::nullopt;
        }
        list.data = body + at;
        list.count = length / list.recordSize;
        at += length;
    }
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
        if (bank == 0 && std::find(programs.begin(), programs.end(), program) != programs.end())
            presets.Copy(p, kGenInstrument, keepIf(instruments, inst));
    }
    if (presets.outHeaders.empty()) {
        Fail(why, "none of the programs is a preset of bank 0");
        return std::nullopt;
    }
    presets.Terminate();
    Renumbering samples;
    for (std::uint16_t instrument : instruments.order)
        instrumentLevel.Copy(instrument, kGenSampleId, keepIf(samples, shdr));
    instrumentLevel.Terminate();
    if (broken) {
        Fail(why, "a zone refers to an instrument or sample that does not exist");
        return std::nullopt;
    }

    // A stereo sample's partner comes along (the list grows as it goes).
    auto stereo = [&](std::uint16_t old) {
        return (U16(shdr[old] + kSampleType) & (kRightSample | kLeftSample | kLinkedSample)) != 0;
    };
    for (std::size_t i = 0; i < samples.order.size(); ++i) {
        const std::uint16_t link = U16(shdr[samples.order[i]] + kSampleLink);
        if (stereo(samples.order[i]) && link + 1u < shdr.count)
            samples.Keep(link);
    }
    std::vector<unsigned char> outShdr;
    for (std::uint16_t old : samples.order) {
        const std::size_t header = outShdr.size();
        outShdr.insert(outShdr.end(), shdr[old], shdr[old + 1]);
        // A stereo sample names its partner's new number; a mono sample's
        // link means nothing and is written as 0.
        const auto partner = samples.index.find(U16(shdr[old] + kSampleLink));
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
    }
    return out;
}

namespace {

// ---------------------------------------------------------------- files

class Fd {
public:
    explicit Fd(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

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

std::optional<SoundfontSubset> CutSoundfont(const std::string& path, const std::vector<int>& programs,
                                            std::string* why) {
    const Fd fd(path);
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) {
        Fail(why, "cannot open " + path);
        return std::nullopt;
    }
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    SoundfontSubset subset;
    subset.fileSize = fileSize;
    subset.fileModified = ModifiedNs(info);
    if (!ReadAt(fd.get(), subset.header.data(), 12, 0) || std::memcmp(subset.header.data(), "RIFF", 4) != 0 ||
        std::memcmp(subset.header.data() + 8, "sfbk", 4) != 0) {
        Fail(why, "not a RIFF soundfont");
        return std::nullopt;
    }
    const std::uint64_t end = 8 + static_cast<std::uint64_t>(U32(subset.header.data() + 4));
    if (end > fileSize) {
        Fail(why, "the file is shorter than its RIFF header says");
        return std::nullopt;
    }
    // Walk the top-level lists to the preset data, which must be the last.
    std::uint64_t at = 12;
    while (true) {
        unsigned char list[12];
        if (at > end || end - at < 12 || !ReadAt(fd.get(), list, 12, at)) {
            Fail(why, "no preset data list");
            return std::nullopt;
        }
        const std::uint64_t length = U32(list + 4);
        std::uint64_t next = at + 8 + length + (length & 1);
        if (length & 1) {
            // An odd list is padded to an even length, but some files (the
            // Debian MuseScore General SF3, for one) leave the pad byte out,
            // as FluidSynth tolerates: take the next list where it is.
            unsigned char peek[4];
            if (next - 1 + 4 <= end && ReadAt(fd.get(), peek, 4, next - 1) && std::memcmp(peek, "LIST", 4) == 0)
                --next;
        }
        if (length < 4 || length > end - at - 8) {
            Fail(why, "a list runs past the end of the file");
            return std::nullopt;
        }
        if (std::memcmp(list, "LIST", 4) == 0 && std::memcmp(list + 8, "pdta", 4) == 0) {
            if (next < end) {
                Fail(why, "the preset data is not the last list");
                return std::nullopt;
            }
            std::vector<unsigned char> body(length - 4);
            if (!ReadAt(fd.get(), body.data(), body.size(), at + 12)) {
                Fail(why, "cannot read the preset data");
                return std::nullopt;
            }
            auto cut = CutPresetData(body.data(), body.size(), programs, why, &subset);
            if (!cut)
                return std::nullopt;
            subset.presetDataOffset = at;
            subset.presetData.resize(12);
            std::memcpy(subset.presetData.data(), list, 12);
            PutU32(subset.presetData.data() + 4, cut->size() + 4);
            subset.presetData.insert(subset.presetData.end(), cut->begin(), cut->end());
            PutU32(subset.header.data() + 4, subset.Size() - 8);
            return subset;
        }
        at = next;
    }
}

// ---------------------------------------------------------------- FluidSynth

namespace {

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
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // The file must still be the one that was cut.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || static_cast<std::uint64_t>(info.st_size) != subset->fileSize ||
        ModifiedNs(info) != subset->fileModified) {
        ::close(fd);
        return nullptr;
    }
    auto* file = new (std::nothrow) SubsetFile{fd, std::move(subset), 0};
    if (file == nullptr)
        ::close(fd);
    return file;
}

int ReadSubset(void* buffer, fluid_long_long_t count, void* handle) {
    auto* file = static_cast<SubsetFile*>(handle);
    const SoundfontSubset& subset = *file->subset;
    if (count < 0 || static_cast<std::uint64_t>(count) > subset.Size() - file->position)
        return FLUID_FAILED;
    auto* out = static_cast<unsigned char*>(buffer);
    std::uint64_t left = static_cast<std::uint64_t>(count), at = file->position;
    while (left > 0) {
        std::uint64_t n;
        if (at < subset.header.size()) {
            n = std::min<std::uint64_t>(left, subset.header.size() - at);
            std::memcpy(out, subset.header.data() + at, n);
        } else if (at < subset.presetDataOffset) {
            n = std::min(left, subset.presetDataOffset - at);
            if (!ReadAt(file->fd, out, n, at))
                return FLUID_FAILED;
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
    ::close(file->fd);
    delete file;
    return FLUID_OK;
}

}  // namespace

std::string RegisterSubset(const std::string& path, const std::vector<int>& programs, std::string* why) {
    auto subset = CutSoundfont(path, programs, why);
    if (!subset)
        return {};
    std::string name = path + "#programs=";
    for (std::size_t i = 0; i < programs.size(); ++i)
        name += (i ? "," : "") + std::to_string(programs[i]);
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.m);
    registry.byName[name] = {path, std::make_shared<const SoundfontSubset>(std::move(*subset))};
    return name;
}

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

}  // namespace platform::synth

// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/soundfont_file.h"

#include "sysdirs/data_dirs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

namespace preferences {

namespace {

namespace fs = std::filesystem;

// Judges a file as a soundfont by walking its RIFF chunks, and gathers the usable ones from the
// system's sound folders. CheckSoundFont turns away what is not a readable regular file, then runs
// Walk over the top-level chunks and again inside the INFO list for the name and the pdta list for
// the presets. These steps share one stream, so a reader clears and seeks it first, unless it
// reads straight on from a header. SystemSoundFonts puts its candidates through the same check and
// keeps one path for each real file.
std::uint32_t Le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t Le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// The fifth byte of the id stays zero. The offset is 64 bits wide so that adding a 32-bit size to
// it cannot wrap round in the bounds checks.
struct Chunk {
    char id[5] = {};
    std::uint64_t offset = 0;  // of the data
    std::uint32_t size = 0;
};

// Leaves the stream at the chunk's first data byte, which the RIFF check relies on to read the
// form type next. On failure the chunk is left as it was.
bool ReadChunkHeader(std::ifstream& in, std::uint64_t at, Chunk& chunk) {
    unsigned char header[8];
    // An earlier read past the end leaves the fail bit set, and seekg would then do nothing.
    in.clear();
    in.seekg(static_cast<std::streamoff>(at));
    if (!in.read(reinterpret_cast<char*>(header), 8))
        return false;
    std::memcpy(chunk.id, header, 4);
    chunk.size = Le32(header + 4);
    chunk.offset = at + 8;
    return true;
}

// The sub-chunks of a LIST chunk whose data runs [begin, end).
template <class Visit>
bool Walk(std::ifstream& in, std::uint64_t begin, std::uint64_t end, Visit&& visit) {
    std::uint64_t at = begin;
    // Fewer than 8 bytes left over cannot hold a header and are ignored.
    while (at + 8 <= end) {
        Chunk chunk;
        if (!ReadChunkHeader(in, at, chunk))
            return false;
        // A chunk reaching past its container fails the walk. This also bounds the buffers the
        // visitors allocate by the size of the file.
        if (chunk.offset + chunk.size > end)
            return false;
        // A visitor returns false to stop early, which still counts as a good walk; only a broken
        // layout makes Walk return false.
        if (!visit(chunk))
            return true;
        at = chunk.offset + chunk.size;
        if (chunk.size & 1u) {
            // Odd chunks are padded to an even length, but some files (the
            // Debian MuseScore General SF3, for one) leave the pad byte out,
            // as FluidSynth tolerates: take the next chunk where it is.
            Chunk next;
            // With data at 108 and size 5, the next header is at 113 if "LIST" stands there,
            // otherwise at 114. Only a LIST is recognised without its pad byte; before other
            // chunks the pad is assumed.
            if (!(ReadChunkHeader(in, at, next) && std::memcmp(next.id, "LIST", 4) == 0))
                ++at;
        }
    }
    return true;
}

SoundFontCheck Refused(SoundFontProblem problem, std::string reason) {
    SoundFontCheck check;
    check.problem = problem;
    check.reason = std::move(reason);
    return check;
}

// The system's data folders, and the Debian soundfonts' own folder last
// where XDG_DATA_DIRS leaves it out.
std::vector<std::string> DataDirectories() {
    std::vector<std::string> dirs = sysdirs::SystemDataDirectories();
    sysdirs::AddDataDirectory(dirs, "/usr/share");
    return dirs;
}

}  // namespace

SoundFontCheck CheckSoundFont(const std::string& path) {
    if (path.empty())
        return Refused(SoundFontProblem::Missing, "No file was given.");
    struct stat info {};
    // stat follows links, so a link is judged by the file it leads to.
    if (::stat(path.c_str(), &info) != 0)
        return Refused(SoundFontProblem::Missing, "The file " + path + " does not exist.");
    if (S_ISDIR(info.st_mode))
        return Refused(SoundFontProblem::Directory, path + " is a folder, not a soundfont file.");
    // A pipe or a device would keep the reader waiting, or reading forever.
    if (!S_ISREG(info.st_mode))
        return Refused(SoundFontProblem::Unreadable, path + " is not a regular file (a pipe or a device).");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Refused(SoundFontProblem::Unreadable, "The file " + path + " cannot be read.");
    const std::uint64_t fileSize = static_cast<std::uint64_t>(info.st_size);

    const auto notASoundFont = [&path] {
        return Refused(SoundFontProblem::NotASoundFont,
                       "The file " + path + " is not a soundfont (SF2 or SF3).");
    };
    Chunk riff;
    char form[4];
    if (!ReadChunkHeader(in, 0, riff) || std::memcmp(riff.id, "RIFF", 4) != 0 || !in.read(form, 4) ||
        std::memcmp(form, "sfbk", 4) != 0)
        return notASoundFont();
    // The smaller of the declared and the real size: a RIFF claiming 1000 bytes in a file of 600
    // is walked to 600, and bytes after the RIFF chunk are not looked at.
    const std::uint64_t end = std::min<std::uint64_t>(riff.offset + riff.size, fileSize);

    SoundFontCheck check;
    bool presetsFound = false;
    // A set, since several presets may share a program number; it also yields them in ascending
    // order.
    std::set<int> programs;
    // The data starts at 8 and the form type takes 4 bytes, so the first chunk is at 12.
    const bool walked = Walk(in, riff.offset + 4, end, [&](const Chunk& list) {
        if (std::memcmp(list.id, "LIST", 4) != 0 || list.size < 4)
            return true;
        char kind[4];
        in.clear();
        in.seekg(static_cast<std::streamoff>(list.offset));
        if (!in.read(kind, 4))
            return false;
        const std::uint64_t listEnd = list.offset + list.size;
        if (std::memcmp(kind, "INFO", 4) == 0) {
            // The result is ignored on purpose of the outcome: the name is optional, and a damaged
            // INFO list alone does not refuse the file.
            Walk(in, list.offset + 4, listEnd, [&](const Chunk& sub) {
                if (std::memcmp(sub.id, "INAM", 4) == 0 && sub.size > 0 && sub.size < 256) {
                    std::string name(sub.size, '\0');
                    in.clear();
                    in.seekg(static_cast<std::streamoff>(sub.offset));
                    if (in.read(name.data(), sub.size)) {
                        // Cuts the name at its first zero byte: 10 bytes holding "TimGM6mb" and
                        // two zeros become 8 characters.
                        name.resize(std::strlen(name.c_str()));
                        check.name = name;
                    }
                }
                return true;
            });
        } else if (std::memcmp(kind, "pdta", 4) == 0) {
            Walk(in, list.offset + 4, listEnd, [&](const Chunk& sub) {
                if (std::memcmp(sub.id, "phdr", 4) != 0)
                    return true;
                constexpr std::uint32_t kRecord = 38;
                // At least one preset and the closing record are needed, 76 bytes. Stopping here
                // leaves presetsFound false, so the file is refused below.
                if (sub.size < 2 * kRecord || sub.size % kRecord != 0)
                    return false;
                std::string records(sub.size, '\0');
                in.clear();
                in.seekg(static_cast<std::streamoff>(sub.offset));
                if (!in.read(records.data(), sub.size))
                    return false;
                presetsFound = true;
                const auto* bytes = reinterpret_cast<const unsigned char*>(records.data());
                // The last record ("EOP") only ends the list.
                for (std::uint32_t r = 0; r + 1 < sub.size / kRecord; ++r) {
                    // Each record opens with a 20-byte name, then the preset and bank numbers. A
                    // list of 114 bytes has three records, of which 0 and 1 are read.
                    const unsigned char* record = bytes + r * kRecord;
                    const int preset = Le16(record + 20);
                    const int bank = Le16(record + 22);
                    if (bank == 0 && preset >= kFirstGuitarProgram && preset <= kLastGuitarProgram)
                        programs.insert(preset);
                }
                return false;
            });
        }
        return true;
    });
    // Both are needed: a chunk overrunning the file refuses it even when the presets were already
    // read.
    if (!walked || !presetsFound)
        return notASoundFont();
    check.guitarPrograms.assign(programs.begin(), programs.end());
    // The message counts programs from 1, as General MIDI lists do, so 24 to 30 in the code read
    // as 25 to 31. Refused starts a fresh result, so the name found above is dropped.
    if (check.guitarPrograms.empty())
        return Refused(SoundFontProblem::NoGuitarPresets,
                       "The soundfont " + path + " has no guitar sounds (General MIDI programs 25 to 31).");
    return check;
}

bool SameFile(const std::string& a, const std::string& b) {
    // With an error code the call reports a missing file here instead of throwing.
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

std::vector<SystemSoundFont> SystemSoundFonts() {
    std::vector<SystemSoundFont> found;
    std::vector<std::string> seen;  // canonical paths
    for (const std::string& dir : DataDirectories()) {
        for (const char* sub : {"/sounds/sf2", "/sounds/sf3"}) {
            std::error_code ec;
            std::vector<fs::path> files, aliases;
            // A folder that cannot be opened sets ec and gives an empty range, so the search goes
            // on with the next one.
            for (const auto& entry : fs::directory_iterator(dir + sub, ec)) {
                const std::string ext = entry.path().extension().string();
                if (ext != ".sf2" && ext != ".sf3" && ext != ".SF2" && ext != ".SF3")
                    continue;
                std::error_code linkError;
                (entry.is_symlink(linkError) ? aliases : files).push_back(entry.path());
            }
            // Directory order is unspecified; sorting keeps the resulting list stable. Links go
            // after real files so that a real name is met first within the folder.
            std::sort(files.begin(), files.end());
            std::sort(aliases.begin(), aliases.end());
            files.insert(files.end(), aliases.begin(), aliases.end());
            for (const fs::path& file : files) {
                std::error_code canonicalError;
                const std::string canonical = fs::canonical(file, canonicalError).string();
                // A dangling link has no canonical path and is skipped.
                if (canonicalError || std::find(seen.begin(), seen.end(), canonical) != seen.end())
                    continue;
                const SoundFontCheck check = CheckSoundFont(file.string());
                if (!check.Usable())
                    continue;
                // Recorded only once the file has passed, so seen holds just the files already
                // listed.
                seen.push_back(canonical);
                const std::string fileName = file.filename().string();
                const std::string label = check.name.empty() ? fileName : check.name + " (" + fileName + ")";
                found.push_back({file.string(), label});
            }
        }
    }
    return found;
}

}  // namespace preferences

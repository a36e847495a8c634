// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/soundfont_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using preferences::SoundFontProblem;

// Appends the low byte first whatever the byte order of the machine, as RIFF sizes need:
// 0x12345678 becomes 78 56 34 12.
void Put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
// Gives a RIFF chunk: the id, the size, then the data. Exactly four characters are read from the
// id, so a shorter one would be overrun. The size is that of the data alone: "Mine" with its zero
// byte is written as size 5 but takes 14 bytes, 8 of header, 5 of data and 1 of padding.
std::string Chunk(const char* id, const std::string& data) {
    std::string out(id, 4);
    Put32(out, static_cast<std::uint32_t>(data.size()));
    out += data;
    if (data.size() % 2)
        out += '\0';
    return out;
}

// The order matters to the brace lists below: {24, 8} is program 24 in bank 8.
struct Preset {
    int program, bank;
};

// A soundfont's skeleton: the name, a sample block and the preset list.
std::string SoundFont(const std::vector<Preset>& presets, const std::string& name = "Test Font") {
    // Collects records of 38 bytes each: 20 for the name, three 16-bit fields and three 32-bit
    // ones.
    std::string phdr;
    std::vector<Preset> all = presets;
    all.push_back({0, 0});  // the terminal record
    for (std::size_t i = 0; i < all.size(); ++i) {
        std::string record(20, '\0');
        const std::string presetName = i + 1 == all.size() ? "EOP" : "Preset";
        // Replacing as many bytes as the name has keeps the field at 20 bytes, filled up with
        // zeros.
        record.replace(0, presetName.size(), presetName);
        Put16(record, static_cast<std::uint16_t>(all[i].program));
        Put16(record, static_cast<std::uint16_t>(all[i].bank));
        Put16(record, 0);
        Put32(record, 0);
        Put32(record, 0);
        Put32(record, 0);
        phdr += record;
    }
    // The length is given because the version bytes contain zeros; without it the string would end
    // after its first byte.
    const std::string info = Chunk("LIST", "INFO" + Chunk("ifil", std::string("\2\0\1\0", 4)) +
                                               Chunk("INAM", name + '\0'));
    const std::string sdta = Chunk("LIST", "sdta" + Chunk("smpl", std::string(4000, '\0')));
    // The preset list is the last chunk, so cutting bytes off the end of the file damages this
    // list first.
    const std::string pdta = Chunk("LIST", "pdta" + Chunk("phdr", phdr));
    return Chunk("RIFF", "sfbk" + info + sdta + pdta);
}

class SoundFontFileTest : public ::testing::Test {
protected:
    // The file closes when this returns, so its bytes are on disk before the check opens the path.
    // The folder and its contents go away with the fixture.
    std::string Write(const char* name, const std::string& bytes) {
        const QString path = dir.path() + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return path.toStdString();
    }
    QTemporaryDir dir;
};

TEST_F(SoundFontFileTest, TellsEveryKindOfBadFileWithItsReason) {
    // Named like a soundfont, so the name alone cannot give the folder away.
    QDir(dir.path()).mkdir("folder.sf2");
    const std::string riffWave = Chunk("RIFF", "WAVE" + Chunk("fmt ", std::string(16, '\0')));
    std::string cut = SoundFont({{24, 0}});
    // The list holds one preset and the terminal record, 76 bytes. Cutting 30 leaves 46, so the
    // guitar record is still whole, yet the file must be refused because the sizes promise more
    // than is there.
    cut.resize(cut.size() - 30);  // the preset list runs past the end
    struct Case {
        std::string path;
        SoundFontProblem problem;
        const char* reasonHas;
    };
    // The last entry does hold programs 24 and 25, but in banks 8 and 128; only bank 0 counts for
    // guitars.
    std::vector<Case> cases = {
        {dir.path().toStdString() + "/missing.sf2", SoundFontProblem::Missing, "does not exist"},
        {"", SoundFontProblem::Missing, "No file"},
        {dir.path().toStdString() + "/folder.sf2", SoundFontProblem::Directory, "folder"},
        {Write("text.sf2", "just some text, not a soundfont at all"), SoundFontProblem::NotASoundFont, "not a soundfont"},
        {Write("empty.sf2", ""), SoundFontProblem::NotASoundFont, "not a soundfont"},
        {Write("wave.sf2", riffWave), SoundFontProblem::NotASoundFont, "not a soundfont"},
        {Write("cut.sf2", cut), SoundFontProblem::NotASoundFont, "not a soundfont"},
        {Write("pianos.sf2", SoundFont({{0, 0}, {1, 0}, {24, 8}, {25, 128}})), SoundFontProblem::NoGuitarPresets,
         "no guitar"},
    };
#ifndef _WIN32
    // A pipe would keep the check waiting for a writer; a device never ends.
    // (Windows has neither in its file system.)
    const std::string fifo = dir.path().toStdString() + "/fifo.sf2";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = dir.path().toStdString() + "/zero.sf2";
    // The path is a link, so the check must judge what the link leads to and not the link itself.
    ASSERT_TRUE(QFile::link("/dev/zero", QString::fromStdString(zero)));
    cases.push_back({fifo, SoundFontProblem::Unreadable, "not a regular file"});
    cases.push_back({zero, SoundFontProblem::Unreadable, "not a regular file"});
#endif
    for (const Case& c : cases) {
        const auto check = preferences::CheckSoundFont(c.path);
        EXPECT_EQ(check.problem, c.problem) << c.path;
        EXPECT_FALSE(check.Usable()) << c.path;
        EXPECT_NE(check.reason.find(c.reasonHas), std::string::npos) << c.path << ": " << check.reason;
    }
}

TEST_F(SoundFontFileTest, FindsTheGuitarProgramsOfBankZeroAndTheName) {
    const auto check =
        preferences::CheckSoundFont(Write("guitars.sf3", SoundFont({{0, 0}, {30, 0}, {24, 0}, {26, 1}, {31, 0}}, "Mine")));
    EXPECT_TRUE(check.Usable()) << check.reason;
    // Sorted, though the file lists 30 before 24. Program 26 drops out for its bank, 0 and 31 for
    // lying outside the guitar programs.
    EXPECT_EQ(check.guitarPrograms, (std::vector<int>{24, 30}));
    EXPECT_EQ(check.name, "Mine");
}

TEST_F(SoundFontFileTest, AnOddChunkWithoutItsPadByteIsStillRead) {
    // As the Debian MuseScore General SF3 has it: an odd-sized sample list
    // followed at once by the preset list.
    std::string phdr;
    // Program 25 is the one real preset; the all-zero record after it serves as the terminal
    // record.
    for (int program : {25, 0}) {
        std::string record(20, '\0');
        Put16(record, static_cast<std::uint16_t>(program));
        Put16(record, 0);
        Put16(record, 0);
        Put32(record, 0);
        Put32(record, 0);
        Put32(record, 0);
        phdr += record;
    }
    // Put together by hand because Chunk would add the pad byte that this test leaves out.
    std::string sdta = "LIST";
    // Four bytes for "sdta", eight for the header of smpl and three of data make 15. Both the
    // inner chunk and the list around it are therefore odd, and a reader that always skips a pad
    // byte would miss the start of the next "LIST" by one.
    Put32(sdta, 4 + 8 + 3);
    sdta += "sdtasmpl";
    Put32(sdta, 3);
    sdta += "abc";  // no pad byte
    const std::string body = "sfbk" + sdta + Chunk("LIST", "pdta" + Chunk("phdr", phdr));
    std::string riff = "RIFF";
    Put32(riff, static_cast<std::uint32_t>(body.size()));
    const auto check = preferences::CheckSoundFont(Write("odd.sf3", riff + body));
    EXPECT_TRUE(check.Usable()) << check.reason;
    EXPECT_EQ(check.guitarPrograms, std::vector<int>{25});
}

TEST(SystemSoundFonts, ListsEachInstalledFileOnceAndOnlyUsableOnes) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no system soundfont folders (the Windows build plays through the MIDI Mapper)";
#endif
    const auto fonts = preferences::SystemSoundFonts();
    // What is installed depends on the machine, so a missing font skips the test instead of
    // failing it.
    if (!QFile::exists("/usr/share/sounds/sf2/TimGM6mb.sf2"))
        GTEST_SKIP() << "TimGM6mb is not installed (timgm6mb-soundfont)";
    bool timidity = false;
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        EXPECT_TRUE(preferences::CheckSoundFont(fonts[i].path).Usable()) << fonts[i].path;
        timidity = timidity || fonts[i].path == "/usr/share/sounds/sf2/TimGM6mb.sf2";
        // Looking only at earlier entries compares each pair once and no font with itself.
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_FALSE(preferences::SameFile(fonts[i].path, fonts[j].path)) << fonts[i].path << " twice";
    }
    // An empty list would pass the loop above without a single check; this makes sure that the
    // known font was in it.
    EXPECT_TRUE(timidity);
    const auto check = preferences::CheckSoundFont("/usr/share/sounds/sf2/TimGM6mb.sf2");
    EXPECT_EQ(check.guitarPrograms, (std::vector<int>{24, 25, 26, 27, 28, 29, 30}));
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command line as the entry point reads it, before any window:
// what runs, with which listening options, and what is refused (one line, a
// hint to --help). The process as a user runs it is in
// tests/listener/command_line_test.cpp.
#include "app/command_line.h"
#include "app/version.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

using app::startup::CommandLine;
using app::startup::ReadCommandLine;
using Mode = CommandLine::Run;

// Feeds argument lists to ReadCommandLine and checks the CommandLine it returns, without starting
// a window or a tuner. Read() puts the program's name in front, so the tables hold just what a
// user would type after it; where raw bytes matter, the argc/argv form is called instead. The run
// field tells how to take the rest: text carries the help, the version or the reason for a
// refusal, and listen carries the tuner's options.
CommandLine Read(const QStringList& arguments) { return ReadCommandLine(QStringList{"strumlight"} + arguments); }

TEST(CommandLine, WhatRunsAndWithWhichListeningOptions) {
    // --listen alone keeps the window, and adding --stdout turns the run into the tuner, in either
    // order. Toolkit options pass without changing anything, --list-sources is the tuner's work
    // although listen stays false, and --help wins over --listen. A value joined with = may start
    // with a dash, as in --file=-x.wav.
    const struct {
        QStringList args;
        Mode run;
        bool listen, toStdout;
        const char* source;
        const char* file;
    } cases[] = {
        {{}, Mode::Window, false, false, "", ""},
        {{"-platform", "offscreen"}, Mode::Window, false, false, "", ""},
        {{"--platform=offscreen", "-reverse", "-style", "fusion"}, Mode::Window, false, false, "", ""},
        {{"--listen"}, Mode::Window, true, false, "", ""},
        {{"--listen", "--stdout"}, Mode::Tuner, true, true, "", ""},
        {{"--stdout", "--listen", "--source", "mic.monitor"}, Mode::Tuner, true, true, "mic.monitor", ""},
        {{"--listen", "--source=alsa_input.x"}, Mode::Window, true, false, "alsa_input.x", ""},
        {{"--listen", "--stdout", "--file", "a.wav"}, Mode::Tuner, true, true, "", "a.wav"},
        {{"--listen", "--stdout", "--file=-x.wav"}, Mode::Tuner, true, true, "", "-x.wav"},
        {{"--list-sources"}, Mode::Tuner, false, false, "", ""},
        {{"--preferences"}, Mode::Window, false, false, "", ""},
        {{"--preferences", "--listen"}, Mode::Window, true, false, "", ""},
        {{"-h"}, Mode::Help, false, false, "", ""},
        {{"--listen", "--help"}, Mode::Help, false, false, "", ""},
        {{"-v"}, Mode::Version, false, false, "", ""},
        {{"--version"}, Mode::Version, false, false, "", ""},
    };
    for (const auto& c : cases) {
        const CommandLine line = Read(c.args);
        const std::string joined = c.args.join(' ').toStdString();
        // The text goes into the message because a line refused by mistake says there why.
        EXPECT_EQ(line.run, c.run) << joined << ": " << line.text;
        EXPECT_EQ(line.listen.listen, c.listen) << joined;
        EXPECT_EQ(line.listen.toStdout, c.toStdout) << joined;
        EXPECT_EQ(line.listen.source, c.source) << joined;
        EXPECT_EQ(line.listen.file, c.file) << joined;
    }
    // Mode::Window is the answer both with and without --preferences, so the flag is what tells
    // the two apart.
    EXPECT_TRUE(Read({"--preferences"}).preferences);
    EXPECT_FALSE(Read({"--listen"}).preferences);
    EXPECT_TRUE(Read({"--list-sources"}).listen.listSources);
}

TEST(CommandLine, TheTunersOwnOptions) {
    const CommandLine plain = Read({"--listen", "--stdout"});
    // Without the option the value stays empty instead of holding a default, so a caller can tell
    // "not given" from a chosen 440.
    EXPECT_FALSE(plain.listen.referenceHz.has_value());
    EXPECT_FALSE(plain.listen.heardOnly);
    EXPECT_FALSE(plain.listen.header);

    const CommandLine all = Read({"--listen", "--stdout", "--heard-only", "--header", "--reference", "432"});
    ASSERT_EQ(all.run, Mode::Tuner) << all.text;
    EXPECT_TRUE(all.listen.heardOnly);
    EXPECT_TRUE(all.listen.header);
    ASSERT_TRUE(all.listen.referenceHz.has_value());
    EXPECT_DOUBLE_EQ(*all.listen.referenceHz, 432.0);

    // The reference pitch is read as the Preferences read it.
    const struct {
        // Both ends of the range count as inside: 415 and 466 pass, 414.9 and 466.1 do not. One
        // decimal is read (415.3), two are refused (432.25), and so are a decimal comma, a plus
        // sign, an exponent and the words nan and inf, which common number parsers take.
        const char* text;
        double hz;  // 0: refused
    } references[] = {
        {"415", 415.0}, {"466", 466.0}, {"415.3", 415.3}, {"440.0", 440.0}, {"414.9", 0}, {"466.1", 0},
        {"432.25", 0},  {"440,5", 0},   {"+440", 0},      {"1e9", 0},       {"abc", 0},   {"-3", 0},
        {"nan", 0},     {"inf", 0},
    };
    for (const auto& r : references) {
        const CommandLine line = Read({"--listen", "--stdout", "--reference", r.text});
        if (r.hz > 0) {
            ASSERT_EQ(line.run, Mode::Tuner) << r.text << ": " << line.text;
            // value_or(0) makes a missing value fail the comparison as 0 instead of reading an
            // empty optional.
            EXPECT_DOUBLE_EQ(line.listen.referenceHz.value_or(0), r.hz) << r.text;
        } else {
            EXPECT_EQ(line.run, Mode::Refused) << r.text;
            EXPECT_NE(line.text.find("--reference"), std::string::npos) << line.text;
            EXPECT_NE(line.text.find(r.text), std::string::npos) << "names what was refused: " << line.text;
        }
    }
    const CommandLine equals = Read({"--listen", "--stdout", "--reference=415.3"});
    EXPECT_DOUBLE_EQ(equals.listen.referenceHz.value_or(0), 415.3);
}

// Every string at once: --strings, the tuning by its display name, the
// names listed by --list-tunings; an unknown name says how to list them.
TEST(CommandLine, StringsAndTheTuningByName) {
    const CommandLine plain = Read({"--listen", "--stdout"});
    EXPECT_FALSE(plain.listen.strings);
    EXPECT_FALSE(plain.listen.tuning.has_value());

    const CommandLine strings = Read({"--listen", "--stdout", "--strings"});
    ASSERT_EQ(strings.run, Mode::Tuner) << strings.text;
    EXPECT_TRUE(strings.listen.strings);
    EXPECT_FALSE(strings.listen.tuning.has_value()) << "the stored tuning is the caller's";

    // Positions count from 0 in the catalogue's order: "Dropped-D" is its third tuning, so 2, and
    // "A Minor", the last of 36, is 35.
    const struct {
        QStringList value;
        int position;
    } named[] = {
        {{"--tuning", "Dropped-D"}, 2},
        {{"--tuning=Open D"}, 8},
        {{"--tuning", "A Minor"}, 35},
        {{"--tuning", "D Modal (Type 5)"}, 25},
    };
    for (const auto& n : named) {
        const CommandLine line = Read(QStringList{"--listen", "--stdout", "--strings"} + n.value);
        ASSERT_EQ(line.run, Mode::Tuner) << n.value.join(' ').toStdString() << ": " << line.text;
        // -1 is no position, so a tuning that was not stored cannot match by chance.
        EXPECT_EQ(line.listen.tuning.value_or(-1), n.position) << n.value.join(' ').toStdString();
    }
    // A name with a non-ASCII letter arrives as its UTF-8 bytes.
    char program[] = "strumlight", listen[] = "--listen", out[] = "--stdout", all[] = "--strings", option[] = "--tuning";
    char half[] = "Down \xC2\xBD Step";
    // The arrays are writable because argv holds char*, and the count of 6 passed below includes
    // the program's name.
    char* argv[] = {program, listen, out, all, option, half};
    const CommandLine utf8 = ReadCommandLine(6, argv);
    ASSERT_EQ(utf8.run, Mode::Tuner) << utf8.text;
    // This is the fifth tuning of the catalogue, so position 4; bytes decoded wrongly would not
    // match its name.
    EXPECT_EQ(utf8.listen.tuning.value_or(-1), 4);

    // The match is exact: another case, a part of a name, an unknown name and a leading space are
    // all refused, unlike instrument names, where case is ignored.
    for (const char* name : {"dropped-d", "Standard", "Nashville", " Open D"}) {
        const CommandLine line = Read({"--listen", "--stdout", "--strings", "--tuning", name});
        EXPECT_EQ(line.run, Mode::Refused) << name;
        EXPECT_NE(line.text.find(name), std::string::npos) << line.text;
        EXPECT_NE(line.text.find("strumlight --list-tunings"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find('\n'), std::string::npos) << line.text;
    }

    const CommandLine list = Read({"--list-tunings"});
    // Listing the tunings counts as a tuner run, as --list-sources does, and needs no --listen.
    EXPECT_EQ(list.run, Mode::Tuner) << list.text;
    EXPECT_TRUE(list.listen.listTunings);
}

TEST(CommandLine, RefusalsAreOneLineWithTheReasonAndAHint) {
    // An unknown option is refused even next to --help, although --listen --help gives the help.
    // An empty value (--file=) counts as a missing one. Each reason has to be just a part of the
    // message, so a row like "exclude each other" leaves the rest of the wording open.
    const struct {
        QStringList args;
        const char* reason;
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--listen", "--stdout", "--bogus"}, "unknown option --bogus"},
        {{"-x"}, "unknown option -x"},
        {{"--bogus", "--help"}, "unknown option --bogus"},
        {{"stray"}, "unexpected argument 'stray'"},
        {{"--listen", "--stdout", "--file"}, "--file needs a value"},
        {{"--listen", "--stdout", "--file="}, "--file needs a value"},
        {{"--listen", "--stdout", "--source="}, "--source needs a value"},
        {{"--listen", "--stdout", "--source"}, "--source needs a value"},
        {{"--listen", "--stdout", "--reference"}, "--reference needs a value"},
        {{"--listen", "--stdout", "--reference="}, "--reference needs a value"},
        {{"--listen", "--file", "a.wav"}, "--file goes with --stdout"},
        {{"--listen", "--stdout", "--file", "a.wav", "--source", "x"}, "exclude each other"},
        {{"--stdout"}, "go with --listen"},
        {{"--source", "x"}, "go with --listen"},
        {{"--file", "a.wav"}, "go with --listen"},
        {{"--listen", "--heard-only"}, "--heard-only goes with --listen --stdout"},
        {{"--header"}, "--header goes with --listen --stdout"},
        {{"--listen", "--reference", "440"}, "--reference goes with --listen --stdout"},
        {{"--list-sources", "--source", "x"}, "--list-sources goes alone"},
        {{"--list-sources", "--listen", "--stdout"}, "--list-sources goes alone"},
        {{"--listen", "--stdout", "--preferences"}, "--preferences"},
        {{"--listen", "--strings"}, "--strings goes with --listen --stdout"},
        {{"--strings"}, "--strings goes with --listen --stdout"},
        {{"--listen", "--stdout", "--tuning", "Open D"}, "--tuning goes with --strings"},
        {{"--listen", "--stdout", "--strings", "--tuning"}, "--tuning needs a value"},
        {{"--list-tunings", "--listen", "--stdout"}, "--list-tunings goes alone"},
        {{"--list-tunings", "--header"}, "--list-tunings goes alone"},
        {{"--list-sources", "--strings"}, "--list-sources goes alone"},
    };
    for (const auto& c : cases) {
        const CommandLine line = Read(c.args);
        const std::string joined = c.args.join(' ').toStdString();
        EXPECT_EQ(line.run, Mode::Refused) << joined;
        EXPECT_NE(line.text.find(c.reason), std::string::npos) << joined << ": " << line.text;
        EXPECT_NE(line.text.find("strumlight --help"), std::string::npos) << line.text;
        // Not even a final line break is in a refusal, unlike the version text, which ends in one.
        EXPECT_EQ(line.text.find('\n'), std::string::npos) << line.text;
    }
}

TEST(CommandLine, HelpNamesEveryOptionAndVersionTheVersion) {
    const CommandLine help = Read({"--help"});
    for (const char* option : {"--help", "--version", "--listen", "--stdout", "--source", "--file", "--reference",
                               "--heard-only", "--header", "--list-sources", "--preferences", "-h", "-v",
                               "--strings", "--tuning", "--list-tunings"})
        EXPECT_NE(help.text.find(option), std::string::npos) << option;
    // rfind with position 0 can match only at the very start, so this asks whether the text begins
    // with the usage line.
    EXPECT_EQ(help.text.rfind("Usage: strumlight", 0), 0u) << help.text;
    // The toolkit's options pass, but are not listed one by one.
    EXPECT_EQ(help.text.find("--qwindowgeometry"), std::string::npos);
    EXPECT_EQ(Read({"--version"}).text, std::string("strumlight ") + strumlight::kVersion + "\n");
}

TEST(CommandLine, AFileNameIsKeptByteForByte) {
    // Not valid UTF-8: the name must reach the reader unchanged.
    const char name[] = "caf\xe9.wav";
    char program[] = "strumlight", listen[] = "--listen", out[] = "--stdout", file[] = "--file";
    // sizeof name counts the closing zero byte, 9 for the 8 characters, so the copy is a complete
    // C string.
    char value[sizeof name];
    std::copy(name, name + sizeof name, value);
    char* argv[] = {program, listen, out, file, value};
    // Called with argv and not through Read(), because a QStringList holds decoded text: the lone
    // byte \xe9 would have to be turned into a character before the code under test saw it.
    const CommandLine line = ReadCommandLine(5, argv);
    ASSERT_EQ(line.run, Mode::Tuner) << line.text;
    EXPECT_EQ(line.listen.file, std::string(name));
}

}  // namespace

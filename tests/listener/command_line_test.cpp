// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line tuner as a user runs it: `strumlight --listen --stdout`
// listening to a private PulseAudio server's null-sink monitor while a
// detuned note plays into the sink, and on WAV files.
#include "listener/wav_file.h"
#include "support/private_pulse.h"
#include "support/pulse_environment.h"
#include "tests/listener/tone_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QStringList>

#include <QTemporaryDir>

#include <signal.h>

#include <cmath>
#include <fstream>


namespace {

using namespace listener_test;

// The macro is joined to the text around it by the compiler, so it must expand to a plain string
// literal.
QString Program() { return QStringLiteral(STRUMLIGHT_TOOLS_DIR "/../strumlight"); }

// One reading of the tuner's output. Without a pitch the note stays empty and hz and cents stay 0,
// so look at pitch before using them.
struct Line {
    double seconds = 0;
    QString note;
    double hz = 0, cents = 0;
    bool pitch = false;
};

// Every line must have the four fields in their formats.
std::vector<Line> ParseLines(const QByteArray& out, std::string* bad) {
    std::vector<Line> lines;
    // The newline that ends the output leaves an empty last piece, which is skipped; blank lines
    // in between pass unreported too.
    for (const QByteArray& raw : out.split('\n')) {
        if (raw.isEmpty())
            continue;
        const QStringList f = QString::fromUtf8(raw).split('\t');
        Line l;
        // The field count is tested first, so a short line never reaches f[0] or the fields after
        // it. The time needs exactly three decimals, as in "0.533".
        bool ok = f.size() == 4 && f[0].contains(QRegularExpression(QStringLiteral("^\\d+\\.\\d{3}$")));
        if (ok) {
            l.seconds = f[0].toDouble();
            // A reading without a pitch has "-" in all three fields after the time; a dash beside
            // a number is malformed.
            if (f[1] == "-") {
                ok = f[2] == "-" && f[3] == "-";
            } else {
                l.pitch = true;
                l.note = f[1];
                // Accepts notes such as "A2", "C#4" or "C-1", a frequency with three decimals, and
                // cents with two decimals and a sign that must be there even when positive, as in
                // "+12.50".
                ok = f[1].contains(QRegularExpression(QStringLiteral("^[A-G]#?-?\\d$"))) &&
                     f[2].contains(QRegularExpression(QStringLiteral("^\\d+\\.\\d{3}$"))) &&
                     f[3].contains(QRegularExpression(QStringLiteral("^[+-]\\d+\\.\\d{2}$")));
                l.hz = f[2].toDouble();
                l.cents = f[3].toDouble();
            }
        }
        // Only the first malformed line is kept for the message. It is still added to the result,
        // so callers must check bad before they trust the values.
        if (!ok && bad->empty())
            *bad = raw.toStdString();
        lines.push_back(l);
    }
    return lines;
}

// The tuner is started first and hears silence, then the whole note, and is ended by a signal
// because a live source has no end. Its output is parsed only after it has exited.
TEST(ListenerCommandLine, ReadsADetunedNotePlayedThroughTheAudioServer) {
    testing_support::PrivatePulse pulse;
    if (!pulse.Running())
        GTEST_SKIP() << "private PulseAudio server did not start: " << pulse.Why();
    const QString paplay = QStandardPaths::findExecutable(QStringLiteral("paplay"));
    ASSERT_FALSE(paplay.isEmpty()) << "paplay is not installed (pulseaudio-utils)";

    // A2 12.5 cents sharp, with the partials of a plucked string.
    Tone t;
    // An octave is 1200 cents, so 12.5 cents sharp is a factor of 2^(12.5/1200), about 1.00725,
    // which makes 110 Hz about 110.80 Hz.
    t.hz = 110.0 * std::pow(2.0, 12.5 / 1200);
    t.partials = {0.6, 1, 0.7, 0.5, 0.4, 0.3, 0.2};
    t.inharmonicity = 5e-5;
    t.seconds = 3.0;
    t.decayPerSecond = 0.3;
    const QString wav = QString::fromStdString(pulse.Folder()) + "/a2.wav";
    ASSERT_TRUE(listener::WriteWavFloat(wav.toStdString(), MakeTone(t), 48000));

    QProcess tuner;
    tuner.setProcessEnvironment(testing_support::PulseEnvironment(pulse));
    tuner.start(Program(), {"--listen", "--stdout", "--source", "nullsink.monitor"});
    ASSERT_TRUE(tuner.waitForStarted(5000));
    // Silence first: the tuner prints "-" lines at least ten a second.
    QElapsedTimer clock;
    clock.start();
    // waitForReadyRead returns as soon as some output comes, so the clock and not the number of
    // calls decides how long the silence lasts.
    while (clock.elapsed() < 600)
        tuner.waitForReadyRead(100);
    QProcess player;
    player.setProcessEnvironment(testing_support::PulseEnvironment(pulse));
    player.start(paplay, {"--device=nullsink", wav});
    // The player ends by itself at the end of the WAV, so the tuner has been offered the whole
    // note by then.
    ASSERT_TRUE(player.waitForFinished(15000)) << "paplay did not finish";
    EXPECT_EQ(player.exitCode(), 0) << player.readAllStandardError().toStdString();
    tuner.waitForReadyRead(200);
    // Taken before the signal, so the time the tuner needs to end does not count against its rate.
    // The check below also gives it half a second to get going: after 4600 ms it asks for 10 *
    // (4.6 - 0.5) = 41 lines.
    const qint64 elapsed = clock.elapsed();
    ::kill(static_cast<pid_t>(tuner.processId()), SIGTERM);
    ASSERT_TRUE(tuner.waitForFinished(5000)) << "the tuner did not end on SIGTERM";
    // A process killed by an unhandled SIGTERM would be reported as a crash, so this shows that
    // the tuner catches the signal and ends by its own path.
    EXPECT_EQ(tuner.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tuner.exitCode(), 0) << tuner.readAllStandardError().toStdString();

    std::string bad;
    const auto lines = ParseLines(tuner.readAllStandardOutput(), &bad);
    EXPECT_TRUE(bad.empty()) << "malformed line: " << bad;
    ASSERT_FALSE(lines.empty());
    // At least ten readings a second over the whole run.
    EXPECT_GE(static_cast<double>(lines.size()), 10.0 * (elapsed / 1000.0 - 0.5)) << lines.size() << " lines";
    std::vector<double> cents;
    // Lines without a pitch are passed over here; they are expected before and after the note. A
    // wrong note is counted apart, as its cents are measured from another pitch and would spoil
    // the median.
    std::size_t wrongNote = 0;
    for (const auto& l : lines)
        if (l.pitch) {
            if (l.note != "A2")
                ++wrongNote;
            else
                cents.push_back(l.cents);
        }
    EXPECT_EQ(wrongNote, 0u);
    ASSERT_GE(cents.size(), 40u) << "too few readings of the note";
    // The median keeps a few stray readings at the note's start or end from moving the result.
    EXPECT_NEAR(Median(cents), 12.5, 0.3);
}

// Each case runs the program once with a bad request and expects status 2, one stderr line with
// the given words and an empty stdout, so a script never takes an error for a reading.
TEST(ListenerCommandLine, FailuresEndWithStatusTwoAndOneLine) {
    // A socket path that does not exist makes the cases that need a server fail the same way on
    // every machine, even one with a running audio server.
    const QString missingServer = QStringLiteral("unix:/nonexistent/strumlight/native");
    const std::string notWav = testing::TempDir() + "strumlight_not.wav";
    {
        std::FILE* f = std::fopen(notWav.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // The length is given because the text holds zero bytes and would otherwise end at the
        // first one. The 20 bytes are a RIFF/WAVE header and one empty "junk" chunk: enough to
        // pass for a WAV file, but with no format chunk.
        const std::string bytes("RIFF\x10\0\0\0WAVEjunk\0\0\0\0", 20);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    const struct {
        QStringList args;
        const char* message;  // a part of the stderr line
    } cases[] = {
        {{"--listen", "--stdout"}, "cannot capture"},
        {{"--listen", "--stdout", "--source", "nosuchsource"}, "cannot capture from nosuchsource"},
        {{"--listen", "--stdout", "--file", "/nonexistent.wav"}, "cannot open"},
        {{"--listen", "--stdout", "--file", QString::fromStdString(notWav)}, "no format chunk"},
        {{"--listen", "--stdout", "--file"}, "--file needs a value"},
        {{"--stdout"}, "go with --listen"},
        // An empty name is refused, not taken as "the microphone".
        {{"--listen", "--stdout", "--file="}, "--file needs a value"},
        {{"--listen", "--stdout", "--bogus"}, "unknown option --bogus"},
        {{"--listen", "--stdout", "--reference", "500"}, "--reference takes A4"},
        {{"--list-sources"}, "cannot list the audio sources"},
    };
    for (const auto& c : cases) {
        QProcess tuner;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Added to the system environment, where it replaces a server the user may have set.
        env.insert("PULSE_SERVER", missingServer);
        tuner.setProcessEnvironment(env);
        tuner.start(Program(), c.args);
        ASSERT_TRUE(tuner.waitForFinished(10000)) << c.args.join(' ').toStdString();
        const QString err = QString::fromUtf8(tuner.readAllStandardError());
        EXPECT_EQ(tuner.exitCode(), 2) << c.args.join(' ').toStdString();
        EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
        EXPECT_TRUE(err.contains(c.message)) << err.toStdString();
        EXPECT_TRUE(tuner.readAllStandardOutput().isEmpty());
    }
    std::remove(notWav.c_str());
}

// The file is the whole input, so the program must end by itself at its end, with no signal and no
// audio server.
TEST(ListenerCommandLine, ReadsAFileToItsEndAndEndsWithZero) {
    Tone t;
    // 7.25 cents below E2 is a factor of 2^(-7.25/1200), about 0.99582, which makes 82.407 Hz
    // about 82.063 Hz.
    t.hz = 82.4068892 * std::pow(2.0, -7.25 / 1200);
    t.partials = {0.3, 1, 0.8, 0.5, 0.3};
    t.seconds = 2.0;
    t.silenceBefore = 0.5;
    t.rate = 44100;
    const std::string path = testing::TempDir() + "strumlight_e2.wav";
    ASSERT_TRUE(listener::WriteWavFloat(path, MakeTone(t), 44100));
    QProcess tuner;
    tuner.start(Program(), {"--listen", "--stdout", "--file", QString::fromStdString(path)});
    ASSERT_TRUE(tuner.waitForFinished(20000));
    EXPECT_EQ(tuner.exitCode(), 0) << tuner.readAllStandardError().toStdString();
    std::string bad;
    const auto lines = ParseLines(tuner.readAllStandardOutput(), &bad);
    EXPECT_TRUE(bad.empty()) << bad;
    // One reading per hop of the 2.5 s, the silence without pitch.
    EXPECT_GE(lines.size(), 25u);
    std::vector<double> cents;
    for (const auto& l : lines) {
        // The note starts at 0.5 s, so a pitch reported earlier would have been found in silence.
        if (l.seconds < 0.5) {
            EXPECT_FALSE(l.pitch) << l.seconds;
        }
        // Readings are used only from half a second into the note, to leave out its start.
        if (l.pitch && l.seconds > 1.0) {
            EXPECT_EQ(l.note, "E2");
            cents.push_back(l.cents);
        }
    }
    ASSERT_GE(cents.size(), 15u);
    // Much tighter than the 0.3 cents of the audio server test, since the samples come straight
    // from the file.
    EXPECT_NEAR(Median(cents), -7.25, 0.02);
    std::remove(path.c_str());
}

// The E2 of the file test: 7.25 cents flat at A4 = 440 Hz.
std::string WriteFlatE2(const char* name, double seconds = 2.0) {
    Tone t;
    t.hz = 82.4068892 * std::pow(2.0, -7.25 / 1200);
    t.partials = {0.3, 1, 0.8, 0.5, 0.3};
    t.seconds = seconds;
    t.silenceBefore = 0.5;
    t.rate = 44100;
    const std::string path = testing::TempDir() + name;
    // An empty path means the file could not be written, so callers check for it first. They also
    // remove the file when done.
    return listener::WriteWavFloat(path, MakeTone(t), 44100) ? path : std::string();
}

// No display, no platform named: what a terminal over ssh or a build
// machine has.
QProcessEnvironment WithoutADisplay() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM has to go as well: a test run that sets it to "offscreen" would let a GUI
    // start without a display and hide the failure looked for here.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    return env;
}

// These answers must come before any window system is needed. The "-platform offscreen" case also
// shows that Qt's own option and its value are accepted, and only the option after them is
// refused.
TEST(ListenerCommandLine, HelpVersionAndRefusalsNeedNoDisplay) {
    const struct {
        QStringList args;
        int status;
        const char* out;  // a part of stdout, or of the one stderr line
    } cases[] = {
        {{"--help"}, 0, "Usage: strumlight"},
        {{"-h"}, 0, "--list-sources"},
        {{"--version"}, 0, "strumlight 1."},
        {{"-v"}, 0, "strumlight 1."},
        {{"--bogus"}, 2, "unknown option --bogus"},
        {{"-platform", "offscreen", "--nonsense"}, 2, "unknown option --nonsense"},
        {{"stray"}, 2, "unexpected argument 'stray'"},
        {{"--listen", "--heard-only"}, 2, "--heard-only goes with --listen --stdout"},
    };
    for (const auto& c : cases) {
        const std::string joined = c.args.join(' ').toStdString();
        QProcess program;
        program.setProcessEnvironment(WithoutADisplay());
        program.start(Program(), c.args);
        ASSERT_TRUE(program.waitForFinished(10000)) << joined << ": no answer (a window?)";
        // Qt aborts when it finds no usable platform, which would show here as a crash and not as
        // an exit status.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << joined;
        EXPECT_EQ(program.exitCode(), c.status) << joined;
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        const QString err = QString::fromUtf8(program.readAllStandardError());
        if (c.status == 0) {
            EXPECT_TRUE(out.contains(c.out)) << joined << ": " << out.toStdString();
            EXPECT_TRUE(err.isEmpty()) << joined << ": " << err.toStdString();
        } else {
            EXPECT_TRUE(out.isEmpty()) << joined;
            // With just one newline, the message and the hint checked below must stand on the same
            // line.
            EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
            EXPECT_TRUE(err.startsWith("strumlight: ")) << err.toStdString();
            EXPECT_TRUE(err.contains(c.out)) << err.toStdString();
            EXPECT_TRUE(err.contains("strumlight --help")) << "a hint: " << err.toStdString();
        }
    }
}

// The same file is read twice against A4 = 442 Hz, once with the option and once with the stored
// preference, and both must give the same cents.
TEST(ListenerCommandLine, HeaderHeardOnlyAndTheReferencePitch) {
    const std::string path = WriteFlatE2("strumlight_e2_options.wav");
    ASSERT_FALSE(path.empty());
    // A configuration folder of its own keeps the user's stored preferences out of the result and
    // leaves them untouched.
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config.path());
    // A higher reference raises every note by 1200 * log2(442/440), about 7.85 cents, so a tone
    // 7.25 cents flat at 440 Hz reads about 15.10 cents flat.
    const double flatAt442 = -7.25 - 1200 * std::log2(442.0 / 440.0);  // -15.10

    // A4 from the command line; then from the Preferences, as the window has it.
    for (const bool stored : {false, true}) {
        // The order matters: the first pass finds no settings file, so its 442 can come only from
        // the option. The second leaves the option out, so its 442 can come only from the file.
        if (stored) {
            ASSERT_TRUE(QDir(config.path()).mkpath("Strumlight"));
            // The stream is a temporary that closes at the end of the statement, so the file is
            // complete before the program starts.
            std::ofstream(config.path().toStdString() + "/Strumlight/Strumlight.ini")
                << "[Preferences]\nReferencePitch=442\n";
        }
        QStringList args = {"--listen", "--stdout", "--file", QString::fromStdString(path), "--heard-only",
                            "--header"};
        if (!stored)
            args << "--reference" << "442";
        QProcess tuner;
        tuner.setProcessEnvironment(env);
        tuner.start(Program(), args);
        ASSERT_TRUE(tuner.waitForFinished(20000));
        EXPECT_EQ(tuner.exitCode(), 0) << tuner.readAllStandardError().toStdString();
        QByteArray out = tuner.readAllStandardOutput();
        // The header is cut off before parsing, since ParseLines would report it as malformed.
        // Requiring more than 0 rules out both a missing newline (-1) and an empty first line.
        const int firstEnd = out.indexOf('\n');
        ASSERT_GT(firstEnd, 0);
        EXPECT_EQ(out.left(firstEnd), "seconds\tnote\thz\tcents");
        std::string bad;
        const auto lines = ParseLines(out.mid(firstEnd + 1), &bad);
        EXPECT_TRUE(bad.empty()) << bad;
        std::vector<double> cents;
        for (const auto& l : lines) {
            EXPECT_TRUE(l.pitch) << "a line without pitch at " << l.seconds << " s";
            // The note starts at 0.5 s; a reading may be stamped up to 50 ms before it.
            EXPECT_GE(l.seconds, 0.45) << "the silence before the note is left out";
            if (l.pitch && l.seconds > 1.0 && l.note == "E2")
                cents.push_back(l.cents);
        }
        ASSERT_GE(cents.size(), 15u) << (stored ? "stored" : "--reference");
        EXPECT_NEAR(Median(cents), flatAt442, 0.02) << (stored ? "stored" : "--reference");
    }
    std::remove(path.c_str());
}

// `strumlight ... | head`: the reader goes after a few lines; the tuner ends
// at once with 0 and says nothing, from a file and from the audio server.
TEST(ListenerCommandLine, AClosedPipeEndsItQuietlyWithZero) {
    // The script reads PIPESTATUS, which a plain sh need not have.
    const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
    ASSERT_FALSE(bash.isEmpty());
    // Twenty seconds of note give many more lines than head reads, so the tuner still has output
    // to write when its reader has gone.
    const std::string path = WriteFlatE2("strumlight_e2_pipe.wav", 20.0);
    ASSERT_FALSE(path.empty());
    testing_support::PrivatePulse pulse;
    struct Run {
        QStringList args;
        bool needsServer;
    };
    const Run runs[] = {
        {{"--listen", "--stdout", "--file", QString::fromStdString(path)}, false},
        {{"--listen", "--stdout", "--source", "nullsink.monitor"}, true},
        {{"--list-sources"}, true},
    };
    for (const auto& run : runs) {
        // A missing server fails the test but only leaves out this run, so the runs that need no
        // server are still checked.
        if (run.needsServer && !pulse.Running()) {
            ADD_FAILURE() << "private PulseAudio server did not start: " << pulse.Why();
            continue;
        }
        QStringList quoted;
        // Single quotes keep the shell from splitting or expanding an argument; this holds as long
        // as no argument contains a single quote itself.
        for (const QString& a : run.args)
            quoted << "'" + a + "'";
        QProcess shell;
        if (run.needsServer)
            shell.setProcessEnvironment(testing_support::PulseEnvironment(pulse));
        // head reads one line and goes; the tuner's status is what it ended
        // with, and what it said on stderr follows.
        const QString errors = QString::fromStdString(testing::TempDir()) + "strumlight_pipe_errors.txt";
        // The status must be read right after the pipeline, as the next command overwrites
        // PIPESTATUS. Element 0 is the tuner's status; the usual $? would be that of head.
        shell.start(bash, {"-c", "'" + Program() + "' " + quoted.join(' ') + " 2>'" + errors +
                                     "' | head -n 1 >/dev/null; echo \"status=${PIPESTATUS[0]}\"; cat '" + errors +
                                     "'; rm -f '" + errors + "'"});
        // The run on the monitor source has no end of its own, so only the closed pipe can finish
        // it within this time.
        ASSERT_TRUE(shell.waitForFinished(15000)) << "still running after its reader went";
        const QString out = QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
        // An exact match checks both things at once: any word on stderr would follow the status
        // through cat and make the texts differ.
        EXPECT_EQ(out, "status=0") << run.args.join(' ').toStdString();
    }
    std::remove(path.c_str());
}

TEST(ListenerCommandLine, AWriteErrorIsNotSuccess) {
    const std::string path = WriteFlatE2("strumlight_e2_full.wav");
    ASSERT_FALSE(path.empty());
    QProcess tuner;
    // On Linux every write to /dev/full fails as if the disk were full, so the file is read well
    // but no reading can be delivered.
    tuner.setStandardOutputFile(QStringLiteral("/dev/full"));
    tuner.start(Program(), {"--listen", "--stdout", "--file", QString::fromStdString(path)});
    ASSERT_TRUE(tuner.waitForFinished(20000));
    EXPECT_EQ(tuner.exitCode(), 2);
    const QString err = QString::fromUtf8(tuner.readAllStandardError());
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
    EXPECT_TRUE(err.contains("cannot write the readings")) << err.toStdString();
    std::remove(path.c_str());
}

TEST(ListenerCommandLine, ListsTheSourcesOfTheAudioServer) {
    testing_support::PrivatePulse pulse;
    if (!pulse.Running())
        GTEST_SKIP() << "private PulseAudio server did not start: " << pulse.Why();
    QProcess program;
    program.setProcessEnvironment(testing_support::PulseEnvironment(pulse));
    program.start(Program(), {"--list-sources", "--header"});
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(program.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // The header and at least one source; checked before lines[0] is read, which needs a line to
    // be there.
    ASSERT_GE(lines.size(), 2) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], "name\tdefault\tdescription");
    bool monitor = false;
    for (const QString& line : lines.mid(1)) {
        const QStringList f = line.split('\t');
        // The fields are read by index below, so a line with another count ends the test here.
        ASSERT_EQ(f.size(), 3) << line.toStdString();
        EXPECT_TRUE(f[1] == "yes" || f[1] == "no") << line.toStdString();
        // Stays true once found, so the monitor may stand anywhere in the list.
        monitor = monitor || f[0] == "nullsink.monitor";
    }
    EXPECT_TRUE(monitor) << "the null sink's monitor: " << lines.join('|').toStdString();
}

}  // namespace

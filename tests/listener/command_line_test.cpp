// The command-line tuner as a user runs it: `strumlight --listen --stdout`
// listening to a private PulseAudio server's null-sink monitor while a
// detuned note plays into the sink, and on WAV files.
#include "listener/wav_file.h"
#include "support/private_pulse.h"
#include "support/pulse_environment.h"
#include "tests/listener/tone_support.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QStringList>

#include <signal.h>

#include <cmath>


namespace {

using namespace listener_test;

QString Program() { return QStringLiteral(STRUMLIGHT_TOOLS_DIR "/../strumlight"); }

struct Line {
    double seconds = 0;
    QString note;
    double hz = 0, cents = 0;
    bool pitch = false;
};

// Every line must have the four fields in their formats.
std::vector<Line> ParseLines(const QByteArray& out, std::string* bad) {
    std::vector<Line> lines;
    for (const QByteArray& raw : out.split('\n')) {
        if (raw.isEmpty())
            continue;
        const QStringList f = QString::fromUtf8(raw).split('\t');
        Line l;
        bool ok = f.size() == 4 && f[0].contains(QRegularExpression(QStringLiteral("^\\d+\\.\\d{3}$")));
        if (ok) {
            l.seconds = f[0].toDouble();
            if (f[1] == "-") {
                ok = f[2] == "-" && f[3] == "-";
            } else {
                l.pitch = true;
                l.note = f[1];
                ok = f[1].contains(QRegularExpression(QStringLiteral("^[A-G]#?-?\\d$"))) &&
                     f[2].contains(QRegularExpression(QStringLiteral("^\\d+\\.\\d{3}$"))) &&
                     f[3].contains(QRegularExpression(QStringLiteral("^[+-]\\d+\\.\\d{2}$")));
                l.hz = f[2].toDouble();
                l.cents = f[3].toDouble();
            }
        }
        if (!ok && bad->empty())
            *bad = raw.toStdString();
        lines.push_back(l);
    }
    return lines;
}

TEST(ListenerCommandLine, ReadsADetunedNotePlayedThroughTheAudioServer) {
    testing_support::PrivatePulse pulse;
    if (!pulse.Running())
        GTEST_SKIP() << "private PulseAudio server did not start: " << pulse.Why();
    const QString paplay = QStandardPaths::findExecutable(QStringLiteral("paplay"));
    ASSERT_FALSE(paplay.isEmpty()) << "paplay is not installed (pulseaudio-utils)";

    // A2 12.5 cents sharp, with the partials of a plucked string.
    Tone t;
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
    while (clock.elapsed() < 600)
        tuner.waitForReadyRead(100);
    QProcess player;
    player.setProcessEnvironment(testing_support::PulseEnvironment(pulse));
    player.start(paplay, {"--device=nullsink", wav});
    ASSERT_TRUE(player.waitForFinished(15000)) << "paplay did not finish";
    EXPECT_EQ(player.exitCode(), 0) << player.readAllStandardError().toStdString();
    tuner.waitForReadyRead(200);
    const qint64 elapsed = clock.elapsed();
    ::kill(static_cast<pid_t>(tuner.processId()), SIGTERM);
    ASSERT_TRUE(tuner.waitForFinished(5000)) << "the tuner did not end on SIGTERM";
    EXPECT_EQ(tuner.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tuner.exitCode(), 0) << tuner.readAllStandardError().toStdString();

    std::string bad;
    const auto lines = ParseLines(tuner.readAllStandardOutput(), &bad);
    EXPECT_TRUE(bad.empty()) << "malformed line: " << bad;
    ASSERT_FALSE(lines.empty());
    // At least ten readings a second over the whole run.
    EXPECT_GE(static_cast<double>(lines.size()), 10.0 * (elapsed / 1000.0 - 0.5)) << lines.size() << " lines";
    std::vector<double> cents;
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
    EXPECT_NEAR(Median(cents), 12.5, 0.3);
}

TEST(ListenerCommandLine, FailuresEndWithStatusTwoAndOneLine) {
    const QString missingServer = QStringLiteral("unix:/nonexistent/strumlight/native");
    const std::string notWav = testing::TempDir() + "strumlight_not.wav";
    {
        std::FILE* f = std::fopen(notWav.c_str(), "wb");
        ASSERT_NE(f, nullptr);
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
    };
    for (const auto& c : cases) {
        QProcess tuner;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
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

TEST(ListenerCommandLine, ReadsAFileToItsEndAndEndsWithZero) {
    Tone t;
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
        if (l.seconds < 0.5) {
            EXPECT_FALSE(l.pitch) << l.seconds;
        }
        if (l.pitch && l.seconds > 1.0) {
            EXPECT_EQ(l.note, "E2");
            cents.push_back(l.cents);
        }
    }
    ASSERT_GE(cents.size(), 15u);
    EXPECT_NEAR(Median(cents), -7.25, 0.02);
    std::remove(path.c_str());
}

}  // namespace

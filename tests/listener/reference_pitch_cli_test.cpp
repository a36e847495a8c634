// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line tuner measures against the reference pitch the user
// chose in the Preferences, or the one --reference names for the run: a
// string tuned at A4 = 432 Hz reads in tune there, not a third of a
// semitone flat.
#include "listener/wav_file.h"
#include "support/private_pulse.h"
#include "support/pulse_environment.h"
#include "tests/listener/tone_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <signal.h>

#include <cmath>

namespace {

using namespace listener_test;

// The tools directory macro has to be a string literal, because it is joined to the next literal
// at compile time; the program is looked for one directory above it.
QString Program() { return QStringLiteral(STRUMLIGHT_TOOLS_DIR "/../strumlight"); }

// The two lists run in parallel: entry i of both comes from the same output line, and the audio
// server test relies on that to pick cents by note.
struct Heard {
    std::vector<std::string> notes;  // one a reading with a pitch
    std::vector<double> cents;
};

// Keeps lines of exactly four tab-separated fields, the note in the second and the cents in the
// fourth. A "-" for the note means no pitch; such lines are dropped, as is the empty piece after
// the last newline.
Heard Readings(const QByteArray& out) {
    Heard heard;
    for (const QByteArray& raw : out.split('\n')) {
        const QList<QByteArray> f = raw.split('\t');
        if (f.size() == 4 && f[1] != "-") {
            heard.notes.push_back(f[1].toStdString());
            heard.cents.push_back(f[3].toDouble());
        }
    }
    return heard;
}

// A user's settings folder holding only the reference pitch.
class StoredReference {
public:
    explicit StoredReference(const char* pitch) {
        // QFile does not create directories, so the folder must exist before the open.
        QDir(dir_.path()).mkpath(QStringLiteral("Strumlight"));
        QFile ini(dir_.path() + QStringLiteral("/Strumlight/Strumlight.ini"));
        if (ini.open(QIODevice::WriteOnly))
            ini.write(QByteArray("[Preferences]\nReferencePitch=") + pitch + "\n");
    }
    // Only XDG_CONFIG_HOME is replaced, so a caller can pass in an environment that already points
    // at a private audio server and keep its other settings.
    QProcessEnvironment Environment(QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) const {
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.path());
        return env;
    }
    QString Folder() const { return dir_.path(); }

private:
    // The folder is deleted with this object, so it must outlive every process started with
    // Environment().
    QTemporaryDir dir_;
};

QString WriteTone(const QString& folder, const char* name, double hz) {
    Tone t;
    t.hz = hz;
    t.partials = {0.6, 1, 0.7, 0.5, 0.4, 0.3, 0.2};
    t.inharmonicity = 2e-5;
    t.seconds = 1.5;
    const QString path = folder + "/" + name;
    // The rate written here must be the one MakeTone renders at, or the file's pitch would shift
    // by their ratio.
    listener::WriteWavFloat(path.toStdString(), MakeTone(t), 48000);
    return path;
}

TEST(ListenerReferencePitch, FilesReadAgainstTheStoredOrTheNamedReference) {
    const StoredReference stored("432");
    // The stored 432 applies unless extra names another reference. A2 becomes 110 * 432 / 440 =
    // 108 Hz, two octaves below 432, so 0 cents; 440 Hz against 432 is about 31.8 cents sharp. The
    // 415.3 case shows the override: against 432 that tone would be nearest G#4, not A4.
    const struct {
        const char* what;
        double hz;
        QStringList extra;
        const char* note;
        double cents;
    } cases[] = {
        {"A4 at 432", 432.0, {}, "A4", 0.0},
        {"A2 at 432", 110.0 * 432 / 440, {}, "A2", 0.0},
        {"E2 at 432", 82.4068892282 * 432 / 440, {}, "E2", 0.0},
        {"A4 at 440, heard at 432", 440.0, {}, "A4", 1200 * std::log2(440.0 / 432)},
        {"--reference overrides", 415.3, {"--reference", "415.3"}, "A4", 0.0},
        {"--reference 440", 440.0, {"--reference", "440"}, "A4", 0.0},
    };
    for (const auto& c : cases) {
        // Every case reuses one file name, which works because the tuner has finished before the
        // next case starts.
        const QString wav = WriteTone(stored.Folder(), "tone.wav", c.hz);
        QProcess tuner;
        tuner.setProcessEnvironment(stored.Environment());
        tuner.start(Program(), QStringList{"--listen", "--stdout", "--file", wav} + c.extra);
        ASSERT_TRUE(tuner.waitForFinished(20000)) << c.what;
        EXPECT_EQ(tuner.exitCode(), 0) << c.what << ": " << tuner.readAllStandardError().toStdString();
        const Heard heard = Readings(tuner.readAllStandardOutput());
        ASSERT_GE(heard.cents.size(), 5u) << c.what;
        // The note must be right in every reading, while the cents are judged by their median, so
        // a few stray values do not decide the result.
        for (const std::string& note : heard.notes)
            EXPECT_EQ(note, c.note) << c.what;
        EXPECT_NEAR(Median(heard.cents), c.cents, 0.2) << c.what;
    }
}

TEST(ListenerReferencePitch, TheAudioServersToneReadAgainstTheStoredReference) {
    testing_support::PrivatePulse pulse;
    if (!pulse.Running())
        GTEST_SKIP() << "private PulseAudio server did not start: " << pulse.Why();
    const QString paplay = QStandardPaths::findExecutable(QStringLiteral("paplay"));
    ASSERT_FALSE(paplay.isEmpty()) << "paplay is not installed (pulseaudio-utils)";
    const StoredReference stored("432");
    const QString wav = WriteTone(QString::fromStdString(pulse.Folder()), "a2.wav", 110.0 * 432 / 440);

    QProcess tuner;
    tuner.setProcessEnvironment(stored.Environment(testing_support::PulseEnvironment(pulse)));
    // The monitor source carries what is played into the null sink, so the tuner hears paplay
    // without any sound hardware.
    tuner.start(Program(), {"--listen", "--stdout", "--source", "nullsink.monitor"});
    ASSERT_TRUE(tuner.waitForStarted(5000));
    // Gives the tuner up to half a second to begin capturing before the tone starts. The result is
    // ignored, since silence need not produce output.
    tuner.waitForReadyRead(500);
    QProcess player;
    player.setProcessEnvironment(testing_support::PulseEnvironment(pulse));
    player.start(paplay, {"--device=nullsink", wav});
    ASSERT_TRUE(player.waitForFinished(15000)) << "paplay did not finish";
    // Leaves a moment for the last readings; a live source has no end of file, so the tuner is
    // then stopped by a signal.
    tuner.waitForReadyRead(200);
    ::kill(static_cast<pid_t>(tuner.processId()), SIGTERM);
    ASSERT_TRUE(tuner.waitForFinished(5000));
    const Heard heard = Readings(tuner.readAllStandardOutput());
    // Unlike the file test, readings of other notes are left out here instead of failing, and at
    // least ten of A2 must remain.
    std::vector<double> a2;
    for (std::size_t i = 0; i < heard.notes.size(); ++i)
        if (heard.notes[i] == "A2")
            a2.push_back(heard.cents[i]);
    ASSERT_GE(a2.size(), 10u) << heard.notes.size() << " readings with a pitch";
    EXPECT_NEAR(Median(a2), 0.0, 0.2);
}

}  // namespace

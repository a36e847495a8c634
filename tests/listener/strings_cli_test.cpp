// SPDX-License-Identifier: GPL-3.0-or-later
// `strumlight --listen --stdout --strings` as a user runs it on a recorded
// strum: one line a reading, the time and then every string of the tuning
// from the sixth to the first as NOTE:CENTS or NOTE:-; the tuning named by
// --tuning or the one the window last had; an unknown name refused.
#include "listener/wav_file.h"
#include "tests/listener/strum_support.h"
#include "tests/listener/tone_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>

namespace {

QString Program() { return QStringLiteral(STRUMLIGHT_TOOLS_DIR "/../strumlight"); }

// A Dropped-D strum with the fourth string muted and the others detuned.
listener_test::Strum DroppedD() {
    listener_test::Strum t;
    t.notes = tuning::Tunings()[tuning::FindTuning("Dropped-D").value()].notes;
    t.detuneCents = {5, -9, 14, 0, 8, -20};
    t.muted[3] = true;
    t.strumMs = 15;
    t.seconds = 2.0;
    return t;
}

std::string WriteStrum(const listener_test::Strum& t, const char* name) {
    // This process's own name: test runs of other builds share the folder.
    const std::string path =
        testing::TempDir() + std::to_string(QCoreApplication::applicationPid()) + "_" + name;
    return listener::WriteWavFloat(path, listener_test::MakeStrum(t), static_cast<int>(t.rate)) ? path : std::string();
}

// A user's settings folder whose window last had `tuning`.
class StoredTuning {
public:
    explicit StoredTuning(const char* tuning) {
        QDir(dir_.path()).mkpath(QStringLiteral("Strumlight"));
        QFile ini(dir_.path() + QStringLiteral("/Strumlight/Strumlight.ini"));
        if (ini.open(QIODevice::WriteOnly))
            ini.write(QByteArray("[Main]\nTuning=") + tuning + "\n");
    }
    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.path());
        return env;
    }

private:
    QTemporaryDir dir_;
};

struct Outcome {
    int status = -1;
    QByteArray out, err;
};

Outcome Strumlight(const QStringList& arguments, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(Program(), arguments);
    Outcome run;
    if (!process.waitForFinished(30000))
        return run;
    run.status = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// Checks every line's form and the steady readings against the strum: each
// sounding string within a cent, the muted one not heard.
void ExpectTheStrum(const QByteArray& out, const listener_test::Strum& t) {
    const QRegularExpression heard(QStringLiteral("^([A-G]#?\\d):([+-]\\d+\\.\\d{2})$"));
    const QRegularExpression notHeard(QStringLiteral("^([A-G]#?\\d):-$"));
    int steady = 0;
    for (const QByteArray& raw : out.split('\n')) {
        if (raw.isEmpty())
            continue;
        const QStringList f = QString::fromUtf8(raw).split('\t');
        ASSERT_EQ(f.size(), 7) << raw.toStdString();
        ASSERT_TRUE(f[0].contains(QRegularExpression(QStringLiteral("^\\d+\\.\\d{3}$")))) << raw.toStdString();
        const double seconds = f[0].toDouble();
        for (int field = 1; field <= 6; ++field) {
            const int s = tuning::kStrings - field;  // the sixth string first
            const auto yes = heard.match(f[field]), no = notHeard.match(f[field]);
            ASSERT_TRUE(yes.hasMatch() || no.hasMatch()) << raw.toStdString();
            const QString note = yes.hasMatch() ? yes.captured(1) : no.captured(1);
            EXPECT_EQ(note.toStdString(), tuning::NoteName(t.notes[s])) << raw.toStdString();
            if (seconds < t.LastOnset() + 0.6)
                continue;
            if (t.muted[s]) {
                EXPECT_TRUE(no.hasMatch()) << "muted string " << s + 1 << ": " << raw.toStdString();
            } else if (yes.hasMatch()) {
                EXPECT_NEAR(yes.captured(2).toDouble(), t.Cents(s), 1.0) << raw.toStdString();
            } else {
                ADD_FAILURE() << "string " << s + 1 << " not heard: " << raw.toStdString();
            }
        }
        steady += seconds >= t.LastOnset() + 0.6;
    }
    EXPECT_GE(steady, 8);
}

TEST(StringsCommandLine, ReadsEveryStringOfTheNamedTuning) {
    const listener_test::Strum t = DroppedD();
    const std::string path = WriteStrum(t, "strumlight_dropped_d.wav");
    ASSERT_FALSE(path.empty());
    // The window last had another tuning: --tuning wins.
    const StoredTuning stored("Open G");
    const Outcome run = Strumlight({"--listen", "--stdout", "--strings", "--tuning", "Dropped-D", "--file",
                                QString::fromStdString(path)},
                               stored.Environment());
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    ExpectTheStrum(run.out, t);
    std::remove(path.c_str());
}

TEST(StringsCommandLine, TheTuningTheWindowLastHadByDefault) {
    const listener_test::Strum t = DroppedD();
    const std::string path = WriteStrum(t, "strumlight_dropped_d_stored.wav");
    ASSERT_FALSE(path.empty());
    const StoredTuning stored("Dropped-D");
    const Outcome run = Strumlight({"--listen", "--stdout", "--strings", "--file", QString::fromStdString(path)},
                               stored.Environment());
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    ExpectTheStrum(run.out, t);
    // A stored name no tuning has: the window's default, Standard Tuning.
    const StoredTuning unknown("Dropped D");
    const Outcome standard = Strumlight({"--listen", "--stdout", "--strings", "--header", "--file",
                                     QString::fromStdString(path)},
                                    unknown.Environment());
    EXPECT_EQ(standard.status, 0) << standard.err.toStdString();
    const QList<QByteArray> lines = standard.out.split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0].toStdString(), "seconds\tstring 6\tstring 5\tstring 4\tstring 3\tstring 2\tstring 1");
    EXPECT_TRUE(lines[1].contains("\tE2:") && lines[1].contains("\tE4:")) << lines[1].toStdString();
    std::remove(path.c_str());
}

TEST(StringsCommandLine, AnUnknownTuningIsRefusedAndTheNamesListed) {
    const Outcome unknown = Strumlight({"--listen", "--stdout", "--strings", "--tuning", "Nashville"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(unknown.out.isEmpty());
    EXPECT_TRUE(unknown.err.contains("'Nashville'")) << unknown.err.toStdString();
    EXPECT_TRUE(unknown.err.contains("strumlight --list-tunings")) << unknown.err.toStdString();
    EXPECT_EQ(unknown.err.count('\n'), 1) << unknown.err.toStdString();

    const Outcome list = Strumlight({"--list-tunings"});
    EXPECT_EQ(list.status, 0) << list.err.toStdString();
    const QList<QByteArray> names = list.out.trimmed().split('\n');
    ASSERT_EQ(names.size(), tuning::kTuningCount);
    for (int i = 0; i < tuning::kTuningCount; ++i)
        EXPECT_EQ(names[i].toStdString(), tuning::Tunings()[i].name);
    // Every listed name is taken back by --tuning.
    for (const QByteArray& name : names) {
        const Outcome one = Strumlight({"--listen", "--stdout", "--strings", "--tuning", QString::fromUtf8(name), "--file",
                                    QStringLiteral("/nonexistent.wav")});
        EXPECT_EQ(one.status, 2) << name.toStdString();
        EXPECT_FALSE(one.err.contains("no tuning")) << name.toStdString() << ": " << one.err.toStdString();
    }
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// Thousands of random, damaged and hostile settings files. For each one a
// model works out what the file holds and what the settings rules restore
// from it, and the store and the window must agree; nothing may crash.
#include "support/window_fixture.h"

#include "app/Instruments.h"
#include "app/window_place.h"
#include "app/Tunings.h"
#include "runtime/list_text.h"
#include "runtime/numeric_text.h"
#include "runtime/screen.h"
#include "runtime/settings_store.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QScreen>
#include <QDir>
#include <QFileInfo>

#include <cfloat>
#include <cmath>
#include <map>
#include <optional>
#include <random>

using testing_support::WindowTest;

namespace {

const char* const kKeys[] = {"Left", "Top", "WS", "Instrument", "Tuning", "Dur"};

// --- What a file holds ---------------------------------------------------------------

// The file format: UTF-8 text, "[Section]" lines, "Key=value" lines whose key
// and section are trimmed and never empty nor hold a '/', values escaped with
// backslashes (\n, \r, and a backslash before any other character stands for
// that character). Blank lines and lines starting with ';' or '#' say nothing;
// a later value wins; a file larger than 64 KiB holds nothing.
using Contents = std::map<QString, QString>;  // "Section/Key" -> value

QString ModelUnescape(const QString& raw) {
    QString value;
    bool escaped = false;
    for (const QChar c : raw) {
        if (escaped) {
            value += c == u'n' ? QChar(u'\n') : c == u'r' ? QChar(u'\r') : c;
            escaped = false;
        } else if (c == u'\\') {
            escaped = true;
        } else {
            value += c;
        }
    }
    if (escaped) value += u'\\';
    return value;
}

// Bytes that are not UTF-8 are kept as they are: each one is held as the
// lone surrogate U+DC00 + byte, and given back as that byte.
QString ModelDecode(const QByteArray& bytes) {
    QString text;
    for (qsizetype i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const int n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (n > 0 && i + n <= bytes.size()) {
            const QByteArray sequence = bytes.mid(i, n);
            // (The toolkit's decoder drops a byte-order mark: kept here as the character it is.)
            const QString decoded = sequence == "\xEF\xBB\xBF" ? QString(QChar(0xFEFF)) : QString::fromUtf8(sequence);
            // Valid when it round-trips (no replacement character, no overlong form).
            if (!decoded.contains(QChar::ReplacementCharacter) && decoded.toUtf8() == sequence) {
                text += decoded;
                i += n;
                continue;
            }
        }
        text += QChar(static_cast<char16_t>(0xDC00 + c));
        ++i;
    }
    return text;
}

std::string ModelBytes(const QString& text) {
    std::string bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u >= 0xDC80 && u <= 0xDCFF) {
            bytes += static_cast<char>(u - 0xDC00);
        } else if (QChar::isHighSurrogate(u) && i + 1 < text.size()) {
            bytes += text.mid(i, 2).toStdString();
            ++i;
        } else {
            bytes += QString(text[i]).toStdString();
        }
    }
    return bytes;
}

Contents ModelRead(const QByteArray& bytes) {
    Contents contents;
    if (bytes.size() > runtime::kMaxSettingsFileBytes) return contents;
    QString section;
    QString text = ModelDecode(bytes);
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {  // UTF-16 with its mark
        text.clear();
        const bool little = bytes.startsWith("\xFF\xFE");
        for (qsizetype i = 2; i + 1 < bytes.size(); i += 2) {
            const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
            text += QChar(static_cast<char16_t>(little ? a | b << 8 : a << 8 | b));
        }
    }
    // Lines end in LF (CR LF); a file without LF has CR alone.
    for (QString line : text.split(text.contains(u'\n') ? u'\n' : u'\r')) {
        if (line.endsWith(u'\r')) line.chop(1);
        const QString bare = line.trimmed();
        if (bare.isEmpty() || bare.front() == u';' || bare.front() == u'#') continue;
        if (bare.front() == u'[' && bare.back() == u']') {
            section = bare.sliced(1, bare.size() - 2).trimmed();
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 1) continue;
        const QString key = line.first(equals).trimmed();
        if (key.isEmpty() || section.isEmpty() || key.contains(u'/') || section.contains(u'/')) continue;
        contents[section + u'/' + key] = ModelUnescape(line.sliced(equals + 1));
    }
    return contents;
}

// --- What the window restores from it -----------------------------------------------

struct WindowValues {
    float left = 0, top = 0;
    int state = 0;
    std::string instrument, tuning, duration;
    bool operator==(const WindowValues& o) const {
        return left == o.left && top == o.top && state == o.state && instrument == o.instrument &&
               tuning == o.tuning && duration == o.duration;
    }
};

std::ostream& operator<<(std::ostream& out, const WindowValues& v) {
    return out << "{left " << v.left << ", top " << v.top << ", state " << v.state << ", instrument \""
               << v.instrument << "\", tuning \"" << v.tuning << "\", duration \"" << v.duration << "\"}";
}

// A position is taken when it is numeric and its value fits a single and,
// in whole pixels, the window system's range; the window then stands at the
// nearest pixel.
std::optional<float> ModelPosition(const std::string& text) {
    if (text.empty() || !runtime::IsNumeric(text)) return std::nullopt;
    const double value = runtime::Val(text);
    if (!std::isfinite(value) || std::fabs(value) > FLT_MAX) return std::nullopt;
    const double tpp = runtime::TwipsPerPixel();
    const double pixels = std::nearbyint(static_cast<float>(value) / tpp);
    if (std::fabs(pixels) > 1e9) return std::nullopt;
    return static_cast<float>(pixels * tpp);
}

// A restored place stands only where the whole window, `frame` in size,
// lies on a screen; elsewhere it is brought onto the nearest one (the moves
// are window_place::KeepOnScreen's, checked by their own table).
void ModelKeepOnScreen(WindowValues& values, const QSize& frame) {
    const double tpp = runtime::TwipsPerPixel();
    std::vector<app::window_place::Rect> areas;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect a = screen->availableGeometry();
        areas.push_back({a.x(), a.y(), a.width(), a.height()});
    }
    const app::window_place::Rect placed = app::window_place::KeepOnScreen(
        {static_cast<int>(std::lround(values.left / tpp)), static_cast<int>(std::lround(values.top / tpp)),
         frame.width(), frame.height()},
        areas);
    values.left = static_cast<float>(placed.left * tpp);
    values.top = static_cast<float>(placed.top * tpp);
}

WindowValues ModelRestore(const Contents& contents, WindowValues values, const QSize& frame) {
    auto text = [&](const char* key) {
        const auto it = contents.find(QStringLiteral("Main/") + QLatin1String(key));
        return it == contents.end() ? std::string() : ModelBytes(it->second);
    };
    const auto left = ModelPosition(text("Left"));
    const auto top = ModelPosition(text("Top"));
    if (left) values.left = *left;
    if (top) values.top = *top;
    if ((left || top) && !frame.isEmpty()) ModelKeepOnScreen(values, frame);
    const std::string ws = text("WS");
    if (!ws.empty() && runtime::IsNumeric(ws) && (runtime::Val(ws) == 0 || runtime::Val(ws) == 1))
        values.state = static_cast<int>(runtime::Val(ws));
    const std::string instrument = text("Instrument");
    for (const char* name : app::instruments::DisplayNames)
        if (instrument == name) values.instrument = name;
    TuningTable tunings;
    tunings.BuildTunings();
    const std::string tuning = text("Tuning");
    for (int entry = 1; entry <= TuningTable::Count; ++entry)
        if (tuning == tunings(entry).Name) values.tuning = tuning;
    const std::string duration = text("Dur");
    if (!duration.empty() && runtime::IsNumeric(duration) && runtime::Val(duration) > 0 &&
        QString::fromStdString(duration).size() <= 1)
        values.duration = duration;
    return values;
}

WindowValues Shown(const frmMain& w) {
    return {w.Left(), w.Top(), w.WindowState(), runtime::ListText(*w.cmbInst), runtime::ListText(*w.cmbTune),
            w.txtDur->text().toStdString()};
}

// --- Files ------------------------------------------------------------------------------

std::string Show(const QByteArray& bytes) {
    QByteArray shown;
    for (const char c : bytes.left(300)) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && c != '\\') shown += c;
        else if (c == '\n') shown += "\\n\n";
        else shown += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
    }
    if (bytes.size() > 300) shown += "...(" + QByteArray::number(bytes.size()) + " bytes)";
    return shown.toStdString();
}

class FileMaker {
public:
    explicit FileMaker(std::uint32_t seed) : rng_(seed) {
        TuningTable tunings;
        tunings.BuildTunings();
        for (int entry = 1; entry <= TuningTable::Count; ++entry) tuningNames_.push_back(tunings(entry).Name);
    }

    // One file of the kind chosen by `kind` (0..5).
    QByteArray Make(int kind) {
        switch (kind) {
        case 0: return RandomBytes(Pick(700));
        case 1: return Hostile();
        case 2: return Mutated(Valid());
        case 3: return Mutated(Hostile());
        case 4: return Huge();
        default: return Valid();
        }
    }

    // A file as the program writes it, with random good values.
    QByteArray Valid() {
        QByteArray file = "[Main]\n";
        file += "Left=" + QByteArray::number(Pick(4000) * 15 - 1000) + "\n";
        file += "Top=" + QByteArray::number(Pick(4000) * 15 - 1000) + "\n";
        file += "WS=" + QByteArray::number(Pick(3)) + "\n";
        file += QByteArray("Instrument=") + app::instruments::DisplayNames[static_cast<std::size_t>(Pick(7))] + "\n";
        file += "Tuning=" + QByteArray::fromStdString(tuningNames_[static_cast<std::size_t>(Pick(36))]) + "\n";
        file += "Dur=" + QByteArray::number(Pick(10)) + "\n";
        return file;
    }

    int Pick(int n) { return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(rng_); }

private:
    QByteArray RandomBytes(int n) {
        QByteArray bytes;
        const bool text = Pick(2) == 0;  // half of them from a small, telling alphabet
        for (int i = 0; i < n; ++i)
            bytes += text ? "[]=\n\r\\ MainDurWS17;#\t"[Pick(21)] : static_cast<char>(Pick(256));
        return bytes;
    }

    QByteArray HostileValue() {
        static const char* const kValues[] = {
            "", "0", "1", "2", "7", "9", "10", "12", "-1", "-0", "+1", "1.0", "1.", ".5", "0.0", "0.5", "1e0",
            "1e999", "-1e999", "1e-999", "NaN", "nan", "inf", "-Infinity", "1e38", "3.4028235e38", "3.5e38",
            "1e10", "1.5e10", "1.50000015e10", "2e10", "-1.5e10", "99999999999", "2147483648", "-2147483649",
            "32767", "32768", " 1", "1 ", "\t7", "7\t", "x", "1x", "0x1", "&H1", "1,5", "1d2", "\xC2\xBD",
            "\xD9\xA3", "\xEF\xBC\x97", "\xF0\x9F\x8E\xB8", "\x01", "\x7F", "\\n", "\\r7", "7\\", "\\", "\\\\",
            "\\7", "=7", "[Main]", "Acoustic Guitar (Nylon)", "acoustic guitar (nylon)", "Overdriven Guitar ",
            " Overdriven Guitar", "Electric Guitar (Muted)", "Distortion Guitar", "Down \xC2\xBD Step",
            "Down 1\xC2\xBD Steps", "Down \\xC2\\xBD Step", "Open G", "open g", "Bron-Y-Aur", "A Minor",
            "Standard Tuning\\n", "\xFF\xFE", "\xED\xA0\x80", "\xC0\xB7"};
        switch (Pick(10)) {
        case 0: return QByteArray(Pick(3000), "7x \\"[Pick(4)]);
        case 1: return "0." + QByteArray(300 + Pick(100), '0') + "1";
        case 2: return QByteArray::number(std::uniform_real_distribution<double>(-2e10, 2e10)(rng_), 'g', 1 + Pick(17));
        case 3: return RandomBytes(1 + Pick(6)).replace('\n', 'n');
        default: return kValues[Pick(static_cast<int>(std::size(kValues)))];
        }
    }

    QByteArray HostileKey() {
        static const char* const kVariants[] = {"dur", "DUR", " Dur", "Dur ", "Dur\t", "Du r", "Dur/x", "\\Dur",
                                                "Dur\\", "", " ", "Left", "Top", "WS", "ws", "Instrument",
                                                "Tuning", "Tuning ", "\xC2\xA0" "Dur", "Dur" "\xE3\x80\x80",
                                                "Other", "Main/Dur", "Dur=", "[Main]Dur"};
        if (Pick(3) != 0) return kKeys[Pick(6)];
        return kVariants[Pick(static_cast<int>(std::size(kVariants)))];
    }

    QByteArray HostileSection() {
        static const char* const kSections[] = {"[Main]", "[Main]", "[Main]", "[main]", "[ Main ]", "[\tMain]",
                                                "[Main]]", "[[Main]", "[Main", "Main]", "[]", "[Other]",
                                                "[Main/x]", "[MAIN]", "  [Main]  ", "[Main] ;", "\xEF\xBB\xBF[Main]",
                                                "[Ma\\in]", "[\xC2\xA0Main]"};
        return kSections[Pick(static_cast<int>(std::size(kSections)))];
    }

    QByteArray LineEnd() {
        static const char* const kEnds[] = {"\n", "\n", "\n", "\r\n", "\r\r\n", "\r", "\n\n", " \n", "\x00\n"};
        const int k = Pick(static_cast<int>(std::size(kEnds)));
        return k == 8 ? QByteArray("\0\n", 2) : QByteArray(kEnds[k]);
    }

    QByteArray Hostile() {
        QByteArray file;
        if (Pick(4) == 0) file += "; a comment\n#another\n";
        const int sections = 1 + Pick(3);
        for (int s = 0; s < sections; ++s) {
            file += HostileSection() + LineEnd();
            const int lines = Pick(12);
            for (int l = 0; l < lines; ++l) {
                switch (Pick(12)) {
                case 0: file += HostileValue() + LineEnd(); break;     // no '=' at all
                case 1: file += "=" + HostileValue() + LineEnd(); break;  // no key
                case 2: file += ";" + HostileKey() + "=7" + LineEnd(); break;
                default: file += HostileKey() + (Pick(6) == 0 ? " = " : "=") + HostileValue() + LineEnd();
                }
            }
        }
        return file;
    }

    QByteArray Mutated(QByteArray file) {
        const int edits = 1 + Pick(6);
        for (int e = 0; e < edits && !file.isEmpty(); ++e) {
            const int at = Pick(static_cast<int>(file.size()));
            switch (Pick(7)) {
            case 0: file[at] = static_cast<char>(file[at] ^ (1 << Pick(8))); break;
            case 1: file.insert(at, "=[]\n\r\\\0\xFF#;"[Pick(10)]); break;
            case 2: file.remove(at, 1 + Pick(8)); break;
            case 3: file.truncate(at); break;
            case 4: {  // a line repeated
                const qsizetype start = file.lastIndexOf('\n', at) + 1;
                const qsizetype end = file.indexOf('\n', at);
                file += "\n" + file.mid(start, end < 0 ? -1 : end - start) + "\n";
                break;
            }
            case 5: file = file.mid(at) + file.left(at); break;
            default: file.insert(at, HostileValue());
            }
        }
        return file;
    }

    QByteArray Huge() {
        static const int kSizes[] = {64 * 1024 - 1, 64 * 1024, 64 * 1024 + 1, 100000, 1 << 20};
        const int size = kSizes[Pick(5)];
        QByteArray file = Valid();
        switch (Pick(3)) {
        case 0: file += "; " + QByteArray(size, 'x'); break;  // one very long comment line
        case 1: file.insert(7, "Tuning=" + QByteArray(size, 'y') + "\n"); break;
        default: file += RandomBytes(512).repeated(size / 512 + 1);  // cheaper than fresh bytes
        }
        file.truncate(size);
        if (Pick(2) == 0 && size <= 64 * 1024) file.replace(file.size() - 7, 7, "\nDur=9\n");
        return file;
    }

    std::mt19937 rng_;
    std::vector<std::string> tuningNames_;
};

constexpr std::uint32_t kSeed = 6150;

class SettingsFuzz : public WindowTest {
protected:
    // Thousands of small files: a memory-backed folder when there is one.
    void SetUp() override {
        WindowTest::SetUp();
        if (QFileInfo(QStringLiteral("/dev/shm")).isWritable()) {
            auto folder = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/strumlight-fuzz-XXXXXX"));
            if (folder->isValid()) {
                configDir = std::move(folder);
                runtime::SetUserSettingsFolder(ConfigPath().toStdString());
            }
        }
    }

    // The toolkit's settings layer trusts its cached copy of a file whose
    // size and modification time are unchanged, and these files change
    // faster than the clock: each one gets a time of its own.
    void UseFile(const QByteArray& bytes) {
        QDir().mkpath(ConfigPath() + "/Strumlight");
        QFile file(SettingsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
        ASSERT_TRUE(file.flush());  // before the time is set, or the late write stamps it anew
        ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(1000000000 + ++files_),
                                     QFileDevice::FileModificationTime));
        file.close();
        runtime::SetUserSettingsFolder(ConfigPath().toStdString());
    }
    int files_ = 0;
};

// The store reads every file as the model does, whatever the file holds.
TEST_F(SettingsFuzz, TheStoreReadsEachFileAsTheFormatSays) {
    FileMaker maker(kSeed);
    auto& store = runtime::UserSettings();
    int failures = 0, valuesSeen = 0;
    const int kFiles = 2000;
    for (int i = 0; i < kFiles && failures < 10; ++i) {
        const QByteArray bytes = maker.Make(i % 6);
        UseFile(bytes);
        const Contents expected = ModelRead(bytes);
        std::vector<std::pair<std::string, std::string>> lookups;
        for (const char* key : kKeys) lookups.emplace_back("Main", key);
        lookups.emplace_back("Other", "Dur");
        lookups.emplace_back("main", "Dur");
        for (const auto& [section, key] : lookups) {
            const auto it = expected.find(QString::fromStdString(section + "/" + key));
            const std::string want = it == expected.end() ? "<absent>" : ModelBytes(it->second);
            const std::string got = store.GetSetting("Strumlight", section, key, "<absent>");
            valuesSeen += it != expected.end();
            if (got != want && failures++ < 10)
                ADD_FAILURE() << section << "/" << key << " reads \"" << got << "\", the format says \"" << want
                              << "\" in file " << i << ":\n" << Show(bytes);
        }
    }
    EXPECT_GT(valuesSeen, kFiles) << "the files must hold values often enough to mean something";
    std::printf("[ measured ] %d files read, %d values found\n", kFiles, valuesSeen);
}

// One window, its controls put back before each file, restores exactly what
// the rules allow.
TEST_F(SettingsFuzz, LoadSettingsAppliesOnlyWhatPassesItsCheck) {
    frmMain& w = Start();
    FileMaker maker(kSeed + 1);
    const double tpp = runtime::TwipsPerPixel();
    const WindowValues reset{static_cast<float>(37 * tpp), static_cast<float>(41 * tpp), 0,
                             "Acoustic Guitar (Steel)", "Standard Tuning", "2"};
    int failures = 0, changed = 0;
    const int kFiles = 2000;
    for (int i = 0; i < kFiles && failures < 10; ++i) {
        w.WindowState(0);
        w.move(37, 41);
        runtime::SetListText(*w.cmbInst, reset.instrument);
        runtime::SetListText(*w.cmbTune, reset.tuning);
        w.txtDur->setText("2");
        ASSERT_EQ(Shown(w), reset);

        const QByteArray bytes = maker.Make(i % 6);
        UseFile(bytes);
        w.LoadSettings();
        const WindowValues expected = ModelRestore(ModelRead(bytes), reset, w.frameGeometry().size());
        changed += !(expected == reset);
        if (!(Shown(w) == expected) && failures++ < 10)
            ADD_FAILURE() << "file " << i << " gives " << Shown(w) << ", the rules say " << expected << ":\n"
                          << Show(bytes);
    }
    EXPECT_GT(changed, kFiles / 4) << "the files must restore something often enough to mean something";
    EXPECT_TRUE(boxes.seen.empty()) << "loading never shows a message";
    std::printf("[ measured ] %d files loaded into one window, %d changed it\n", kFiles, changed);
}

// A smaller number of whole starts: the device gets the restored instrument,
// the strings the restored tuning, and what the window saves at close reads
// back as what it showed.
TEST_F(SettingsFuzz, WholeStartsApplyAndSaveWhatTheyRestored) {
    FileMaker maker(kSeed + 2);
    TuningTable tunings;
    tunings.BuildTunings();
    const int kStarts = 60;
    for (int i = 0; i < kStarts; ++i) {
        const QByteArray bytes = maker.Make(i % 6);
        SCOPED_TRACE(testing::Message() << "file " << i << ":\n" << Show(bytes));
        UseFile(bytes);
        mapper->messages.clear();
        frmMain& w = Start();
        const WindowValues shown = Shown(w);
        const Contents contents = ModelRead(bytes);
        // A coordinate not restored is the centred one, which the window shows.
        WindowValues expected = ModelRestore(contents, shown, w.frameGeometry().size());
        WindowValues asStored = ModelRestore(contents, shown, QSize(0, 0));
        if (!(expected.left == asStored.left && expected.top == asStored.top)) {
            // Brought onto the screen after showing: exact but for the test
            // platform's frame, which its window reports a moment late.
            const float slack = static_cast<float>(runtime::TwipsPerPixel() * 2);
            EXPECT_NEAR(shown.left, expected.left, slack);
            EXPECT_NEAR(shown.top, expected.top, slack);
            EXPECT_TRUE(w.screen()->availableGeometry().contains(w.frameGeometry()));
            expected.left = shown.left;
            expected.top = shown.top;
        }
        EXPECT_EQ(shown, expected);
        const auto program = app::instruments::GetInstrumentNumber(shown.instrument);
        EXPECT_EQ(mapper->Words(), std::vector<std::uint32_t>{static_cast<std::uint32_t>(program * 256 + 0xC1)});
        int entry = 1;
        while (tunings(entry).Name != shown.tuning) ++entry;
        EXPECT_EQ(w.CurrentNotes, tunings(entry).Notes);

        w.close();
        window.reset();
        runtime::SetUserSettingsFolder(ConfigPath().toStdString());
        auto& store = runtime::UserSettings();
        EXPECT_EQ(store.GetSetting("Strumlight", "Main", "Instrument", ""), shown.instrument);
        EXPECT_EQ(store.GetSetting("Strumlight", "Main", "Tuning", ""), shown.tuning);
        EXPECT_EQ(store.GetSetting("Strumlight", "Main", "Dur", ""), shown.duration);
        EXPECT_EQ(store.GetSetting("Strumlight", "Main", "WS", ""), std::to_string(shown.state));
        EXPECT_EQ(static_cast<float>(runtime::Val(store.GetSetting("Strumlight", "Main", "Left", ""))), shown.left);
        EXPECT_EQ(static_cast<float>(runtime::Val(store.GetSetting("Strumlight", "Main", "Top", ""))), shown.top);
        EXPECT_TRUE(boxes.seen.empty());
        if (HasFailure()) break;
    }
}

}  // namespace

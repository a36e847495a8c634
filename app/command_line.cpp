// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/command_line.h"

#include "app/version.h"
#include "preferences/preferences.h"
#include "tuning/catalogue.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace app::startup {

namespace {

constexpr const char* kHint = " (strumlight --help lists the options)";

// Qt's options, taken so that they are not refused and left in the
// arguments for the toolkit, which reads them itself. Not shown in --help.
const char* const kToolkitValueOptions[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "display",        "geometry",      "style",   "stylesheet",      "session",
    "name",     "title",              "visual",        "qmljsdebugger",
};
const char* const kToolkitFlagOptions[] = {"reverse", "sync", "nograb", "dograb", "widgetcount"};

// One letter takes one dash and a longer name two, so "x" is shown as "-x" and "colour" as
// "--colour", even where a single dash was typed.
QString Dashed(const QString& name) { return (name.size() == 1 ? "-" : "--") + name; }

// toLatin1 undoes the fromLatin1 by which argv was read, so an argument quoted in the reason
// reaches the message byte for byte. Wording added to a reason must therefore stay within Latin-1.
CommandLine Refuse(const QString& why) {
    CommandLine line;
    line.run = CommandLine::Run::Refused;
    line.text = why.toLatin1().toStdString() + kHint;
    return line;
}

std::string HelpText(const QCommandLineParser& parser) {
    // The cut below keeps the text from "Options:" on: the added 1 skips the line break that the
    // search includes. Should the heading not be found, indexOf gives -1, the cut starts at 0 and
    // the whole text stays.
    QString options = parser.helpText();
    // The parser's own usage line names no program without an application
    // object; ours names the program's ways of running.
    options = options.mid(options.indexOf(QStringLiteral("\nOptions:")) + 1);
    return QStringLiteral(
               "Usage: strumlight [--listen [--source NAME]] [--preferences]\n"
               "       strumlight --listen --stdout [--source NAME | --file PATH.wav]\n"
               "                  [--reference HZ] [--heard-only] [--header]\n"
               "                  [--strings [--tuning NAME]]\n"
               "       strumlight --list-sources [--header]\n"
               "       strumlight --list-tunings\n"
               "       strumlight --help | --version\n"
               "\n"
               "A guitar tuner. It plays the note each string should have, and it listens\n"
               "to the string and shows the note it hears and how many cents it is off.\n"
               "With --listen --stdout it prints one reading a line, tab-separated:\n"
               "seconds, note, frequency in Hz, cents (\"-\" where no pitch is heard);\n"
               "with --strings: seconds, then every string of the tuning from the sixth\n"
               "(thickest) to the first as NOTE:CENTS, or NOTE:- where it is not heard.\n"
               "\n")
               .toStdString() +
           options.toStdString() +
           "\nQt's options (-platform NAME, -display DISPLAY, -style NAME, ...) are\n"
           "passed to the toolkit. Exit status: 0, or 2 for a refused command line\n"
           "or a failure (one line on stderr).\n";
}

}  // namespace

// Works in stages whose order decides which message wins: parse errors first, then --help and
// --version, then the options' values, then the combinations. Each refusal returns at once, so a
// later check may rely on the earlier ones having passed.
CommandLine ReadCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    // "-platform offscreen" is one option, as Qt reads it, not eight letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{"h", "help"}, "Show this help and end.");
    const QCommandLineOption version(QStringList{"v", "version"}, "Show the version and end.");
    const QCommandLineOption listen("listen", "Open the listening meter beside the window.");
    const QCommandLineOption preferences("preferences", "Open the Preferences dialog with the window.");
    const QCommandLineOption toStdout("stdout", "With --listen: no window; print the readings on stdout.");
    const QCommandLineOption source("source",
                                    "With --listen: listen to the audio server's source NAME (see "
                                    "--list-sources) instead of the default input.",
                                    "NAME");
    const QCommandLineOption file("file", "With --listen --stdout: read the WAV file PATH instead, then end.",
                                  "PATH");
    const QCommandLineOption reference("reference",
                                       "With --listen --stdout: A4 is HZ hertz, 415 to 466 with at most one "
                                       "decimal (default: the Preferences' reference pitch).",
                                       "HZ");
    const QCommandLineOption heardOnly("heard-only",
                                       "With --listen --stdout: leave out the lines where no pitch is heard.");
    const QCommandLineOption header("header", "With --listen --stdout or --list-sources: print a first line "
                                              "naming the columns.");
    const QCommandLineOption strings("strings", "With --listen --stdout: read every string of the tuning at once "
                                                "(a strum), one line a reading.");
    const QCommandLineOption tuningName("tuning",
                                        "With --strings: the tuning NAME as the window lists it (see "
                                        "--list-tunings; default: the tuning the window last had).",
                                        "NAME");
    const QCommandLineOption listTunings("list-tunings", "Print the tunings' names, one a line; then end.");
    const QCommandLineOption listSources("list-sources",
                                         "Print the audio server's sources, one a line: name, \"yes\" for the "
                                         "default input else \"no\", description; then end.");
    // The help text lists the options in this order.
    for (const auto& option : {help, version, listen, preferences, toStdout, source, file, reference, heardOnly,
                               header, strings, tuningName, listSources, listTunings})
        parser.addOption(option);
    // An option with a value name consumes the argument after it. Without one, "offscreen" in
    // "-platform offscreen" would count as a positional argument and be refused below.
    for (const char* name : kToolkitValueOptions) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : kToolkitFlagOptions) {
        QCommandLineOption option(QString::fromLatin1(name), QString());
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    // parse only records what went wrong, where process would print its own message and end the
    // program; here the caller gets a CommandLine to act on.
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            return Refuse(QStringLiteral("unknown option %1").arg(Dashed(unknown.first())));
        // "Missing value after '--file'."
        const QString error = parser.errorText();
        // Finds the quoted option name, so that "Missing value after '--file'." becomes "--file
        // needs a value". If the wording or the quotes differ, the parser's own message is used
        // below.
        const int from = error.indexOf('\''), to = error.lastIndexOf('\'');
        if (error.startsWith(QStringLiteral("Missing value")) && from >= 0 && to > from)
            return Refuse(error.mid(from + 1, to - from - 1) + QStringLiteral(" needs a value"));
        return Refuse(error.endsWith('.') ? error.chopped(1) : error);
    }
    if (!parser.positionalArguments().isEmpty())
        return Refuse(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));

    CommandLine line;
    // Comes before the checks on combinations, so "--help --stdout" prints the help instead of
    // being refused. An unknown option beside it has already been refused above. With --version as
    // well, help wins.
    if (parser.isSet(help)) {
        line.run = CommandLine::Run::Help;
        line.text = HelpText(parser);
        return line;
    }
    if (parser.isSet(version)) {
        line.run = CommandLine::Run::Version;
        line.text = std::string("strumlight ") + strumlight::kVersion + "\n";
        return line;
    }

    listener::ListenArguments& l = line.listen;
    l.listen = parser.isSet(listen);
    l.toStdout = parser.isSet(toStdout);
    l.listSources = parser.isSet(listSources);
    l.heardOnly = parser.isSet(heardOnly);
    l.header = parser.isSet(header);
    line.preferences = parser.isSet(preferences);
    // An option given twice: the last one counts, as with most programs.
    for (const auto* option : {&source, &file, &reference, &tuningName})
        if (parser.isSet(*option) && parser.value(*option).isEmpty())
            return Refuse(QStringLiteral("--%1 needs a value").arg(option->names().constFirst()));
    // An empty string now means the option was not given, as an explicit "--source=" was refused
    // just above. The Latin-1 conversion gives back the bytes as typed, so a UTF-8 name or path
    // survives.
    l.source = parser.value(source).toLatin1().toStdString();
    l.file = parser.value(file).toLatin1().toStdString();
    if (parser.isSet(reference)) {
        const auto tenths = preferences::ParseReferencePitch(parser.value(reference).toStdString());
        if (!tenths)
            return Refuse(QStringLiteral("--reference takes A4 in hertz from 415 to 466 with at most one "
                                         "decimal after a full stop, such as 440 or 415.3; not '%1'")
                              .arg(parser.value(reference)));
        // ParseReferencePitch counts in tenths of a hertz, so "415.3" comes back as 4153 and gives
        // 415.3 here; dividing by 10.0 rather than 10 keeps the decimal.
        l.referenceHz = *tenths / 10.0;
    }

    l.strings = parser.isSet(strings);
    l.listTunings = parser.isSet(listTunings);
    if (parser.isSet(tuningName)) {
        // The name as typed, byte for byte: the catalogue's names are UTF-8.
        const std::string name = parser.value(tuningName).toLatin1().toStdString();
        l.tuning = tuning::FindTuning(name);
        if (!l.tuning) {
            // Built by hand because name already holds raw bytes and the text points to
            // --list-tunings, where Refuse would add the --help hint.
            CommandLine refused;
            refused.run = CommandLine::Run::Refused;
            refused.text = "no tuning is named '" + name + "'; strumlight --list-tunings lists them";
            return refused;
        }
        if (!l.strings)
            return Refuse(QStringLiteral("--tuning goes with --strings"));
    }

    const bool withSource = parser.isSet(source), withFile = parser.isSet(file);
    if (l.listTunings) {
        // --tuning needs no mention: without --strings it was refused above, and with --strings it
        // is refused here.
        if (l.listen || line.preferences || l.listSources || withSource || withFile || l.heardOnly || l.header ||
            l.strings || parser.isSet(reference))
            return Refuse(QStringLiteral("--list-tunings goes alone"));
        // Listing and printing readings share this kind of run; the fields in listen tell them
        // apart.
        line.run = CommandLine::Run::Tuner;
        return line;
    }
    if (l.listSources) {
        if (l.listen || line.preferences || withSource || withFile || l.heardOnly || parser.isSet(reference) ||
            l.strings)
            return Refuse(QStringLiteral("--list-sources goes alone (or with --header)"));
        line.run = CommandLine::Run::Tuner;
        return line;
    }
    // Past this point --stdout, --source or --file implies --listen, which lets the checks below
    // leave --listen out.
    if (!l.listen && (l.toStdout || withSource || withFile))
        return Refuse(QStringLiteral("--stdout, --source and --file go with --listen"));
    if (withFile && withSource)
        return Refuse(QStringLiteral("--file and --source exclude each other"));
    if (withFile && !l.toStdout)
        return Refuse(QStringLiteral("--file goes with --stdout"));
    // These options shape the printed readings, so a run with a window refuses them. The loop
    // names the first one it finds: "--listen --strings" gives "--strings goes with --listen
    // --stdout". --tuning is covered too, as it can only have come with --strings.
    if (!l.toStdout) {
        for (const auto* option : {&reference, &heardOnly, &header, &strings})
            if (parser.isSet(*option))
                return Refuse(QStringLiteral("--%1 goes with --listen --stdout").arg(option->names().constFirst()));
    }
    if (l.toStdout && line.preferences)
        return Refuse(QStringLiteral("--preferences opens a window; it does not go with --stdout"));
    // A command line without options arrives here with toStdout false and so opens the window, as
    // do --listen and --preferences, alone or together.
    line.run = l.toStdout ? CommandLine::Run::Tuner : CommandLine::Run::Window;
    return line;
}

CommandLine ReadCommandLine(int argc, char** argv) {
    // Latin-1 maps each byte to one character and back, so no byte is lost whatever the encoding:
    // a UTF-8 "é", bytes C3 A9, becomes two characters here and the same two bytes after toLatin1.
    // Decoding as UTF-8 instead would break the toLatin1 conversions above.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLatin1(argv[i]);
    // The parser skips the first argument as the program's name and expects a list that is not
    // empty, so an argc of 0 gets a name put in.
    if (arguments.isEmpty())
        arguments << QStringLiteral("strumlight");
    return ReadCommandLine(arguments);
}

}  // namespace app::startup

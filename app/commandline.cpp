/*
 * Turns the program's arguments into a CommandLine and lays the line options found there over a
 * port's control settings. One scan looks only for options that end in printing something, and
 * another drops Qt's own options. The full parse takes the profile out first, then walks the rest
 * once. The helpers for single options return an empty string for success or the reason for
 * refusal, which the parse stores with the Fail action before it stops.
 */
#include "app/commandline.h"

#include <QFileInfo>
#include <algorithm>

#include "settings/linecontrol.h"
#include "settings/paths.h"

void LineOptions::ApplyTo(platform::LineControl& control) const {
    // Each test asks whether the option was given, not what it holds: "--dtr off" is a present
    // value of false and is written, while an absent option leaves the port's own setting alone.
    if (baudRate)
        control.customBaudRate = *baudRate;
    if (flow)
        control.flow = *flow;
    if (dtr)
        control.dtr = *dtr;
    if (rts)
        control.rts = *rts;
}

namespace {

// The line's option and its value into the line; the reason when the value is not one it takes.
QString TakeLineOption(const QString& name, const QString& value, LineOptions& line) {
    if (name == QLatin1String("--baud")) {
        bool number = false;
        const qlonglong rate = value.toLongLong(&number);
        if (!number || rate < 1 || rate > settings::kMostBaudRate)
            return QStringLiteral("--baud takes a rate from 1 to %1, not %2")
                .arg(settings::kMostBaudRate)
                .arg(value);
        line.baudRate = int(rate);
        return {};
    }
    if (name == QLatin1String("--flow")) {
        // The accepted spellings come from FlowControlName and must match exactly, but the message
        // below lists them by hand, so the two have to change together.
        for (platform::FlowControl flow :
             {platform::FlowControl::None, platform::FlowControl::RtsCts,
              platform::FlowControl::XonXoff})
            if (value == settings::FlowControlName(flow)) {
                line.flow = flow;
                return {};
            }
        return QStringLiteral("--flow takes none, rts/cts or xon/xoff, not %1").arg(value);
    }
    // Only --dtr and --rts get this far, because the caller lets in just the names IsLineOption
    // knows. Any name but --dtr would set rts here.
    if (value != QLatin1String("on") && value != QLatin1String("off"))
        return QStringLiteral("%1 takes on or off, not %2").arg(name, value);
    (name == QLatin1String("--dtr") ? line.dtr : line.rts) = value == QLatin1String("on");
    return {};
}

const QString kHistoryOption = QStringLiteral("--history-memory");
// 1048576 megabytes. The count fits an int, but the same amount in bytes does not, so a conversion
// needs 64 bits.
constexpr int kMostHistoryMegabytes = 1 << 20;

QString TakeHistoryOption(const QString& value, CommandLine& line) {
    bool number = false;
    const qlonglong megabytes = value.toLongLong(&number);
    // The range is checked on the 64-bit value, before the narrowing to int: 4294967297 is refused
    // here instead of wrapping to 1. Empty text, other non-numbers and values too large for 64
    // bits clear the flag.
    if (!number || megabytes < 1 || megabytes > kMostHistoryMegabytes)
        return QStringLiteral("%1 takes megabytes from 1 to %2, not %3")
            .arg(kHistoryOption)
            .arg(kMostHistoryMegabytes)
            .arg(value);
    line.historyMegabytes = int(megabytes);
    return {};
}

// Decides which names reach TakeLineOption. A name added here needs a branch of its own there, or
// it is treated as an on/off option.
bool IsLineOption(const QString& name) {
    return name == QLatin1String("--baud") || name == QLatin1String("--flow") ||
           name == QLatin1String("--dtr") || name == QLatin1String("--rts");
}

// Takes --profile NAME (or --profile=NAME) out of the arguments, before the first "--".
bool TakeProfile(QStringList& arguments, CommandLine& line) {
    static const QString kOption = QStringLiteral("--profile");
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--"))
            break;
        // How many arguments the option occupies: one for --profile=NAME, two when the name stands
        // apart.
        qsizetype taken = 1;
        QString name;
        if (argument == kOption) {
            if (i + 1 >= arguments.size()) {
                line.error = QStringLiteral("--profile needs a name");
                line.action = CommandLine::Action::Fail;
                return false;
            }
            // The next argument is the name whatever it looks like, even "--" or another option;
            // IsProfileName alone decides whether it will do.
            name = arguments[i + 1];
            taken = 2;
        } else if (argument.startsWith(kOption + QLatin1Char('='))) {
            // "--profile=" gives an empty name, which goes through the same check.
            name = argument.sliced(kOption.size() + 1);
        } else {
            continue;
        }
        if (!IsProfileName(name)) {
            line.error = QStringLiteral(
                             "not a profile name: \"%1\" (letters, digits, \"-\", \"_\" "
                             "and \".\", not \"..\")")
                             .arg(name);
            line.action = CommandLine::Action::Fail;
            return false;
        }
        // When the option is repeated, the last name wins, since every occurrence is taken out in
        // turn.
        line.profile = name;
        arguments.remove(i, taken);
        // The removal moves the next argument into this place, so the index steps back for the
        // loop to meet it. With "a --profile x b", i is 1, "b" moves to 1, and the loop goes from
        // 0 to 1 again. At the front i becomes -1 for a moment, which needs the signed type.
        --i;
    }
    return true;
}

}  // namespace

// The first match wins, so "--list --help" lists. No option's value is skipped, so "--baud --help"
// asks for help, and nothing is reported as an error here.
CommandLine ParseEarlyOptions(const QStringList& arguments) {
    CommandLine line;
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--"))
            break;
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            line.action = CommandLine::Action::Help;
        else if (argument == QLatin1String("--version"))
            line.action = CommandLine::Action::Version;
        else if (argument == QLatin1String("--list"))
            line.action = CommandLine::Action::List;
        else
            continue;
        return line;
    }
    return line;
}

QStringList WithoutQtOptions(const QStringList& arguments) {
    // Qt's options of Qt 6, with one dash or two: those that take the next argument, those that
    // stand alone, and those that carry their value after "=".
    static const QStringList kWithValue =
        QStringLiteral(
            "platform platformpluginpath platformtheme plugin qwindowgeometry geometry "
            "qwindowtitle title qwindowicon icon session style stylesheet display name "
            "visual")
            .split(u' ');
    static const QStringList kAlone =
        QStringLiteral("reverse testability widgetcount nograb dograb").split(u' ');
    // These are compared as prefixes: "-style=fusion" is one argument with its value inside, so
    // the argument after it is kept.
    static const QStringList kJoined =
        QStringLiteral("style= stylesheet= qmljsdebugger=").split(u' ');
    QStringList left;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // The name stays empty for an argument without a dash, and also for "-" and "--"
        // themselves, so all of these are passed on.
        QStringView name(argument);
        if (name.startsWith(u"--"))
            name = name.sliced(2);
        else if (name.startsWith(u'-'))
            name = name.sliced(1);
        else
            name = QStringView();
        // "-style fusion" drops both arguments. As the last argument "-style" has no value to drop
        // and is kept, and ParseArguments then refuses it as unknown.
        if (!name.isEmpty() && kWithValue.contains(name) && i + 1 < arguments.size()) {
            ++i;
            continue;
        }
        const auto joined = [name](const QString& prefix) { return name.startsWith(prefix); };
        if (!name.isEmpty() &&
            (kAlone.contains(name) || std::any_of(kJoined.begin(), kJoined.end(), joined)))
            continue;
        left << argument;
    }
    return left;
}

// On failure the fields filled before the faulty argument keep their values, so the action has to
// be looked at before anything else is used.
CommandLine ParseArguments(const QStringList& given) {
    CommandLine line;
    QStringList arguments = given;
    // Works on a copy, and leaves "--" in it for the loop below to find.
    if (!TakeProfile(arguments, line))
        return line;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (!optionsEnded && argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        const QString name = argument.section(QLatin1Char('='), 0, 0);
        if (!optionsEnded && (IsLineOption(name) || name == kHistoryOption)) {
            QString value;
            if (argument.contains(QLatin1Char('='))) {
                // Everything after the first "=" is the value, further "=" signs included.
                // "--baud=" gives an empty value, which is refused as no number.
                value = argument.section(QLatin1Char('='), 1);
            } else if (i + 1 < arguments.size()) {
                // Takes the next argument even if it starts with a dash: "--baud --dtr" fails as a
                // bad rate, not as a missing value.
                value = arguments[++i];
            } else {
                line.action = CommandLine::Action::Fail;
                line.error = QStringLiteral("%1 needs a value (see --help)").arg(name);
                return line;
            }
            const QString reason = name == kHistoryOption ? TakeHistoryOption(value, line)
                                                          : TakeLineOption(name, value, line.line);
            if (!reason.isEmpty()) {
                line.action = CommandLine::Action::Fail;
                line.error = reason;
                return line;
            }
            continue;
        }
        // A lone "-" is no option and goes on as a device name, as does anything with a dash after
        // "--".
        if (!optionsEnded && argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            line.action = CommandLine::Action::Fail;
            line.error = QStringLiteral("unknown option %1 (see --help)").arg(argument);
            return line;
        }
        if (!line.device.isEmpty()) {
            line.action = CommandLine::Action::Fail;
            line.error = QStringLiteral("one device at most, not also %1").arg(argument);
            return line;
        }
        line.device = argument;
    }
    // No device is no failure: the action is still Run. Otherwise a bare name that exists in the
    // working directory is taken from there, and only then is /dev tried.
    if (line.device.isEmpty())
        return line;
    // "ttyUSB0" stands for /dev/ttyUSB0.
    if (!line.device.contains(QLatin1Char('/')) && !QFileInfo::exists(line.device))
        line.device.prepend(QStringLiteral("/dev/"));
    // Checks the path as completed, so the message for a mistyped "ttyUSB9" names /dev/ttyUSB9.
    if (!QFileInfo::exists(line.device)) {
        line.action = CommandLine::Action::Fail;
        line.error = QStringLiteral("no such device: %1").arg(line.device);
        return line;
    }
    // Made absolute so that the path no longer depends on the working directory. Symbolic links
    // are not resolved, so a link in /dev keeps its own name.
    line.device = QFileInfo(line.device).absoluteFilePath();
    return line;
}

// The option names, accepted values and the 256 are written out by hand, so a change in the parser
// has to be repeated here.
QString UsageText() {
    return QStringLiteral(
        "Usage: comterm [OPTION] [DEVICE]\n"
        "A serial terminal: commands typed, framed and sent; what the device sends shown as it "
        "comes.\n"
        "\n"
        "Options:\n"
        "  DEVICE     the device that the selected port name opens for this run (a path, or a\n"
        "             name in /dev such as ttyUSB0); the port is opened at once and the settings\n"
        "             file is not changed\n"
        "  --baud RATE\n"
        "             the line's rate, any rate the driver takes\n"
        "  --flow none|rts/cts|xon/xoff\n"
        "             the flow control\n"
        "  --dtr on|off, --rts on|off\n"
        "             DTR and RTS once the port is open\n"
        "             (the line's options hold for every port opened in this run, over its\n"
        "             Line Settings; the settings file is not changed)\n"
        "  --profile NAME\n"
        "             keep the settings in a file of their own, comterm-NAME.ini beside\n"
        "             comterm.ini, and show NAME in the window title; NAME is made of\n"
        "             letters, digits, \"-\", \"_\" and \".\"\n"
        "  --history-memory MB\n"
        "             keep this many megabytes of the panes' history in memory, the older\n"
        "             history in a file in ~/.cache/comterm (256 unless [history] of the\n"
        "             settings file says otherwise); the settings file is not changed\n"
        "  --list     print the serial devices present and exit\n"
        "  --help     print this help and exit\n"
        "  --version  print the version and exit\n"
        "\n"
        "Qt's own options (-platform, -style, ...) work as in every Qt program.\n"
        "Assign devices to COM1 to COM4 in the menu PortDevices, Assign Port Devices.\n");
}

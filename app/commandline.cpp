#include "app/commandline.h"

#include <QFileInfo>
#include <algorithm>

#include "settings/paths.h"

namespace {

// Takes --profile NAME (or --profile=NAME) out of the arguments, before the first "--".
bool TakeProfile(QStringList& arguments, CommandLine& line) {
    static const QString kOption = QStringLiteral("--profile");
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--"))
            break;
        qsizetype taken = 1;
        QString name;
        if (argument == kOption) {
            if (i + 1 >= arguments.size()) {
                line.error = QStringLiteral("--profile needs a name");
                line.action = CommandLine::Action::Fail;
                return false;
            }
            name = arguments[i + 1];
            taken = 2;
        } else if (argument.startsWith(kOption + QLatin1Char('='))) {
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
        line.profile = name;
        arguments.remove(i, taken);
        --i;
    }
    return true;
}

}  // namespace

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
    static const QStringList kJoined =
        QStringLiteral("style= stylesheet= qmljsdebugger=").split(u' ');
    QStringList left;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        QStringView name(argument);
        if (name.startsWith(u"--"))
            name = name.sliced(2);
        else if (name.startsWith(u'-'))
            name = name.sliced(1);
        else
            name = QStringView();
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

CommandLine ParseArguments(const QStringList& given) {
    CommandLine line;
    QStringList arguments = given;
    if (!TakeProfile(arguments, line))
        return line;
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        if (!optionsEnded && argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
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
    if (line.device.isEmpty())
        return line;
    // "ttyUSB0" stands for /dev/ttyUSB0.
    if (!line.device.contains(QLatin1Char('/')) && !QFileInfo::exists(line.device))
        line.device.prepend(QStringLiteral("/dev/"));
    if (!QFileInfo::exists(line.device)) {
        line.action = CommandLine::Action::Fail;
        line.error = QStringLiteral("no such device: %1").arg(line.device);
        return line;
    }
    line.device = QFileInfo(line.device).absoluteFilePath();
    return line;
}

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
        "  --profile NAME\n"
        "             keep the settings in a file of their own, comterm-NAME.ini beside\n"
        "             comterm.ini, and show NAME in the window title; NAME is made of\n"
        "             letters, digits, \"-\", \"_\" and \".\"\n"
        "  --list     print the serial devices present and exit\n"
        "  --help     print this help and exit\n"
        "  --version  print the version and exit\n"
        "\n"
        "Qt's own options (-platform, -style, ...) work as in every Qt program.\n"
        "Assign devices to COM1 to COM4 in the menu PortDevices, Assign Port Devices.\n");
}

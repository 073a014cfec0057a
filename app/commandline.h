#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "platform/serialport.h"

// The line as the command line sets it for this run, over what the port's settings say; never
// written to the settings file.
struct LineOptions {
    std::optional<int> baudRate;
    std::optional<platform::FlowControl> flow;
    std::optional<bool> dtr;
    std::optional<bool> rts;
    void ApplyTo(platform::LineControl& control) const;
};

// What the command line asks for. Without arguments the program starts as it always has.
struct CommandLine {
    enum class Action { Run, Help, Version, List, Fail };
    Action action = Action::Run;
    QString device;    // Run: the device that the selected port name opens for this run
    QString profile;   // Run: the profile whose settings file this run uses (--profile NAME)
    QString error;     // Fail: the reason, one line
    LineOptions line;  // Run: --baud, --flow, --dtr, --rts
    // Run: --history-memory MB, the history budget for this run over the settings file's
    std::optional<int> historyMegabytes;
};

// The options that need no display (--help, --version, --list), looked for before the
// application object exists; anything else is left for later. The arguments without the program.
CommandLine ParseEarlyOptions(const QStringList& arguments);

// The arguments without Qt's own options and their values, as the application object leaves
// them: the command line is checked before that object exists, since it needs a display.
QStringList WithoutQtOptions(const QStringList& arguments);

// What is left once Qt has taken its own options: at most one device, named by its path or by its
// name in /dev, --profile NAME (or --profile=NAME), and the line's options (--baud RATE, --flow
// none|rts/cts|xon/xoff, --dtr on|off, --rts on|off, each also as --option=VALUE), and
// --history-memory MB (or =MB). A device that
// does not exist, a name that cannot name a profile, another option, a value an option does not
// take or a second device is a failure.
CommandLine ParseArguments(const QStringList& arguments);

// The text of --help.
QString UsageText();

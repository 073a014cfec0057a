#pragma once

#include <QString>
#include <QStringList>

// What the command line asks for. Without arguments the program starts as it always has.
struct CommandLine {
    enum class Action { Run, Help, Version, List, Fail };
    Action action = Action::Run;
    QString device;   // Run: the device that the selected port name opens for this run
    QString profile;  // Run: the profile whose settings file this run uses (--profile NAME)
    QString error;    // Fail: the reason, one line
};

// The options that need no display (--help, --version, --list), looked for before the
// application object exists; anything else is left for later. The arguments without the program.
CommandLine ParseEarlyOptions(const QStringList& arguments);

// The arguments without Qt's own options and their values, as the application object leaves
// them: the command line is checked before that object exists, since it needs a display.
QStringList WithoutQtOptions(const QStringList& arguments);

// What is left once Qt has taken its own options: at most one device, named by its path or by its
// name in /dev, and --profile NAME (or --profile=NAME). A device that does not exist, a name that
// cannot name a profile, another option or a second device is a failure.
CommandLine ParseArguments(const QStringList& arguments);

// The text of --help.
QString UsageText();

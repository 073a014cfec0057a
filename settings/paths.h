#pragma once

#include <QString>

// Where the program keeps its settings and where the save dialog starts. A program run from a
// folder it may write (its build folder, or a folder of its own) keeps both beside itself: the
// settings in the program file's path with ".ini" appended. An installed program, whose folder it
// may not write, keeps its settings in the user's configuration folder and saves to the home
// folder.
QString SettingsPath();
QString SaveDialogFolder();  // with a trailing separator

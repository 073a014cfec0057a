#pragma once

#include <QString>

namespace platform {

// The full path of the program file. main() sets it from the running executable; tests set it to
// a path in a folder of their own, so that the settings file lands there.
QString ProgramPath();
void SetProgramPath(const QString& path);

// The folder of the program file, without a trailing separator.
QString ProgramFolder();

// The application's title: the program file's name without its folder, cut at its first ".", with
// every character after the first in lower case.
QString ApplicationTitle();
QString ApplicationTitleFor(const QString& programPath);

// Whether this user may create files in the folder.
bool IsFolderWritable(const QString& folder);

// Whether the path is a file that must not be replaced: one that no one may write by its mode
// (kept also for root, who could write it anyway), or that this user may not write.
bool IsReadOnlyFile(const QString& path);

}  // namespace platform

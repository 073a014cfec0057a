/*
 * Holds the program's path and derives its folder and title from it on each call, beside two
 * permission checks that ask the file system.
 */
#include "platform/application.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QFileInfo>

namespace platform {
namespace {

QString& StoredProgramPath() {
    static QString path;
    return path;
}

}  // namespace

QString ProgramPath() {
    return StoredProgramPath();
}

void SetProgramPath(const QString& path) {
    StoredProgramPath() = path;
}

QString ProgramFolder() {
    return QFileInfo(ProgramPath()).absolutePath();
}

QString ApplicationTitleFor(const QString& programPath) {
    QString name = QFileInfo(programPath).fileName();
    // COMTERM.V2 is cut to COMTERM and becomes Comterm; a name starting with a dot gives an empty
    // title.
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString ApplicationTitle() {
    return ApplicationTitleFor(ProgramPath());
}

bool IsReadOnlyFile(const QString& path) {
    struct stat info {};
    const QByteArray name = QFile::encodeName(path);
    // A path that stat cannot reach, such as a missing file, counts as not read-only.
    if (::stat(name.constData(), &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
           ::access(name.constData(), W_OK) != 0;
}

bool IsFolderWritable(const QString& folder) {
    const QFileInfo info(folder);
    // Creating an entry needs search permission on the folder besides write.
    return info.isDir() && ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

}  // namespace platform

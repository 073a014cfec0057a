#include "settings/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/application.h"

namespace {

// A program run from a folder of its own that it may write keeps its files beside itself. One in a
// bin folder is installed, whoever runs it: root may write /usr/bin, but keeps no settings there.
bool KeepsFilesBesideItself() {
    const QString folder = platform::ProgramFolder();
    return platform::IsFolderWritable(folder) &&
           QFileInfo(folder).fileName() != QLatin1String("bin");
}

}  // namespace

QString SettingsPath() {
    const QString program = platform::ProgramPath();
    if (KeepsFilesBesideItself())
        return program + QStringLiteral(".ini");
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                           QStringLiteral("/comterm");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + QFileInfo(program).fileName() + QStringLiteral(".ini");
}

QString SaveDialogFolder() {
    const QString folder = KeepsFilesBesideItself() ? platform::ProgramFolder() : QDir::homePath();
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

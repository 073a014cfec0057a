#include "settings/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/application.h"

QString SettingsPath() {
    const QString program = platform::ProgramPath();
    if (platform::IsFolderWritable(platform::ProgramFolder()))
        return program + QStringLiteral(".ini");
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                           QStringLiteral("/comterm");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + QFileInfo(program).fileName() + QStringLiteral(".ini");
}

QString SaveDialogFolder() {
    const QString folder = platform::IsFolderWritable(platform::ProgramFolder())
                               ? platform::ProgramFolder()
                               : QDir::homePath();
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

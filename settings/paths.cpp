#include "settings/paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>

#include "platform/application.h"

namespace {

QString profile;

// A program run from a folder of its own that it may write keeps its files beside itself. One in a
// bin folder is installed, whoever runs it: root may write /usr/bin, but keeps no settings there.
bool KeepsFilesBesideItself() {
    const QString folder = platform::ProgramFolder();
    return platform::IsFolderWritable(folder) &&
           QFileInfo(folder).fileName() != QLatin1String("bin");
}

// ".ini", or "-NAME.ini" for a profile.
QString SettingsSuffix() {
    return profile.isEmpty() ? QStringLiteral(".ini") : QStringLiteral("-%1.ini").arg(profile);
}

bool IsAsciiLetterOrDigit(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

}  // namespace

QString SettingsPath() {
    const QString program = platform::ProgramPath();
    if (KeepsFilesBesideItself())
        return program + SettingsSuffix();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                           QStringLiteral("/comterm");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + QFileInfo(program).fileName() + SettingsSuffix();
}

QString SaveDialogFolder() {
    const QString folder = KeepsFilesBesideItself() ? platform::ProgramFolder() : QDir::homePath();
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

void SetProfile(const QString& name) {
    profile = name;
}

QString Profile() {
    return profile;
}

bool IsProfileName(const QString& name) {
    if (name.isEmpty() || name.size() > 64 || !IsAsciiLetterOrDigit(name.front()) ||
        name.contains(QLatin1String("..")))
        return false;
    for (QChar c : name) {
        if (!IsAsciiLetterOrDigit(c) && c != u'-' && c != u'_' && c != u'.')
            return false;
    }
    return true;
}

QString TitleWithProfile(const QString& title) {
    return profile.isEmpty() ? title : title + QStringLiteral(" - ") + profile;
}

SettingsLock::SettingsLock(const QString& settingsPath) {
    const QByteArray path = QFile::encodeName(LockPathFor(settingsPath));
    // A lock file that cannot be made (a folder that is not writable) tells nothing: no note.
    fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd_ < 0)
        return;
    int result;
    do {
        result = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        shared_ = errno == EWOULDBLOCK;
        ::close(fd_);
        fd_ = -1;
    }
}

SettingsLock::~SettingsLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

QString SettingsLock::LockPathFor(const QString& settingsPath) {
    return settingsPath + QStringLiteral(".lock");
}

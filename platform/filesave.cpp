#include "platform/filesave.h"

#include <sys/stat.h>
#include <QFileInfo>
#include <QSaveFile>

#include "platform/exceptions.h"

namespace platform {
namespace {

// A read-only file is kept, also for root, who could write it anyway.
bool IsReadOnly(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && !S_ISDIR(info.st_mode) &&
           (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

void SaveToFile(const QString& path, const std::function<void(const ByteSink& sink)>& writer) {
    const EFCreateError cannotCreate(QStringLiteral("Cannot create file %1").arg(path));
    if (QFileInfo(path).isDir() || IsReadOnly(path))
        throw cannotCreate;
    QSaveFile file(path);
    // Where no temporary file may be made beside it, an existing file is written in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        throw cannotCreate;
    bool written = true;
    writer([&](const char* data, std::size_t length) {
        written = written && file.write(data, static_cast<qint64>(length)) == qint64(length);
    });
    if (!written || !file.commit())
        throw EWriteError(QStringLiteral("Stream write error"));
}

}  // namespace platform

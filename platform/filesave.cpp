#include "platform/filesave.h"

#include <QFileInfo>
#include <QSaveFile>

#include "platform/application.h"
#include "platform/exceptions.h"

namespace platform {

void SaveToFile(const QString& path, const std::function<void(const ByteSink& sink)>& writer) {
    const EFCreateError cannotCreate(QStringLiteral("Cannot create file %1").arg(path));
    if (QFileInfo(path).isDir() || IsReadOnlyFile(path))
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

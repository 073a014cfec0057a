/*
 * Reads a whole file into memory under a size limit. The file is opened first and checked through
 * its descriptor, so checks and reads concern the same file even if the path is replaced
 * meanwhile. A failure comes back as text, with no bytes beside it.
 */
#include "platform/fileread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {

QString ErrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString TooLarge(qint64 most) {
    constexpr qint64 kMebibyte = 1 << 20;
    // 1048576 gives "1 MiB"; 1000000 is no whole number of MiB and gives "1000000 bytes".
    return most % kMebibyte == 0 ? QStringLiteral("larger than %1 MiB").arg(most / kMebibyte)
                                 : QStringLiteral("larger than %1 bytes").arg(most);
}

}  // namespace

FileContent ReadRegularFile(const QString& path, qint64 most) {
    FileContent content;
    // Without O_NONBLOCK, opening a FIFO waits for a writer.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        content.error = ErrorText(errno);
        return content;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        content.error = ErrorText(errno);
    else if (!S_ISREG(status.st_mode))
        content.error = QStringLiteral("not a regular file");
    else if (status.st_size > most)
        content.error = TooLarge(most);
    if (!content.error.isEmpty()) {
        ::close(fd);
        return content;
    }
    // The size may change while it is read: read to the end, one byte past the limit at most.
    content.bytes.resize(qsizetype(status.st_size) + 1);
    qsizetype got = 0;
    for (;;) {
        // The spare byte lets a file that did not grow reach its end without another allocation.
        if (got == content.bytes.size()) {
            if (got > most)
                break;
            // With a limit of 10000, a full buffer of 101 bytes grows to 4298, then to 10001,
            // where one byte too many shows.
            content.bytes.resize(std::min<qsizetype>(got * 2 + 4096, most + 1));
        }
        const ssize_t count = ::read(fd, content.bytes.data() + got, content.bytes.size() - got);
        if (count > 0)
            got += count;
        else if (count == 0)
            break;
        else if (errno != EINTR) {
            content.error = ErrorText(errno);
            break;
        }
    }
    ::close(fd);
    content.bytes.truncate(got);
    if (content.error.isEmpty() && got > most)
        content.error = TooLarge(most);
    // A partly read file is never handed back.
    if (!content.error.isEmpty())
        content.bytes.clear();
    return content;
}

}  // namespace platform

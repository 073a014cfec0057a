#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// A whole file as read, or why it was not.
struct FileContent {
    QByteArray bytes;
    QString error;  // empty when the file was read
};

// Reads a regular file of at most `most` bytes. Anything else is refused before a byte is read, and
// nothing here ever waits: a FIFO with no writer, a device, a folder, a file that is or grows too
// large. The error is the system's reason, "not a regular file" or "larger than <most>".
FileContent ReadRegularFile(const QString& path, qint64 most);

}  // namespace platform

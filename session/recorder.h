#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/wakeevent.h"

struct ReadTime;

// A recording of what arrives from the port into a file, written by a thread of its own so that a
// slow disk never holds up the window. Each piece is handed to write(2) as soon as the thread
// wakes, so a program that is killed leaves in the file everything but what had just arrived.
//
// It outlives the link: it goes on while a device that hung up is awaited and opened again, or a
// network connection is made again; releasing the port or closing the window ends it.
//
// Nothing here waits on the file's reader: a FIFO or device is opened and written without blocking,
// and the writer waits for room only together with the recording's end, so ending it never hangs.
class Recorder {
public:
    // The exact bytes from the line, byte 0 included, or text with each line stamped with the
    // time its first byte was read and each command sent marked as such.
    enum class Form { LineBytes, StampedText };

    // The most that may wait in memory for a file that takes the bytes more slowly than they come.
    static constexpr qsizetype kMostWaiting = qsizetype(64) << 20;
    // How often, at most, a file being written is checked for still having a name.
    static constexpr int kNameCheckMs = 1000;

    // Opens the file, appending to it or replacing it. Returns null and the reason when it cannot
    // be opened, also when it is a FIFO that nothing reads. A failure later (a write fails, the
    // file is deleted, too much waits for it) calls failed, once, on the main thread, and the
    // recording writes nothing more.
    static std::unique_ptr<Recorder> Start(const QString& path, Form form, bool append,
                                           std::function<void(const QString& reason)> failed,
                                           QString* reason);
    // Writes what is still queued and closes the file; what a FIFO or device does not take at
    // once is dropped.
    ~Recorder();

    void Received(const QByteArray& batch, const std::vector<ReadTime>& reads);
    void Sent(const QByteArray& command, std::int64_t microseconds);

    const QString& Path() const { return path_; }
    Form RecordedForm() const { return form_; }
    // The bytes the file holds: what it had when appended to, and what was written since.
    std::int64_t Size() const { return size_; }

private:
    Recorder(QString path, Form form, int fd, bool regularFile, std::int64_t size,
             std::function<void(const QString&)> failed);
    void Queue(QByteArray bytes);
    void Write();
    bool WritePiece(const QByteArray& piece);
    bool WaitForRoom();
    bool Stopping();
    void CheckName();
    void Fail(const QString& reason);
    QByteArray Stamp(std::int64_t microseconds, char direction);

    const QString path_;
    const Form form_;
    const int fd_;
    const bool regularFile_;
    std::atomic<std::int64_t> size_;
    bool atLineStart_ = true;  // stamped text: the next received byte starts a line
    std::mutex lock_;
    std::deque<QByteArray> pending_;  // these three under lock_
    qsizetype waiting_ = 0;           // the bytes queued or being written
    bool stopping_ = false;
    platform::WakeEvent wake_;  // something was queued, or the recording ends
    std::atomic<bool> failed_{false};
    std::function<void(const QString&)> report_;
    std::shared_ptr<std::atomic<bool>> alive_;  // false once the recording ended
    std::thread writer_;
};

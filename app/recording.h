#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct ReadTime;

// A recording of what arrives from the port into a file, written by a thread of its own so that a
// slow disk never holds up the window. Each piece is handed to write(2) as soon as the thread
// wakes, so a program that is killed leaves in the file everything but what had just arrived.
//
// It belongs to the window, not to the port: it goes on while the port is closed and opened again.
class Recorder {
public:
    // The exact bytes from the line, byte 0 included, or text with each line stamped with the
    // time its first byte was read and each command sent marked as such.
    enum class Form { LineBytes, StampedText };

    // Opens the file, appending to it or replacing it. Returns null and the system's reason when
    // it cannot be opened. A write that fails later calls failed, once, on the main thread, and the
    // recording writes nothing more.
    static std::unique_ptr<Recorder> Start(const QString& path, Form form, bool append,
                                           std::function<void(const QString& reason)> failed,
                                           QString* reason);
    // Writes what is still queued and closes the file.
    ~Recorder();

    void Received(const QByteArray& batch, const std::vector<ReadTime>& reads);
    void Sent(const QByteArray& command, std::int64_t microseconds);

    const QString& Path() const { return path_; }
    Form RecordedForm() const { return form_; }
    // The bytes the file holds: what it had when appended to, and what was written since.
    std::int64_t Size() const { return size_; }

private:
    Recorder(QString path, Form form, int fd, std::int64_t size,
             std::function<void(const QString&)> failed);
    void Queue(QByteArray bytes);
    void Write();
    QByteArray Stamp(std::int64_t microseconds, char direction);

    const QString path_;
    const Form form_;
    const int fd_;
    std::atomic<std::int64_t> size_;
    bool atLineStart_ = true;  // stamped text: the next received byte starts a line
    std::mutex lock_;
    std::condition_variable queued_;
    std::deque<QByteArray> pending_;
    bool stopping_ = false;
    std::function<void(const QString&)> failed_;
    std::shared_ptr<std::atomic<bool>> alive_;  // false once the recording ended
    std::thread writer_;
};

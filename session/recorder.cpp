#include "session/recorder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "pane/arrivaltimes.h"
#include "platform/thread.h"
#include "serial/workers.h"

std::unique_ptr<Recorder> Recorder::Start(const QString& path, Form form, bool append,
                                          std::function<void(const QString&)> failed,
                                          QString* reason) {
    // A file size limit makes a write fail with EFBIG, and a reader that went away with EPIPE,
    // reported as any other failure, instead of ending the program.
    ::signal(SIGXFSZ, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    const QByteArray name = QFile::encodeName(path);
    // Without O_NONBLOCK, opening a FIFO waits until something reads it.
    const int fd = ::open(
        name.constData(),
        O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (append ? O_APPEND : O_TRUNC),
        0666);
    if (fd < 0) {
        const int error = errno;
        struct stat status {};
        if (error == ENXIO && ::stat(name.constData(), &status) == 0 && S_ISFIFO(status.st_mode))
            *reason = QStringLiteral("nothing reads from it");
        else
            *reason = QString::fromLocal8Bit(std::strerror(error));
        return nullptr;
    }
    struct stat status {};
    const bool known = ::fstat(fd, &status) == 0;
    const bool regularFile = known && S_ISREG(status.st_mode);
    return std::unique_ptr<Recorder>(new Recorder(
        path, form, fd, regularFile, regularFile ? status.st_size : 0, std::move(failed)));
}

Recorder::Recorder(QString path, Form form, int fd, bool regularFile, std::int64_t size,
                   std::function<void(const QString&)> failed)
    : path_(std::move(path)),
      form_(form),
      fd_(fd),
      regularFile_(regularFile),
      size_(size),
      report_(std::move(failed)),
      alive_(std::make_shared<std::atomic<bool>>(true)) {
    writer_ = std::thread([this] { Write(); });
}

// The writer waits only on the wake event, or on room in a FIFO or device together with it, so it
// always sees the end and the join below returns.
Recorder::~Recorder() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    wake_.Set();
    writer_.join();
    *alive_ = false;
    ::close(fd_);
}

void Recorder::Queue(QByteArray bytes) {
    if (bytes.isEmpty() || failed_)
        return;
    bool tooMuch = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        tooMuch = waiting_ + bytes.size() > kMostWaiting;
        if (!tooMuch) {
            waiting_ += bytes.size();
            pending_.push_back(std::move(bytes));
        }
    }
    if (tooMuch)
        Fail(QStringLiteral("it does not keep up, %1 MiB wait to be written")
                 .arg(kMostWaiting >> 20));
    else
        wake_.Set();
}

// Reports the first failure, on the main thread; the recording writes nothing more.
void Recorder::Fail(const QString& reason) {
    if (failed_.exchange(true))
        return;
    platform::PostToMainThread([alive = alive_, call = report_, reason] {
        if (*alive && call)
            call(reason);
    });
}

bool Recorder::Stopping() {
    std::lock_guard<std::mutex> guard(lock_);
    return stopping_;
}

// Writes each piece as soon as it comes, and checks now and then that the file still has a name.
// After a failure it drops what comes, until the window ends the recording.
void Recorder::Write() {
    using Clock = std::chrono::steady_clock;
    const auto checkEvery = std::chrono::milliseconds(kNameCheckMs);
    Clock::time_point nextCheck;  // the first write is checked at once
    bool writtenSinceCheck = false;
    for (;;) {
        std::deque<QByteArray> pieces;
        bool stopping = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            pieces.swap(pending_);
            stopping = stopping_;
        }
        if (pieces.empty()) {
            if (stopping)
                return;
            int timeout = -1;
            if (writtenSinceCheck)
                timeout = int(std::max<std::int64_t>(
                    0, std::chrono::ceil<std::chrono::milliseconds>(nextCheck - Clock::now())
                           .count()));
            pollfd wait{wake_.Descriptor(), POLLIN, 0};
            if (::poll(&wait, 1, timeout) > 0)
                wake_.Consume();
        }
        for (const QByteArray& piece : pieces) {
            const bool goOn = failed_ || WritePiece(piece);
            {
                std::lock_guard<std::mutex> guard(lock_);
                waiting_ -= piece.size();
            }
            if (!goOn)
                return;
            writtenSinceCheck = true;
        }
        if (writtenSinceCheck && Clock::now() >= nextCheck) {
            CheckName();
            writtenSinceCheck = false;
            nextCheck = Clock::now() + checkEvery;
        }
    }
}

// False when the recording ends while a FIFO or device has no room: the rest is dropped.
bool Recorder::WritePiece(const QByteArray& piece) {
    qsizetype written = 0;
    while (!failed_ && written < piece.size()) {
        const ssize_t count =
            ::write(fd_, piece.constData() + written, std::size_t(piece.size() - written));
        if (count > 0) {
            written += count;
            size_ += count;
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else if (count < 0 && errno == EAGAIN) {
            if (!WaitForRoom())
                return false;
        } else {
            Fail(QString::fromLocal8Bit(std::strerror(count < 0 ? errno : ENOSPC)));
        }
    }
    return true;
}

// Waits until a FIFO or device takes bytes again, or the recording ends (false).
bool Recorder::WaitForRoom() {
    for (;;) {
        if (Stopping())
            return false;
        pollfd waits[] = {{fd_, POLLOUT, 0}, {wake_.Descriptor(), POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return true;  // the next write reports what is wrong
        }
        if (waits[1].revents & POLLIN)
            wake_.Consume();
        if (waits[0].revents)
            return true;  // room, or an error the next write reports
    }
}

// A file whose last name is gone (deleted, or its folder removed) keeps taking bytes that nobody
// will ever read: that ends the recording as a failed write does.
void Recorder::CheckName() {
    if (!regularFile_)
        return;
    struct stat status {};
    if (::fstat(fd_, &status) == 0 && status.st_nlink == 0)
        Fail(QStringLiteral("the file was deleted, or its folder removed"));
}

QByteArray Recorder::Stamp(std::int64_t microseconds, char direction) {
    return QDateTime::fromMSecsSinceEpoch(microseconds / 1000)
               .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
               .toLatin1() +
           ' ' + direction + ' ';
}

void Recorder::Received(const QByteArray& batch, const std::vector<ReadTime>& reads) {
    if (form_ == Form::LineBytes) {
        Queue(batch);
        return;
    }
    QByteArray text;
    for (qsizetype at = 0; at < batch.size();) {
        if (atLineStart_) {
            const ReadTime* read = pane::ReadThatBrought(reads, &ReadTime::offset, at);
            text += Stamp(read ? read->microseconds : MicrosecondsNow(), '<');
        }
        const qsizetype lineFeed = batch.indexOf('\n', at);
        const qsizetype end = lineFeed < 0 ? batch.size() : lineFeed + 1;
        text += QByteArrayView(batch).sliced(at, end - at);
        atLineStart_ = lineFeed >= 0;
        at = end;
    }
    Queue(std::move(text));
}

void Recorder::Sent(const QByteArray& command, std::int64_t microseconds) {
    if (form_ != Form::StampedText)
        return;
    QByteArray text = atLineStart_ ? QByteArray() : QByteArray("\n");
    text += Stamp(microseconds, '>') + command + '\n';
    atLineStart_ = true;
    Queue(std::move(text));
}

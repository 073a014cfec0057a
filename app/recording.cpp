/*
 * Records the port's traffic into a file without making the window wait for the disk. Received and
 * Sent shape the bytes, and Queue hands them to a writer thread through pending_, guarded by
 * lock_. A failed write is posted back to the main thread, where RecordingFailed ends the
 * recording with a box. On the window's side the Recording pointer is the state: the menu entry,
 * the timer and the status follow it.
 */
#include "app/recording.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>
#include <cerrno>
#include <cstring>

#include "app/mainwindow.h"
#include "platform/handler.h"
#include "platform/inifile.h"
#include "platform/messagebox.h"
#include "platform/thread.h"
#include "serial/workers.h"

// On failure returns null and puts the system's reason in reason, which is left alone on success.
// When appending, the size starts at what the file already holds, so the status shows the whole
// file and not just this recording.
std::unique_ptr<Recorder> Recorder::Start(const QString& path, Form form, bool append,
                                          std::function<void(const QString&)> failed,
                                          QString* reason) {
    // A file size limit makes a write fail with EFBIG, reported as any other failure, instead of
    // ending the program.
    ::signal(SIGXFSZ, SIG_IGN);
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
    if (fd < 0) {
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    struct stat status {};
    const std::int64_t size = ::fstat(fd, &status) == 0 ? status.st_size : 0;
    return std::unique_ptr<Recorder>(new Recorder(path, form, fd, size, std::move(failed)));
}

Recorder::Recorder(QString path, Form form, int fd, std::int64_t size,
                   std::function<void(const QString&)> failed)
    : path_(std::move(path)),
      form_(form),
      fd_(fd),
      size_(size),
      failed_(std::move(failed)),
      alive_(std::make_shared<std::atomic<bool>>(true)) {
    writer_ = std::thread([this] { Write(); });
}

Recorder::~Recorder() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    queued_.notify_one();
    // Blocks until the writer has emptied pending_. Only then is alive_ cleared, which drops a
    // failure report still waiting in the event loop, and the descriptor closed, with no writer
    // left to use it.
    writer_.join();
    *alive_ = false;
    ::close(fd_);
}

void Recorder::Queue(QByteArray bytes) {
    if (bytes.isEmpty())
        return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        pending_.push_back(std::move(bytes));
    }
    queued_.notify_one();
}

// Writes each piece as soon as it comes. After a failure it drops what comes, until the window
// ends the recording.
void Recorder::Write() {
    bool failed = false;
    for (;;) {
        QByteArray piece;
        {
            std::unique_lock<std::mutex> guard(lock_);
            queued_.wait(guard, [this] { return stopping_ || !pending_.empty(); });
            // Tests the queue and not stopping_, so that a stop with three pieces pending still
            // takes all three before the thread ends.
            if (pending_.empty())
                return;
            piece = std::move(pending_.front());
            pending_.pop_front();
        }
        qsizetype written = 0;
        while (!failed && written < piece.size()) {
            // A write may take only part of a piece: if 400 of 1000 bytes went out, the next call
            // starts at 400 and asks for 600.
            const ssize_t count = ::write(fd_, piece.constData() + written, piece.size() - written);
            if (count > 0) {
                written += count;
                size_ += count;
            } else if (count < 0 && errno == EINTR) {
                continue;
            } else {
                failed = true;
                // A write that returns 0 sets no errno, so it is reported as a full disk.
                const QString reason =
                    QString::fromLocal8Bit(std::strerror(count < 0 ? errno : ENOSPC));
                // The report carries copies of the flag and the callback: it may run after the
                // Recorder is gone, and the callback itself destroys the Recorder while it runs.
                platform::PostToMainThread([alive = alive_, call = failed_, reason] {
                    if (*alive && call)
                        call(reason);
                });
            }
        }
    }
}

// Local time, cut to whole milliseconds: 1234567 microseconds become 1234 ms, and the stamp ends
// in .234.
QByteArray Recorder::Stamp(std::int64_t microseconds, char direction) {
    return QDateTime::fromMSecsSinceEpoch(microseconds / 1000)
               .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
               .toLatin1() +
           ' ' + direction + ' ';
}

// In the stamped form a line gets the time of the read that holds its first byte. With reads at
// offsets 0 and 5, the batch "ab\ncd\nef" starts lines at 0, 3 and 6: the first two take the first
// read's time, the third the second's. atLineStart_ lasts from batch to batch, so a line arriving
// in pieces is stamped once. Sent shares it without a lock, so both must be called from one
// thread.
void Recorder::Received(const QByteArray& batch, const std::vector<ReadTime>& reads) {
    if (form_ == Form::LineBytes) {
        Queue(batch);
        return;
    }
    QByteArray text;
    size_t read = 0;
    for (qsizetype at = 0; at < batch.size();) {
        while (read + 1 < reads.size() && reads[read + 1].offset <= at)
            ++read;
        if (atLineStart_)
            text += Stamp(reads.empty() ? MicrosecondsNow() : reads[read].microseconds, '<');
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
    // A command that comes amid a received line ends that line first; what then follows of the
    // received line gets a stamp of its own.
    QByteArray text = atLineStart_ ? QByteArray() : QByteArray("\n");
    text += Stamp(microseconds, '>') + command + '\n';
    atLineStart_ = true;
    Queue(std::move(text));
}

// The window's side: the entry at the end of "SaveData" that starts and stops a recording.

namespace {
const QString kRecordingSection = QStringLiteral("recording");
}

void TMainForm::RecordReceivedDataClick() {
    if (Recording) {
        StopRecording();
        return;
    }
    RecordReceivedData->setChecked(false);  // until a recording runs
    RecordDialog.Filter = QStringLiteral(
        "Exact bytes from the line(*.ser)|*.ser|Text with each line stamped(*.txt)|*.txt|All "
        "Files(*.*)|*.*");
    RecordDialog.InitialDir = IniFile
                                  ? IniFile->ReadString(kRecordingSection, QStringLiteral("Folder"),
                                                        SaveDialog.InitialDir)
                                  : SaveDialog.InitialDir;
    RecordDialog.FilterIndex =
        IniFile
            ? IniFile->ReadString(kRecordingSection, QStringLiteral("Form"), QStringLiteral("1"))
                  .toInt()
            : 1;
    if (RecordDialog.FileName.isEmpty())
        RecordDialog.FileName = QStringLiteral("record.ser");
    if (!RecordDialog.Execute(this))
        return;
    const QString path = RecordDialog.FileName;
    // Filters count from 1. Only 2 gives stamped text; 3, "All Files", records exact bytes and is
    // saved below as 1.
    const Recorder::Form form =
        RecordDialog.FilterIndex == 2 ? Recorder::Form::StampedText : Recorder::Form::LineBytes;
    bool append = false;
    if (QFileInfo::exists(path))
        append = platform::MessageBox(
                     QStringLiteral("%1 already exists.\n\nYes: add the recording to its end.\nNo: "
                                    "replace what it holds.")
                         .arg(QDir::toNativeSeparators(path)),
                     QStringLiteral("Record Received Data"),
                     platform::Buttons::YesNo) == platform::IDYES;
    QString reason;
    Recording = Recorder::Start(
        path, form, append,
        [this](const QString& failure) { platform::RunHandler([&] { RecordingFailed(failure); }); },
        &reason);
    if (!Recording) {
        platform::MessageBox(QStringLiteral("Cannot record into %1: %2").arg(path, reason),
                             QStringLiteral("Error Message"), platform::Buttons::Ok);
        return;
    }
    RecordReceivedData->setChecked(true);
    recordingStatusTimer_->start();
    ShowRecordingStatus();
    // Saved only once the recording has started, so a path that could not be opened is not offered
    // next time.
    if (IniFile) {
        IniFile->WriteString(kRecordingSection, QStringLiteral("Folder"),
                             QFileInfo(path).absolutePath());
        IniFile->WriteString(kRecordingSection, QStringLiteral("Form"),
                             QString::number(RecordDialog.FilterIndex == 2 ? 2 : 1));
        IniFile->WriteString(kRecordingSection, QStringLiteral("Append"),
                             append ? QStringLiteral("1") : QStringLiteral("0"));
    }
}

void TMainForm::StopRecording() {
    if (!Recording)
        return;
    // Waits for the writer to finish what is queued. ReleasePortClick calls this after ClosePort,
    // so the last batches delivered there are still recorded.
    Recording.reset();
    RecordReceivedData->setChecked(false);
    recordingStatusTimer_->stop();
    Status.Clear(QStringLiteral("record"));
    ShowStatus();
}

// A write failed: the recording ends, with one box; the panes and the port go on as they were.
void TMainForm::RecordingFailed(const QString& reason) {
    if (!Recording)
        return;
    // Copied out first, since StopRecording destroys the Recorder. The box comes last, so the
    // window already shows the end while it waits for an answer.
    const QString path = Recording->Path();
    StopRecording();
    platform::MessageBox(
        QStringLiteral("Recording into %1 stopped: %2").arg(QDir::toNativeSeparators(path), reason),
        QStringLiteral("Error Message"), platform::Buttons::Ok);
}

void TMainForm::ShowRecordingStatus() {
    if (!Recording)
        return;
    // The C locale keeps the form the same under each user's settings, such as 1.50 KiB for 1536
    // bytes.
    const QString size = QLocale::c().formattedDataSize(Recording->Size());
    Status.Set(
        QStringLiteral("record"), StatusBoard::Urgency::Activity,
        QStringLiteral("recording into %1: %2").arg(QFileInfo(Recording->Path()).fileName(), size),
        QStringLiteral("rec %1").arg(size));
    ShowStatus();
}

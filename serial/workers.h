#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/thread.h"
#include "platform/wakeevent.h"

// The link's error box: the text, the caption "Error Message", OK and Cancel.
void ShowLinkError(const QString& text);

// When one read of a batch returned: the offset in the batch of its first byte, and the wall-clock
// time in microseconds since the epoch.
struct ReadTime {
    qsizetype offset;
    std::int64_t microseconds;
};

// The wall-clock time now, in microseconds since the epoch, as the workers stamp it.
std::int64_t MicrosecondsNow();

// What the receiver hands on, on the main thread. The receiver knows no window: whoever opens the
// port says where the bytes go.
struct ReceiveSink {
    // Each batch as it was read, byte 0 included, in the order read, with the time of each read
    // that brought it (offsets rising, the first 0).
    std::function<void(const QByteArray& batch, const std::vector<ReadTime>& reads)> Received;
    // The receiver's one failure, after every batch read before it; the receiver waits until it
    // has returned, then ends. Not called while the receiver is being stopped. Whoever shows a box
    // for it shows it after returning, so that the link can be closed and opened again while the
    // box is up.
    std::function<void(const QString& text)> Failed;
};

// What stands between the workers and a port that speaks a protocol over its bytes (a network
// port's telnet): line bytes become data bytes and back, and the protocol's own replies are written
// by the transmitter between texts, never inside one. Each call is made on the worker's thread.
class LineCodec {
public:
    virtual ~LineCodec() = default;
    // Receiver: the data bytes among the line bytes read.
    virtual QByteArray FromLine(const char* bytes, qsizetype size) = 0;
    // Transmitter: the line bytes for a text.
    virtual QByteArray ToLine(const QByteArray& data) = 0;
    // Transmitter: the protocol's bytes waiting to be written, taken.
    virtual QByteArray TakeReplies() = 0;
    // Receiver: whether to read on. A far end that broke the protocol's bounds is read no more;
    // the receiver then waits to be stopped.
    virtual bool ReadsOn() const { return true; }
    // Set by the transmitter: called when replies are waiting.
    std::function<void()> RepliesQueued;
};

// What the two workers share: the port they borrow, their wake event and the error report.
class TFileThread : public platform::TThread {
public:
    explicit TFileThread(int portHandle);
    ~TFileThread() override;

    // Asks the worker to end and wakes it, also where it waits for room; returns at once.
    void Stop();
    // Whether the worker waits for the answer to its error box: until then it cannot be stopped
    // and waited for from under that box.
    bool Reporting() const { return reporting_; }

protected:
    // Shows the error box on the main thread and waits until it is answered. A worker that is
    // being stopped shows nothing.
    void ReportError(const QString& text);

    // Waits until the wake event or the port is ready, the port only when asked for, or the time
    // given has passed (-1: no limit). Returns the port's poll events (0 when only woken or when
    // the time ran out).
    short WaitForPort(short portEvents, int timeoutMilliseconds = -1);

    // Called by Stop after the stop flag is set, for a worker that also waits elsewhere.
    virtual void Woken() {}

    platform::WakeEvent WakeEvent;
    const int PortHandle;
    QString ErrorText;

private:
    std::atomic<bool> reporting_{false};
};

// The transmitter: writes each text handed to it by Send, whole and in order.
class TFileWriteThread : public TFileThread {
public:
    // With a codec, each text is written as its line bytes, and the codec's replies between them.
    // A write failure shows the error box, or, where `failed` is given, is handed to it on the main
    // thread instead (a network port reports its lost connection once, whichever worker meets it).
    explicit TFileWriteThread(int portHandle, std::shared_ptr<LineCodec> codec = nullptr,
                              std::function<void(const QString& text)> failed = {});
    ~TFileWriteThread() override;

    // Makes the text the next one to write, replacing one not yet taken (an empty text drops it),
    // and wakes the transmitter. Returns at once. When the text's last byte has been written,
    // written is called on the main thread with the time (a text replaced before it went out is
    // never reported).
    void Send(const QByteArray& text, std::function<void(std::int64_t microseconds)> written = {});

    // Whether the transmitter holds no text: none pending and none being written.
    bool Idle();
    // Runs on the main thread, through its event loop, each time the transmitter has finished with
    // a text: written whole (true), or given up after a failed write (false). Whoever hands texts
    // on one after another learns here when the last one has left.
    void SetFinishedReport(std::function<void(bool written)> report);

protected:
    void Execute() override;

private:
    void Finished(bool written);

    QByteArray PendingText;
    std::function<void(std::int64_t)> PendingWritten;
    std::mutex PendingLock;
    bool writing_ = false;                              // under PendingLock
    std::function<void(bool written)> finishedReport_;  // under PendingLock
    std::shared_ptr<LineCodec> Codec;
    std::function<void(const QString& text)> failed_;
};

// The receiver: reads what arrives and hands it to its sink in batches, through a small queue, so
// that it reads on while the main thread handles the batches before. When the queue is full it
// stops reading, and the kernel's flow control holds the device back. Each read is stamped as it
// returns; the main thread is woken for them at most once a frame unless a flood fills a turn's
// share sooner.
class TFileReadThread : public TFileThread {
public:
    // With a codec, the sink gets the data bytes among the line bytes read.
    TFileReadThread(int portHandle, ReceiveSink sink, std::shared_ptr<LineCodec> codec = nullptr);
    ~TFileReadThread() override;

    // The most one batch carries, and how many full batches wait for the main thread at most.
    // Small reads that come while the main thread is busy join the batch before them.
    static constexpr int kBatchSize = 256 * 1024;
    static constexpr int kQueuedBatches = 4;

    // Main thread, once the receiver has ended: hands every batch still queued to the sink, so
    // that no byte read is lost. Nothing reaches the sink afterwards.
    void DeliverQueued();

protected:
    void Execute() override;
    void Woken() override;

private:
    struct BatchQueue;
    // Queues the batch, waiting for room unless the receiver is being stopped.
    void HandOver(QByteArray batch, std::vector<ReadTime> reads);
    // Posts the delivery of what is queued if it is due.
    void PostDueDelivery();
    // How long the receiver may wait before queued bytes are due for delivery; -1: none wait.
    int MillisecondsToDelivery();

    std::shared_ptr<BatchQueue> queue_;
    std::shared_ptr<LineCodec> codec_;
};

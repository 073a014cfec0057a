#include "serial/workers.h"

#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <utility>

#include "platform/messagebox.h"
#include "platform/portio.h"

void ShowLinkError(const QString& text) {
    platform::MessageBox(text, QStringLiteral("Error Message"), platform::Buttons::OkCancel);
}

std::int64_t MicrosecondsNow() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TFileThread::TFileThread(int portHandle) : PortHandle(portHandle) {}

TFileThread::~TFileThread() = default;

void TFileThread::Stop() {
    Terminate();
    WakeEvent.Set();
    Woken();
}

void TFileThread::ReportError(const QString& text) {
    if (Terminated())
        return;  // no box about a port that is being released
    ErrorText = text;
    reporting_ = true;
    Synchronize([text] { ShowLinkError(text); }, /*runWhenStopping=*/false);
    reporting_ = false;
    ErrorText.clear();
}

short TFileThread::WaitForPort(short portEvents, int timeoutMilliseconds) {
    pollfd waits[2] = {{WakeEvent.Descriptor(), POLLIN, 0}, {PortHandle, portEvents, 0}};
    if (::poll(waits, portEvents ? 2 : 1, timeoutMilliseconds) < 0)
        return 0;  // interrupted: the caller looks again
    if (waits[0].revents)
        WakeEvent.Consume();
    return portEvents ? waits[1].revents : 0;
}

TFileWriteThread::TFileWriteThread(int portHandle, std::shared_ptr<LineCodec> codec,
                                   std::function<void(const QString& text)> failed)
    : TFileThread(portHandle), Codec(std::move(codec)), failed_(std::move(failed)) {
    if (Codec)
        Codec->RepliesQueued = [this] { WakeEvent.Set(); };
    Resume();
}

TFileWriteThread::~TFileWriteThread() {
    Stop();
    WaitFor();
}

void TFileWriteThread::Send(const QByteArray& text,
                            std::function<void(std::int64_t microseconds)> written) {
    {
        std::lock_guard<std::mutex> lock(PendingLock);
        PendingText = text;
        PendingWritten = std::move(written);
    }
    WakeEvent.Set();
}

bool TFileWriteThread::Idle() {
    std::lock_guard<std::mutex> lock(PendingLock);
    return PendingText.isEmpty() && !writing_;
}

void TFileWriteThread::SetFinishedReport(std::function<void(bool written)> report) {
    std::lock_guard<std::mutex> lock(PendingLock);
    finishedReport_ = std::move(report);
}

void TFileWriteThread::Finished(bool written) {
    std::function<void(bool)> report;
    {
        std::lock_guard<std::mutex> lock(PendingLock);
        writing_ = false;
        report = finishedReport_;
    }
    if (report)
        platform::PostToMainThread([report, written] { report(written); });
}

// Writes each text whole and in order, continuing partial writes. An idle transmitter waits on its
// wake event alone: it polls the port only while it holds bytes, so a port that hung up never
// makes it spin.
void TFileWriteThread::Execute() {
    QByteArray outgoing;
    std::function<void(std::int64_t)> report;
    qsizetype written = 0;
    bool replying = false;  // the outgoing bytes are the protocol's, not a text
    while (!Terminated()) {
        if (outgoing.isEmpty() && Codec) {
            outgoing = Codec->TakeReplies();
            written = 0;
            replying = !outgoing.isEmpty();
        }
        if (outgoing.isEmpty()) {
            replying = false;
            {
                std::lock_guard<std::mutex> lock(PendingLock);
                outgoing.swap(PendingText);
                PendingText.clear();
                report = std::exchange(PendingWritten, {});
                writing_ = !outgoing.isEmpty();
            }
            if (Codec && !outgoing.isEmpty())
                outgoing = Codec->ToLine(outgoing);
            written = 0;
        }
        if (!outgoing.isEmpty()) {
            const ssize_t count = platform::WritePort(PortHandle, outgoing.constData() + written,
                                                      outgoing.size() - written);
            if (count > 0) {
                written += count;
                if (written == outgoing.size()) {
                    outgoing = QByteArray();  // drops the text here, where its release is seen
                    if (replying)
                        continue;
                    Finished(true);
                    if (report)
                        platform::PostToMainThread([call = std::exchange(report, {}),
                                                    at = MicrosecondsNow()] { call(at); });
                }
                continue;
            }
            if (count < 0 && errno != EAGAIN && errno != EINTR) {
                const int error = errno;
                outgoing = QByteArray();  // a text that failed is not written again
                if (!replying)
                    Finished(false);
                const QString text = QStringLiteral("Error on write file %1").arg(error);
                if (!failed_)
                    ReportError(text);
                else if (!Terminated())
                    Synchronize([failed = failed_, text] { failed(text); },
                                /*runWhenStopping=*/false);
                continue;
            }
        }
        WaitForPort(outgoing.isEmpty() ? 0 : POLLOUT);
    }
}

// The batches between the receiver and the main thread. The receiver and the deliveries it posts
// share it; it outlives the receiver as long as a posted delivery still holds it.
//
// The receiver wakes the main thread at most once a frame: the first read after a quiet spell is
// handed on at once; a read within a frame of the last delivery joins the queue, and goes with the
// first read after that frame, or, when none comes, two frames after it was read, when the
// receiver's wait for the port runs out. So a steady trickle costs no wake-up beyond the reads and
// one a frame, and no byte waits more than two frames. A flood wakes the main thread as soon as a
// share for a turn is queued, so that the queue never fills while the main thread could take it.
struct TFileReadThread::BatchQueue : std::enable_shared_from_this<BatchQueue> {
    using Clock = std::chrono::steady_clock;

    std::mutex lock;
    std::condition_variable roomMade;
    struct Batch {
        QByteArray bytes;
        std::vector<ReadTime> reads;
    };
    std::deque<Batch> batches;
    qsizetype queuedBytes = 0;
    bool deliveryPosted = false;  // a delivery is on its way to the main thread
    bool stopping = false;
    Clock::time_point lastPost;   // when the last delivery was posted
    Clock::time_point heldSince;  // when the oldest batch not yet posted came
    // Main thread only.
    ReceiveSink sink;
    bool delivering = false;

    // Hands the queued batches to the sink, oldest first, until none is left or the turn has
    // handed over its share; then the rest waits for a turn of its own, so that the window paints
    // and answers between turns of a flood. A delivery that starts while another is under way
    // further up the stack leaves the batches to it, so the order holds.
    void Deliver(qsizetype share) {
        if (delivering)
            return;
        delivering = true;
        qsizetype handed = 0;
        bool more = false;
        for (;;) {
            Batch batch;
            {
                std::lock_guard<std::mutex> guard(lock);
                if (batches.empty()) {
                    deliveryPosted = false;
                    break;
                }
                if (handed >= share) {
                    more = true;  // still posted: the next turn takes the rest
                    break;
                }
                batch = std::move(batches.front());
                batches.pop_front();
                queuedBytes -= batch.bytes.size();
            }
            roomMade.notify_one();
            handed += batch.bytes.size();
            if (sink.Received)
                sink.Received(batch.bytes, batch.reads);
        }
        delivering = false;
        if (more)
            PostTurn();
    }

    void PostTurn() {
        platform::PostToMainThread([queue = shared_from_this()] { queue->Deliver(kTurnShare); });
    }

    // Under the lock: whether a delivery of what is queued is due now; if so it counts as posted.
    bool TakeDueDelivery(Clock::time_point now) {
        if (deliveryPosted || batches.empty())
            return false;
        if (queuedBytes < kTurnShare && now - lastPost < kFrame && now - heldSince < kLongestHold)
            return false;
        deliveryPosted = true;
        lastPost = now;
        return true;
    }

    // Under the lock: how many milliseconds the receiver may wait for the port before a delivery
    // of what is queued falls due; -1 when none waits.
    int MillisecondsToDue(Clock::time_point now) const {
        if (deliveryPosted || batches.empty())
            return -1;
        const auto left = heldSince + kLongestHold - now;
        return std::max(0, int(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    }

    // What one turn of the event loop hands over of a flood, at most (and at least one batch).
    static constexpr qsizetype kTurnShare = TFileReadThread::kBatchSize;
    static constexpr qsizetype kEverything = std::numeric_limits<qsizetype>::max();
    // The shortest time between two deliveries of a trickle: a frame of the screen.
    static constexpr auto kFrame = std::chrono::milliseconds(16);
    // The longest a read waits for a read after it to go with.
    static constexpr auto kLongestHold = 2 * kFrame;
};

TFileReadThread::TFileReadThread(int portHandle, ReceiveSink sink, std::shared_ptr<LineCodec> codec)
    : TFileThread(portHandle), queue_(std::make_shared<BatchQueue>()), codec_(std::move(codec)) {
    queue_->sink = std::move(sink);
    Resume();
}

TFileReadThread::~TFileReadThread() {
    Stop();
    WaitFor();
}

void TFileReadThread::Woken() {
    {
        std::lock_guard<std::mutex> guard(queue_->lock);
        queue_->stopping = true;
    }
    queue_->roomMade.notify_all();
}

void TFileReadThread::DeliverQueued() {
    queue_->Deliver(BatchQueue::kEverything);
    queue_->sink = ReceiveSink();
}

void TFileReadThread::HandOver(QByteArray batch, std::vector<ReadTime> reads) {
    bool post = false;
    {
        std::unique_lock<std::mutex> guard(queue_->lock);
        queue_->roomMade.wait(guard, [this] {
            return queue_->stopping || queue_->queuedBytes < qsizetype(kQueuedBatches) * kBatchSize;
        });
        // Also when stopping: a batch that was read is delivered, by DeliverQueued at the latest.
        const BatchQueue::Clock::time_point now = BatchQueue::Clock::now();
        if (queue_->batches.empty() || queue_->deliveryPosted)
            queue_->heldSince = now;
        queue_->queuedBytes += batch.size();
        if (!queue_->batches.empty() &&
            queue_->batches.back().bytes.size() + batch.size() <= kBatchSize) {
            BatchQueue::Batch& before = queue_->batches.back();
            for (ReadTime read : reads)
                before.reads.push_back({read.offset + before.bytes.size(), read.microseconds});
            before.bytes += batch;
        } else {
            queue_->batches.push_back({std::move(batch), std::move(reads)});
        }
        post = queue_->TakeDueDelivery(now);
    }
    if (post)
        queue_->PostTurn();
}

void TFileReadThread::PostDueDelivery() {
    bool post = false;
    {
        std::lock_guard<std::mutex> guard(queue_->lock);
        post = queue_->TakeDueDelivery(BatchQueue::Clock::now());
    }
    if (post)
        queue_->PostTurn();
}

int TFileReadThread::MillisecondsToDelivery() {
    std::lock_guard<std::mutex> guard(queue_->lock);
    return queue_->MillisecondsToDue(BatchQueue::Clock::now());
}

// Reads what has arrived, up to a batch at a time, and queues each batch for the main thread. A
// failure, a hang-up among them, is reported once, after every batch before it, and ends the
// receiver.
void TFileReadThread::Execute() {
    QByteArray buffer(kBatchSize, Qt::Uninitialized);
    std::vector<ReadTime> reads;
    while (!Terminated()) {
        // Bytes held back for the frame are posted when their wait runs out, read or not.
        const short events =
            WaitForPort(!codec_ || codec_->ReadsOn() ? POLLIN : 0, MillisecondsToDelivery());
        PostDueDelivery();
        if (events == 0 || Terminated())
            continue;
        qsizetype filled = 0;
        int failure = 0;
        reads.clear();
        while (filled < kBatchSize) {
            const ssize_t count =
                platform::ReadPort(PortHandle, buffer.data() + filled, kBatchSize - filled);
            if (count > 0) {
                // Stamped as the read returns, not when the window gets to the bytes.
                reads.push_back({filled, MicrosecondsNow()});
                filled += count;
            } else if (count == 0) {
                failure = EIO;  // the far end hung up
                break;
            } else if (errno == EAGAIN) {
                if (filled == 0 && (events & (POLLHUP | POLLERR)))
                    failure = EIO;
                break;
            } else if (errno != EINTR) {
                failure = errno;
                break;
            }
        }
        // A batch of its own size: a trickle of small reads holds no more memory than it brought.
        if (filled > 0 && codec_) {
            // The protocol's bytes are not data: what is left counts from the batch's first read.
            QByteArray data = codec_->FromLine(buffer.constData(), filled);
            if (!data.isEmpty())
                HandOver(std::move(data),
                         {{0, reads.empty() ? MicrosecondsNow() : reads.front().microseconds}});
        } else if (filled > 0) {
            HandOver(QByteArray(buffer.constData(), filled), reads);
        }
        if (failure) {
            if (!Terminated()) {
                ErrorText = QStringLiteral("Error on read file %1").arg(failure);
                Synchronize(
                    [this, queue = queue_] {
                        queue->Deliver(BatchQueue::kEverything);
                        if (queue->sink.Failed)
                            queue->sink.Failed(ErrorText);
                    },
                    /*runWhenStopping=*/false);
                ErrorText.clear();
            }
            return;
        }
    }
}

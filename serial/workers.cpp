#include "serial/workers.h"

#include <poll.h>
#include <unistd.h>
#include <cerrno>

#include "app/mainwindow.h"
#include "pane/textpane.h"
#include "platform/messagebox.h"
#include "platform/simplecombo.h"

TFileThread::TFileThread(int portHandle) : PortHandle(portHandle) {}

TFileThread::~TFileThread() = default;

void TFileThread::Stop() {
    Terminate();
    WakeEvent.Set();
}

void TFileThread::ReportError(const QString& text) {
    if (Terminated())
        return;  // no box about a port that is being released
    ErrorText = text;
    Synchronize(
        [this] {
            platform::MessageBox(ErrorText, QStringLiteral("Error Message"),
                                 platform::Buttons::OkCancel);
        },
        /*runWhenStopping=*/false);
    ErrorText.clear();
}

short TFileThread::WaitForPort(short portEvents) {
    pollfd waits[2] = {{WakeEvent.Descriptor(), POLLIN, 0}, {PortHandle, portEvents, 0}};
    if (::poll(waits, portEvents ? 2 : 1, -1) < 0)
        return 0;  // interrupted: the caller looks again
    if (waits[0].revents)
        WakeEvent.Consume();
    return portEvents ? waits[1].revents : 0;
}

TFileWriteThread::TFileWriteThread(int portHandle) : TFileThread(portHandle) {
    Resume();
}

TFileWriteThread::~TFileWriteThread() {
    Stop();
    WaitFor();
}

void TFileWriteThread::Send(const QByteArray& text) {
    {
        std::lock_guard<std::mutex> lock(PendingLock);
        PendingText = text;
    }
    WakeEvent.Set();
}

// Writes each text whole and in order, continuing partial writes. An idle transmitter waits on its
// wake event alone: it polls the port only while it holds bytes, so a port that hung up never
// makes it spin.
void TFileWriteThread::Execute() {
    QByteArray outgoing;
    qsizetype written = 0;
    while (!Terminated()) {
        if (outgoing.isEmpty()) {
            std::lock_guard<std::mutex> lock(PendingLock);
            outgoing.swap(PendingText);
            PendingText.clear();
            written = 0;
        }
        if (!outgoing.isEmpty()) {
            const ssize_t count =
                ::write(PortHandle, outgoing.constData() + written, outgoing.size() - written);
            if (count > 0) {
                written += count;
                if (written == outgoing.size())
                    outgoing.clear();
                continue;
            }
            if (count < 0 && errno != EAGAIN && errno != EINTR) {
                const int error = errno;
                outgoing.clear();  // a text that failed is not written again
                ReportError(QStringLiteral("Error on write file %1").arg(error));
                continue;
            }
        }
        WaitForPort(outgoing.isEmpty() ? 0 : POLLOUT);
    }
}

TFileReadThread::TFileReadThread(int portHandle) : TFileThread(portHandle) {
    Resume();
}

TFileReadThread::~TFileReadThread() {
    Stop();
    WaitFor();
}

// Reads what has arrived, up to a batch at a time, and hands each batch to the main thread. A
// failure, a hang-up among them, is reported once and ends the receiver; the user releases the
// port and opens it again.
void TFileReadThread::Execute() {
    QByteArray batch(kBatchSize, Qt::Uninitialized);
    while (!Terminated()) {
        const short events = WaitForPort(POLLIN);
        if (events == 0 || Terminated())
            continue;
        qsizetype filled = 0;
        int failure = 0;
        while (filled < kBatchSize) {
            const ssize_t count = ::read(PortHandle, batch.data() + filled, kBatchSize - filled);
            if (count > 0) {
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
        if (filled > 0) {
            Buffer = batch.left(filled);
            Synchronize([this] { AppendReceived(); }, /*runWhenStopping=*/true);
            Buffer.clear();
        }
        if (failure) {
            ReportError(QStringLiteral("Error on read file %1").arg(failure));
            return;
        }
    }
}

void TFileReadThread::AppendReceived() {
    pane::TextPane* receive = MainForm->Receive;
    const pane::TextPane::AppendResult stored = receive->Append(Buffer);
    // The line-feed rule, as if each byte had come alone: after the last line feed of the batch
    // the caret goes to where the pane then ended, that place comes into view, and the command box
    // has the focus, whatever had it before.
    if (stored.afterLastLineFeed < 0)
        return;
    receive->PlaceCaret(pane::TextPane::Offset(stored.afterLastLineFeed));
    MainForm->Command->setFocus();
}

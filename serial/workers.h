#pragma once

#include <QByteArray>
#include <QString>
#include <mutex>

#include "platform/thread.h"
#include "platform/wakeevent.h"

// What the two workers share: the port they borrow, their wake event and the error report.
class TFileThread : public platform::TThread {
public:
    explicit TFileThread(int portHandle);
    ~TFileThread() override;

    // Asks the worker to end and wakes it; returns at once.
    void Stop();

protected:
    // Shows the error box on the main thread and waits until it is answered. A worker that is
    // being stopped shows nothing.
    void ReportError(const QString& text);

    // Waits until the wake event or the port is ready; the port only when asked for.
    // Returns the port's poll events (0 when only woken).
    short WaitForPort(short portEvents);

    platform::WakeEvent WakeEvent;
    const int PortHandle;
    QString ErrorText;
};

// The transmitter: writes each text handed to it by Send, whole and in order.
class TFileWriteThread : public TFileThread {
public:
    explicit TFileWriteThread(int portHandle);
    ~TFileWriteThread() override;

    // Makes the text the next one to write, replacing one not yet taken (an empty text drops it),
    // and wakes the transmitter. Returns at once.
    void Send(const QByteArray& text);

protected:
    void Execute() override;

private:
    QByteArray PendingText;
    std::mutex PendingLock;
};

// The receiver: reads what arrives and has it appended to the receive pane, in batches.
class TFileReadThread : public TFileThread {
public:
    explicit TFileReadThread(int portHandle);
    ~TFileReadThread() override;

    // The most one hand-over carries.
    static constexpr int kBatchSize = 256 * 1024;

protected:
    void Execute() override;

private:
    // Runs on the main thread: appends the batch to the receive pane and applies the line-feed
    // rule.
    void AppendReceived();

    QByteArray Buffer;
};

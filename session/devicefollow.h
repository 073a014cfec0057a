#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

#include "serial/devicewait.h"

// Waits for the port's device after it hung up and opens it again when it is back, through the
// window's opener, also while the hang-up box is still up: an unattended port goes on by itself.
// While the old link cannot be closed yet (a worker waits for the answer to its box), the open
// waits. The system may set a returning device's permissions a moment after it appears, so a
// failed open is tried again a few times.
class DeviceFollower : public QObject {
    Q_OBJECT
public:
    // The opener tries the path and says whether the port is open again; the reason of a failure
    // goes to `reason`. An opener that succeeds stops the follower, which drops what is pending:
    // so it gets a path of its own, never one that goes away under it.
    using Opener = std::function<bool(QString path, QString& reason)>;
    // Whether the old link can be closed now.
    using Ready = std::function<bool()>;
    DeviceFollower(DeviceWait wait, Opener opener, Ready ready,
                   std::function<void(const QString&)> onGiveUp, QObject* parent = nullptr);

    // Nothing more is opened, at once, also from an event already on its way.
    void Stop();
    // Whether the opener is running: the window must not delete the follower under it.
    bool Opening() const { return opening_; }

    static constexpr int kOpenAttempts = 30;
    static constexpr int kAttemptPause = 100;  // milliseconds

private:
    void Consider(const std::optional<QString>& path);
    void Attempt();

    DeviceWait wait_;
    Opener opener_;
    Ready ready_;
    std::function<void(const QString&)> onGiveUp_;
    DeviceMonitor monitor_;
    PathWatch watch_;
    QTimer retry_;
    std::optional<QString> pending_;
    int attempts_ = 0;
    bool stopped_ = false;
    bool opening_ = false;
};

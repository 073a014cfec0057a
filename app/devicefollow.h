#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

#include "serial/devicewait.h"

// Waits for the port's device after it hung up and opens it again when it is back, through the
// window's opener. A return seen while the hang-up box is still up is acted on once it is
// answered. The system may set a returning device's permissions a moment after it appears, so a
// failed open is tried again a few times.
class DeviceFollower : public QObject {
    Q_OBJECT
public:
    // The opener tries the path and says whether the port is open again; the reason of a failure
    // goes to `reason`.
    using Opener = std::function<bool(const QString& path, QString& reason)>;
    DeviceFollower(DeviceWait wait, Opener opener, std::function<void(const QString&)> onGiveUp,
                   QObject* parent = nullptr);

    // The hang-up box has been answered.
    void BoxAnswered();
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
    std::function<void(const QString&)> onGiveUp_;
    DeviceMonitor monitor_;
    PathWatch watch_;
    QTimer retry_;
    std::optional<QString> pending_;
    bool boxAnswered_ = false;
    int attempts_ = 0;
    bool stopped_ = false;
    bool opening_ = false;
};

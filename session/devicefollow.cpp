#include "session/devicefollow.h"

DeviceFollower::DeviceFollower(DeviceWait wait, Opener opener, Ready ready,
                               std::function<void(const QString&)> onGiveUp, QObject* parent)
    : QObject(parent),
      wait_(std::move(wait)),
      opener_(std::move(opener)),
      ready_(std::move(ready)),
      onGiveUp_(std::move(onGiveUp)),
      watch_(wait_.Path()) {
    retry_.setSingleShot(true);
    retry_.setInterval(kAttemptPause);
    connect(&retry_, &QTimer::timeout, this, &DeviceFollower::Attempt);
    connect(&monitor_, &DeviceMonitor::Added, this,
            [this](const SerialDevice& device) { Consider(wait_.Added(device)); });
    connect(&monitor_, &DeviceMonitor::Removed, this,
            [this](const SerialDevice& device) { wait_.Removed(device); });
    connect(&watch_, &PathWatch::Changed, this, [this] {
        const bool present = watch_.Present();
        const std::vector<SerialDevice> devices = present && wait_.Device()
                                                      ? ListSerialDevices(/*withHolders=*/false)
                                                      : std::vector<SerialDevice>();
        Consider(wait_.PathChecked(present, DeviceAtPath(devices, wait_.Path())));
    });
}

void DeviceFollower::Stop() {
    stopped_ = true;
    retry_.stop();
    pending_.reset();
}

void DeviceFollower::Consider(const std::optional<QString>& path) {
    if (!path || stopped_)
        return;
    pending_ = path;
    attempts_ = 0;
    if (!retry_.isActive())
        retry_.start(0);  // out of the event's handler
}

void DeviceFollower::Attempt() {
    if (!pending_ || stopped_)
        return;
    // A worker's box may be up, its worker waiting for the answer: the old link cannot be closed
    // under it, so the open waits for the box.
    if (ready_ && !ready_()) {
        retry_.start(kAttemptPause);
        return;
    }
    QString reason;
    opening_ = true;
    const bool opened = opener_(*pending_, reason);
    opening_ = false;
    if (opened)
        return;  // the window has stopped following; this object is on its way out
    if (++attempts_ < kOpenAttempts) {
        retry_.start(kAttemptPause);
        return;
    }
    pending_.reset();
    attempts_ = 0;
    onGiveUp_(reason);
}

#include "app/devicefollow.h"

#include "platform/messagebox.h"

DeviceFollower::DeviceFollower(DeviceWait wait, Opener opener,
                               std::function<void(const QString&)> onGiveUp, QObject* parent)
    : QObject(parent),
      wait_(std::move(wait)),
      opener_(std::move(opener)),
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

void DeviceFollower::BoxAnswered() {
    boxAnswered_ = true;
    if (pending_ && !retry_.isActive())
        retry_.start(0);  // out of the receiver's hand-over, which is still returning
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
    if (boxAnswered_ && !retry_.isActive())
        retry_.start(0);
}

void DeviceFollower::Attempt() {
    if (!pending_ || stopped_)
        return;
    // A worker's box may be up, its worker waiting for the answer: the old link cannot be closed
    // under it, so the open waits for the box.
    if (platform::BoxesShowing() > 0) {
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

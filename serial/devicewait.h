#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <optional>

#include "serial/devices.h"

// Waiting for a port's device to come back after it hung up. The trigger is the system's event for
// a device it knows, and the path the port was opened by leading somewhere again for any path (a
// virtual port made by socat comes back that way too). A device the system knows must be the same
// one; an appearance while the old one is still there does not count.
class DeviceWait {
public:
    // The path the port was opened by, the system's device behind it when there was one, and
    // whether the path still leads somewhere now.
    DeviceWait(QString path, std::optional<SerialDevice> device, bool pathPresent);

    // The system added a device: the path to open when it is the one awaited.
    std::optional<QString> Added(const SerialDevice& device);
    // The system removed a device.
    void Removed(const SerialDevice& device);
    // The path was looked at again: whether it leads somewhere, and the system's device there if
    // it knows one. The path to open when this is the return.
    std::optional<QString> PathChecked(bool present, const SerialDevice* there);

    // Whether a path can be waited for. A pseudo-terminal's number is taken by the next terminal
    // opened anywhere, a shell among them: its path coming back is never the same device.
    static bool Followable(const QString& path);

    const QString& Path() const { return path_; }
    const std::optional<SerialDevice>& Device() const { return device_; }

private:
    QString path_;
    std::optional<SerialDevice> device_;
    bool seenGone_;
};

// Tells when a path may have appeared or gone: it watches the nearest folder of the path that
// exists (/dev/serial/by-id goes away with its last device), and the folder a symlink leads into,
// and follows the nearest folder as folders come and go.
class PathWatch : public QObject {
    Q_OBJECT
public:
    explicit PathWatch(QString path, QObject* parent = nullptr);

    // Whether the path leads to something that exists now (a symlink: its target).
    bool Present() const;

signals:
    void Changed();

private:
    void Rewatch();

    QString path_;
    QFileSystemWatcher watcher_;
};

#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

// The system's serial devices as a user sees them, found without opening any of them: opening a
// serial device raises DTR, and that resets many boards.
struct SerialDevice {
    QString node;        // /dev/ttyUSB0
    QString kernelName;  // ttyUSB0
    QStringList links;   // the symlinks the system made for it
    QString product;
    QString manufacturer;
    QString interfaceName;  // what the USB interface calls itself
    QString interfaceNumber;
    QString vendorId;
    QString productId;
    QString serial;
    QString driver;
    QString socket;   // where it is plugged in (the system's path of the port), for adapters
                      // without a serial number
    QString holders;  // who holds it, as far as the user may see; empty when nobody

    // The /dev/serial/by-id link where the system made one, else the node.
    QString StableName() const;
    // Product, manufacturer and interface, as far as known.
    QString WhatItIs() const;
    // VID:PID, or empty.
    QString VidPid() const;
};

// Whether a device that appeared is the one that went away: the same serial number (with the same
// vendor, product and interface); for an adapter without one, the same vendor and product in the
// same socket; for a device that is not USB, the same stable name. Another device is never taken
// for the one awaited, even where it gets the same node.
bool SameDevice(const SerialDevice& gone, const SerialDevice& candidate);

// The device of the list that a path names: the node itself, one of its links, or a symlink that
// leads to the node.
const SerialDevice* DeviceAtPath(const std::vector<SerialDevice>& devices, const QString& path);

// Who holds the device: the user's own processes that have it open (their /proc/<pid>/fd links)
// and UUCP lock files (LCK..<kernel name>) in the lock folders, as "name (pid)" texts. The roots
// are parameters so that tests can give folders of their own.
QString HoldersOf(const SerialDevice& device, const QString& procRoot = QStringLiteral("/proc"),
                  const QStringList& lockFolders = {QStringLiteral("/var/lock"),
                                                    QStringLiteral("/run/lock")});

// The serial devices present now, ordered by stable name, with their holders when asked (that
// looks through every process's descriptors). A ttyS node counts only where a UART is behind it
// (its sysfs type is not 0); virtual terminals and ptys never.
std::vector<SerialDevice> ListSerialDevices(bool withHolders = true);

// The list as text for a terminal: a heading and one line per device.
QString DeviceTable(const std::vector<SerialDevice>& devices);

// The system's device events for serial devices, on the event loop: no polling.
class DeviceMonitor : public QObject {
    Q_OBJECT
public:
    explicit DeviceMonitor(QObject* parent = nullptr);
    ~DeviceMonitor() override;
    bool IsWatching() const { return notifier_ != nullptr; }

signals:
    void Added(const SerialDevice& device);
    void Removed(const SerialDevice& device);

private:
    void Receive();

    struct Udev;
    std::unique_ptr<Udev> udev_;
    QSocketNotifier* notifier_ = nullptr;
};

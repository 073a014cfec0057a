/*
 * Finds serial ports through libudev, describes them and reports those that come and go. FromUdev
 * copies a udev device into a plain SerialDevice for both ListSerialDevices and DeviceMonitor, so
 * a port from a scan and one from an event have the same fields and SameDevice can compare them.
 * HoldersOf works from process descriptors and lock files instead of udev, and DeviceTable lays
 * the results out as text. Nothing is cached: each listing scans the system again.
 */
#include "serial/devices.h"

#include <libudev.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <algorithm>
#include <cstring>

namespace {

// The udev getters return null for a value that is missing, which becomes an empty text here, so
// callers test only for emptiness.
QString Text(const char* value) {
    return value ? QString::fromUtf8(value).trimmed() : QString();
}

QString Property(udev_device* device, const char* name) {
    return Text(udev_device_get_property_value(device, name));
}

QString Attribute(udev_device* device, const char* name) {
    // The device may be null, since a port that is not on USB has no USB parent to ask.
    return device ? Text(udev_device_get_sysattr_value(device, name)) : QString();
}

// The first of the texts that is not empty.
QString FirstOf(std::initializer_list<QString> texts) {
    for (const QString& text : texts)
        if (!text.isEmpty())
            return text;
    return QString();
}

// A udev text with its blanks as underscores made readable again.
QString Readable(const QString& text) {
    return QString(text).replace(QLatin1Char('_'), QLatin1Char(' '));
}

// Whether the tty is a serial device a user could mean: not a virtual terminal or pty, and a ttyS
// only where a UART is behind it.
bool IsSerial(udev_device* device) {
    if (!udev_device_get_devnode(device))
        return false;
    const QString sysPath = Text(udev_device_get_syspath(device));
    if (sysPath.contains(QLatin1String("/devices/virtual/")))
        return false;
    const QString name = Text(udev_device_get_sysname(device));
    if (name.startsWith(QLatin1String("ttyS"))) {
        const QString type = Attribute(device, "type");
        // A type that cannot be read counts as no UART.
        return !type.isEmpty() && type != QLatin1String("0");
    }
    return true;
}

SerialDevice FromUdev(udev_device* device) {
    SerialDevice serial;
    serial.node = Text(udev_device_get_devnode(device));
    serial.kernelName = Text(udev_device_get_sysname(device));
    // The links of the device database, and those of the event or record (DEVLINKS).
    for (udev_list_entry* link = udev_device_get_devlinks_list_entry(device); link;
         link = udev_list_entry_get_next(link))
        serial.links << Text(udev_list_entry_get_name(link));
    for (const QString& link :
         Property(device, "DEVLINKS").split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (!serial.links.contains(link))
            serial.links << link;
    // Sorted, so that StableName picks the same link whatever order udev gave them in.
    serial.links.sort();

    // Both parents belong to the device and must not be unreferenced here. They are null for a
    // port that is not on USB.
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
    udev_device* usbInterface =
        udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_interface");
    // The attribute read from the device itself comes first. The udev property stands in when it
    // is missing, as it can be in a remove event, when the device's sysfs entry is already gone.
    serial.vendorId = FirstOf({Attribute(usb, "idVendor"), Property(device, "ID_VENDOR_ID")});
    serial.productId = FirstOf({Attribute(usb, "idProduct"), Property(device, "ID_MODEL_ID")});
    serial.serial = FirstOf({Attribute(usb, "serial"), Property(device, "ID_SERIAL_SHORT")});
    serial.product = FirstOf({Attribute(usb, "product"), Property(device, "ID_MODEL_FROM_DATABASE"),
                              Readable(Property(device, "ID_MODEL"))});
    serial.manufacturer =
        FirstOf({Attribute(usb, "manufacturer"), Property(device, "ID_VENDOR_FROM_DATABASE"),
                 Readable(Property(device, "ID_VENDOR"))});
    serial.interfaceName = Attribute(usbInterface, "interface");
    serial.interfaceNumber = FirstOf(
        {Attribute(usbInterface, "bInterfaceNumber"), Property(device, "ID_USB_INTERFACE_NUM")});
    // This names the place the device is plugged into, not the device, and SameDevice relies on it
    // for adapters without a serial number.
    serial.socket = FirstOf(
        {Property(device, "ID_PATH"), usb ? Text(udev_device_get_sysname(usb)) : QString()});
    // The tty itself often has no driver, so the search climbs from parent to parent and stops at
    // the nearest one that has.
    for (udev_device* up = device; up && serial.driver.isEmpty(); up = udev_device_get_parent(up))
        serial.driver = Text(udev_device_get_driver(up));
    if (serial.driver.isEmpty())
        serial.driver = Property(device, "ID_USB_DRIVER");
    return serial;
}

// Where a path leads after its symlinks, followed by hand: the system's realpath() is not used, so
// that a preloaded stand-in for the system (the tests' device testbed) gets no call it mishandles.
QString Resolved(const QString& path) {
    QString current = path;
    // The limit ends a circle of links, which then gives an empty path.
    for (int depth = 0; depth < 16; ++depth) {
        const QFileInfo info(current);
        // A path that does not exist is no symlink either, so it comes back cleaned up, not empty.
        if (!info.isSymLink())
            return QDir::cleanPath(current);
        // Qt gives the target as an absolute path, so a relative link needs no joining to its
        // folder.
        current = info.symLinkTarget();
    }
    return QString();
}

}  // namespace

QString SerialDevice::StableName() const {
    for (const QString& link : links)
        if (link.startsWith(QLatin1String("/dev/serial/by-id/")))
            return link;
    // Without a by-id link the name is only the device node, which may change when the device is
    // plugged in again.
    return node;
}

QString SerialDevice::WhatItIs() const {
    QStringList parts;
    // A repeated text is shown once: product "Adapter", manufacturer "Maker" and interface
    // "Adapter" give "Adapter, Maker".
    for (const QString& part : {product, manufacturer, interfaceName})
        if (!part.isEmpty() && !parts.contains(part))
            parts << part;
    return parts.join(QStringLiteral(", "));
}

QString SerialDevice::VidPid() const {
    if (vendorId.isEmpty() && productId.isEmpty())
        return QString();
    return vendorId + QLatin1Char(':') + productId;
}

// Decides whether a candidate is the device that went away. With a vendor id, the ids and the
// interface number must agree first, the latter telling apart the ports of one multi-port adapter.
// Then the serial number alone decides if the lost device had one, so it may return in another
// socket.
bool SameDevice(const SerialDevice& gone, const SerialDevice& candidate) {
    if (!gone.vendorId.isEmpty()) {
        if (gone.vendorId != candidate.vendorId || gone.productId != candidate.productId ||
            gone.interfaceNumber != candidate.interfaceNumber)
            return false;
        // Two identical adapters are told apart by serial number, or, without one, by socket.
        if (!gone.serial.isEmpty())
            return gone.serial == candidate.serial;
        // With neither serial number nor socket there is nothing to tell twins apart, so the
        // answer is no.
        return !gone.socket.isEmpty() && gone.socket == candidate.socket;
    }
    // A device without a vendor id matches by name, and only another one without a vendor id.
    return candidate.vendorId.isEmpty() && gone.StableName() == candidate.StableName();
}

// The result points into the given vector, so it is valid only while that vector lives and is not
// changed.
const SerialDevice* DeviceAtPath(const std::vector<SerialDevice>& devices, const QString& path) {
    if (path.isEmpty())
        return nullptr;
    const QString target = Resolved(path);
    for (const SerialDevice& device : devices) {
        if (device.node == path || device.links.contains(path))
            return &device;
        // This finds a port named through a link udev does not know, such as one the user made.
        if (!target.isEmpty() && Resolved(device.node) == target)
            return &device;
    }
    return nullptr;
}

QString HoldersOf(const SerialDevice& device, const QString& procRoot,
                  const QStringList& lockFolders) {
    QStringList holders;
    const QString node = device.node;
    const QString target = Resolved(node);
    // Only the user's own processes show their descriptors; the rest are skipped silently.
    const QDir proc(procRoot);
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        pid.toInt(&number);
        // Only folders named by a number are processes.
        if (!number)
            continue;
        const QDir fds(procRoot + QLatin1Char('/') + pid + QStringLiteral("/fd"));
        // QDir::System is needed because descriptors lead to devices, pipes and sockets, not just
        // to regular files.
        for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            const QString link = QFile::symLinkTarget(fds.filePath(fd));
            // The kernel shows the path as resolved at opening, so the node's own target is
            // compared as well as its name.
            if (link.isEmpty() || (link != node && link != target))
                continue;
            QFile comm(procRoot + QLatin1Char('/') + pid + QStringLiteral("/comm"));
            const QString name = comm.open(QIODevice::ReadOnly)
                                     ? QString::fromLocal8Bit(comm.readAll()).trimmed()
                                     : QStringLiteral("?");
            holders << QStringLiteral("%1 (%2)").arg(name, pid);
            // One entry for a process is enough, however many descriptors it has on the port.
            break;
        }
    }
    // UUCP lock files hold the locking process's number, as text or as a binary int.
    for (const QString& folder : lockFolders) {
        QFile lock(folder + QStringLiteral("/LCK..") + device.kernelName);
        if (!lock.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = lock.read(64);
        bool number = false;
        qint64 pid = content.trimmed().toLongLong(&number);
        // Text is tried first, so the four characters "1234" mean 1234. Four bytes that are no
        // number are read in the machine's byte order: D2 04 00 00 is 1234 on a little-endian
        // machine.
        if (!number && content.size() == 4) {
            qint32 binary = 0;
            std::memcpy(&binary, content.constData(), 4);
            pid = binary;
            number = true;
        }
        const QString holder =
            number ? QStringLiteral("lock file (%1)").arg(pid) : QStringLiteral("lock file");
        if (!holders.contains(holder))
            holders << holder;
    }
    return holders.join(QStringLiteral(", "));
}

// Finding the holders walks all processes once for each device, so the caller chooses whether to
// pay for it. Without udev the list is empty, just as when no port is found.
std::vector<SerialDevice> ListSerialDevices(bool withHolders) {
    std::vector<SerialDevice> devices;
    udev* context = udev_new();
    if (!context)
        return devices;
    udev_enumerate* enumerate = udev_enumerate_new(context);
    udev_enumerate_add_match_subsystem(enumerate, "tty");
    udev_enumerate_scan_devices(enumerate);
    for (udev_list_entry* entry = udev_enumerate_get_list_entry(enumerate); entry;
         entry = udev_list_entry_get_next(entry)) {
        udev_device* device =
            udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
        // A device can vanish between the scan and this lookup.
        if (!device)
            continue;
        if (IsSerial(device))
            devices.push_back(FromUdev(device));
        // FromUdev has copied the texts, so the device can go.
        udev_device_unref(device);
    }
    udev_enumerate_unref(enumerate);
    udev_unref(context);
    if (withHolders)
        for (SerialDevice& device : devices)
            device.holders = HoldersOf(device);
    std::sort(devices.begin(), devices.end(), [](const SerialDevice& a, const SerialDevice& b) {
        return a.StableName() < b.StableName();
    });
    return devices;
}

QString DeviceTable(const std::vector<SerialDevice>& devices) {
    std::vector<QStringList> rows = {{QStringLiteral("Stable name"), QStringLiteral("Kernel name"),
                                      QStringLiteral("What it is"), QStringLiteral("VID:PID"),
                                      QStringLiteral("Serial number"), QStringLiteral("Driver"),
                                      QStringLiteral("Held by")}};
    for (const SerialDevice& device : devices)
        rows.push_back({device.StableName(), device.kernelName, device.WhatItIs(), device.VidPid(),
                        device.serial, device.driver, device.holders});
    // One width for each column, grown to its longest cell, the heading included.
    std::vector<qsizetype> widths(rows.front().size(), 0);
    for (const QStringList& row : rows)
        for (qsizetype column = 0; column < row.size(); ++column)
            widths[column] = std::max(widths[column], row[column].size());
    QString table;
    for (const QStringList& row : rows) {
        QString line;
        // Two blanks separate the columns: if the heading "Stable name" is the longest cell, its
        // 11 characters are padded to 13.
        for (qsizetype column = 0; column < row.size(); ++column)
            line += row[column].leftJustified(widths[column] + 2);
        // Trimming removes the padding after the last filled cell.
        table += line.trimmed() + QLatin1Char('\n');
    }
    return table;
}

// Holds the udev handles and releases the monitor before its context. Either may be null when the
// setup stopped early.
struct DeviceMonitor::Udev {
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    ~Udev() {
        if (monitor)
            udev_monitor_unref(monitor);
        if (context)
            udev_unref(context);
    }
};

// Each step that fails ends the setup quietly: the object still exists but emits no signals.
DeviceMonitor::DeviceMonitor(QObject* parent) : QObject(parent), udev_(std::make_unique<Udev>()) {
    udev_->context = udev_new();
    if (!udev_->context)
        return;
    // The "udev" source delivers events after the udev rules have run, so links and properties are
    // already filled in.
    udev_->monitor = udev_monitor_new_from_netlink(udev_->context, "udev");
    if (!udev_->monitor)
        return;
    // Set before receiving starts, so that events of other subsystems are kept out from the start.
    udev_monitor_filter_add_match_subsystem_devtype(udev_->monitor, "tty", nullptr);
    if (udev_monitor_enable_receiving(udev_->monitor) < 0)
        return;
    notifier_ =
        new QSocketNotifier(udev_monitor_get_fd(udev_->monitor), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &DeviceMonitor::Receive);
}

// Defined here, where Udev is a complete type, because the unique_ptr has to delete it.
DeviceMonitor::~DeviceMonitor() = default;

void DeviceMonitor::Receive() {
    // Every event waiting is taken, so the notifier does not fire again for one already read.
    while (udev_device* device = udev_monitor_receive_device(udev_->monitor)) {
        const QString action = Text(udev_device_get_action(device));
        if (action == QLatin1String("add") && IsSerial(device)) {
            emit Added(FromUdev(device));
        } else if (action == QLatin1String("remove") && udev_device_get_devnode(device)) {
            // IsSerial is not asked, since it reads attributes that may be gone by now. A removal
            // can therefore name a tty that was never listed, and receivers must match it against
            // the ports they know.
            emit Removed(FromUdev(device));
        }
        // Each received device is a reference owned by this loop.
        udev_device_unref(device);
    }
}

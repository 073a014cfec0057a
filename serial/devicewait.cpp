#include "serial/devicewait.h"

#include <QDir>
#include <QFileInfo>

DeviceWait::DeviceWait(QString path, std::optional<SerialDevice> device, bool pathPresent)
    : path_(std::move(path)), device_(std::move(device)), seenGone_(!pathPresent) {}

bool DeviceWait::Followable(const QString& path) {
    return !path.isEmpty() && !QDir::cleanPath(path).startsWith(QLatin1String("/dev/pts/"));
}

std::optional<QString> DeviceWait::Added(const SerialDevice& device) {
    if (!device_ || !SameDevice(*device_, device))
        return std::nullopt;
    // Under a new node the mapped path may lead nowhere, or to another device: open it by its own
    // name.
    return device.StableName();
}

void DeviceWait::Removed(const SerialDevice& device) {
    if (device_ && device.node == device_->node)
        seenGone_ = true;
}

std::optional<QString> DeviceWait::PathChecked(bool present, const SerialDevice* there) {
    if (!present) {
        seenGone_ = true;
        return std::nullopt;
    }
    if (!seenGone_)
        return std::nullopt;  // still the old one, or not yet gone
    if (device_) {
        // A device the system knows comes back only as itself; its event opens it when the path
        // leads elsewhere or the system has not announced it yet.
        if (!there || !SameDevice(*device_, *there))
            return std::nullopt;
    }
    return path_;
}

PathWatch::PathWatch(QString path, QObject* parent) : QObject(parent), path_(std::move(path)) {
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        Rewatch();
        emit Changed();
    });
    Rewatch();
}

bool PathWatch::Present() const {
    return QFileInfo::exists(path_);
}

namespace {

QString NearestFolder(const QString& path) {
    QString folder = QFileInfo(path).absolutePath();
    while (!QFileInfo(folder).isDir() && folder != QLatin1String("/"))
        folder = QFileInfo(folder).absolutePath();
    return folder;
}

}  // namespace

void PathWatch::Rewatch() {
    QStringList folders = {NearestFolder(path_)};
    const QFileInfo info(path_);
    if (info.isSymLink())
        folders << NearestFolder(info.symLinkTarget());
    folders.removeDuplicates();
    const QStringList watched = watcher_.directories();
    for (const QString& folder : watched)
        if (!folders.contains(folder))
            watcher_.removePath(folder);
    for (const QString& folder : folders)
        if (!watched.contains(folder))
            watcher_.addPath(folder);
}

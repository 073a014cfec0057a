#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/serialport.h"
#include "serial/devices.h"
#include "serial/link.h"

class DeviceFollower;
class LineCodec;
class NetPortLink;
class Rfc2217Codec;
class StatusBoard;
class TFileReadThread;
class TFileWriteThread;
struct ReadTime;

// The life of the port's link: opening a device or connecting to a network address, the two
// workers, a device that hung up awaited and opened again, and closing. The descriptor and the
// workers are the window's own fields, which the link is given to work on; what it has to tell,
// it tells its host.
class PortLink : public QObject {
    Q_OBJECT
public:
    // The open port's descriptor and its workers, as the window keeps them.
    struct Fields {
        int& portHandle;
        std::unique_ptr<TFileWriteThread>& writeThread;
        std::unique_ptr<TFileReadThread>& readThread;
    };
    // What the link needs of the window. Each call is made on the main thread.
    class Host {
    public:
        virtual ~Host() = default;
        // Each batch from the receiver, in the order read.
        virtual void Received(const QByteArray& batch, const std::vector<ReadTime>& reads) = 0;
        // The link failed: its box, once the event loop next runs, so that what follows the
        // failure goes on while it is up.
        virtual void ReportFailure(const QString& text) = 0;
        // A network port's first connect failed: its box, then the port released as by the user.
        virtual void OpenFailed(const QString& address, const QString& reason) = 0;
        // A network connection was lost: the whole port closed, as ClosePort does.
        virtual void ClosePort() = 0;
        // The port list's tooltip for the device is now this.
        virtual void ShowToolTip(const QString& tip) = 0;
        // Whether a port whose device hung up waits for it and opens it again.
        virtual bool FollowsDevices() const = 0;
    };

    PortLink(Fields fields, StatusBoard& status, Host& host, QObject* parent = nullptr);
    ~PortLink() override;

    // Opens the device with the line settings and the line control; a network address starts
    // connecting, and the workers start once it is connected. A failed open has shown its box,
    // which points the user to `assignHint` to choose another device. A rate of its own, and what
    // the driver could not do as asked, show on the status board.
    void Open(const QString& device, const Information& port, const QString& assignHint,
              const platform::LineControl& control = platform::LineControl());
    // Stops connecting to a network address, and connecting again.
    void StopConnecting();
    // Stops waiting for a device that hung up, then closes the link.
    void Close();
    // Stops both workers and waits for them, so that no request is ever made on a closed or
    // reused descriptor; every batch already read is still delivered, an error report still
    // pending is dropped. Then unsent output is dropped and the port closed.
    void CloseWorkers();
    // Starts the workers on the open port; the codec stands between them and a network port. A
    // write failure shows its box unless `writeFailed` takes it.
    void StartWorkers(std::shared_ptr<LineCodec> codec, std::function<void(const QString&)> failed,
                      std::function<void(const QString&)> writeFailed = {});

    // Connecting, or waiting to connect again.
    bool Connecting() const;
    // When the port was last opened, in microseconds since the epoch.
    std::int64_t OpenedAt() const { return openedAt_; }
    // The port list's tooltip for a network address.
    QString ToolTipFor(const QString& device);
    // The path the open port was opened by.
    const QString& OpenedPath() const { return openedPath_; }
    // The wait for a device that hung up, while there is one.
    DeviceFollower* Follower() const { return follower_.get(); }
    // The port name of the last open, and the line control it applied.
    const QString& PortName() const { return port_.PortName; }
    const platform::LineControl& Control() const { return control_; }
    // The open port's descriptor, as the window keeps it.
    int PortHandle() const { return fields_.portHandle; }

    // How the open port's modem lines and break are reached: the descriptor's driver, the far
    // port's codec, or not at all (a raw network port, whose line is the server's).
    enum class Reach { Closed, Local, Rfc2217, Raw };
    Reach LineReach() const;
    // The codec of a connected RFC 2217 port, else none.
    std::shared_ptr<Rfc2217Codec> FarCodec() const;

signals:
    // A local device's link failed; what depends on the link ends now, before the box.
    void Failing();
    // The workers have started on the open port (opened, connected, or a device back).
    void Opened();
    // The descriptor is about to close: whatever else works on it stops now.
    void Closing();
    // An RFC 2217 far port answered or notified something (on the main thread).
    void FarPortChanged();

private:
    class NetHost;
    NetPortLink& Net();
    void StartLocalWorkers();
    void DeviceHungUp();
    bool ReopenDevice(const QString& path, QString& reason);
    void StopFollowing();
    void ShowLine(const QList<platform::OpenNote>& notes, int rate);

    Fields fields_;
    // The line settings and control of the last open, for a device that comes back.
    Information port_;
    platform::LineControl control_;
    StatusBoard& status_;
    Host& host_;
    std::int64_t openedAt_;
    // The path the open port was opened by, the system's device behind it, and the wait for it
    // after a hang-up.
    QString openedPath_;
    std::optional<SerialDevice> openedDevice_;
    std::unique_ptr<DeviceFollower> follower_;
    NetPortLink* net_ = nullptr;  // a child, made on first use
};

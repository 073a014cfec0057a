#include "session/portlink.h"

#include <QFileInfo>

#include "pane/arrivaltimes.h"
#include "platform/serialport.h"
#include "serial/workers.h"
#include "session/devicefollow.h"
#include "session/netlink.h"
#include "session/statusboard.h"

namespace {

const QString kDeviceSource = QStringLiteral("device");
const QString kLineSource = QStringLiteral("line");

}  // namespace

// The network link's host: the link itself, which takes the descriptor and starts the workers,
// and the window for the rest.
class PortLink::NetHost final : public NetPortLink::Host {
public:
    explicit NetHost(PortLink& link) : link_(link) {}

    void StartWorkers(int fd, std::shared_ptr<LineCodec> codec,
                      std::function<void(const QString&)> lost) override {
        link_.fields_.portHandle = fd;
        // A write failure is the same lost connection as a read failure: one box for both.
        link_.StartWorkers(std::move(codec), lost, lost);
    }
    void OpenFailed(const QString& address, const QString& reason) override {
        link_.host_.OpenFailed(address, reason);
    }
    void ClosePort() override { link_.host_.ClosePort(); }
    void ReportLoss(const QString& text) override { link_.host_.ReportFailure(text); }
    void ShowToolTip(const QString& tip) override { link_.host_.ShowToolTip(tip); }
    bool PortOpen() const override { return link_.fields_.portHandle != INVALID_HANDLE_VALUE; }

private:
    PortLink& link_;
};

PortLink::PortLink(Fields fields, StatusBoard& status, Host& host, QObject* parent)
    : QObject(parent),
      fields_(fields),
      status_(status),
      host_(host),
      openedAt_(pane::ArrivalTimes::kNone) {}

PortLink::~PortLink() = default;

NetPortLink& PortLink::Net() {
    if (!net_) {
        net_ = new NetPortLink(status_, std::make_unique<NetHost>(*this), this);
        net_->FarChanged = [this] { emit FarPortChanged(); };
    }
    return *net_;
}

void PortLink::Open(const QString& device, const Information& port, const QString& assignHint,
                    const platform::LineControl& control) {
    port_ = port;
    control_ = control;
    if (const std::optional<NetAddress> address = ParseNetAddress(device)) {
        openedAt_ = MicrosecondsNow();
        Net().Connect(*address, port, control);  // the workers start once it is connected
        return;
    }
    QList<platform::OpenNote> notes;
    int rate = 0;
    fields_.portHandle = OpenSerialPort(port, device, assignHint, control, &notes, &rate);
    if (fields_.portHandle == INVALID_HANDLE_VALUE)
        return;
    ShowLine(notes, rate);
    openedPath_ = device;
    openedAt_ = MicrosecondsNow();
    StartLocalWorkers();
}

PortLink::Reach PortLink::LineReach() const {
    if (fields_.portHandle == INVALID_HANDLE_VALUE)
        return Reach::Closed;
    if (const std::optional<NetAddress::Kind> kind = net_ ? net_->Kind() : std::nullopt)
        return *kind == NetAddress::Kind::Raw ? Reach::Raw : Reach::Rfc2217;
    return Reach::Local;
}

std::shared_ptr<Rfc2217Codec> PortLink::FarCodec() const {
    return LineReach() == Reach::Rfc2217 ? net_->Codec() : nullptr;
}

bool PortLink::Connecting() const {
    return net_ && net_->Busy();
}

QString PortLink::ToolTipFor(const QString& device) {
    return Net().ToolTipFor(device);
}

void PortLink::StartWorkers(std::shared_ptr<LineCodec> codec,
                            std::function<void(const QString&)> failed,
                            std::function<void(const QString&)> writeFailed) {
    fields_.writeThread =
        std::make_unique<TFileWriteThread>(fields_.portHandle, codec, std::move(writeFailed));
    fields_.readThread = std::make_unique<TFileReadThread>(
        fields_.portHandle,
        ReceiveSink{[this](const QByteArray& batch, const std::vector<ReadTime>& reads) {
                        host_.Received(batch, reads);
                    },
                    std::move(failed)},
        codec);
    emit Opened();
}

// The workers over the descriptor, and what the system knows of the device, to know it again.
void PortLink::StartLocalWorkers() {
    const std::vector<SerialDevice> devices = ListSerialDevices(/*withHolders=*/false);
    const SerialDevice* device = DeviceAtPath(devices, openedPath_);
    openedDevice_ = device ? std::optional<SerialDevice>(*device) : std::nullopt;
    StartWorkers(nullptr, [this](const QString& text) {
        emit Failing();
        DeviceHungUp();
        host_.ReportFailure(text);
    });
}

// The port stays open in the window: its controls locked, a command meeting the write failure.
// Its device is awaited, and opened again when it is back.
void PortLink::DeviceHungUp() {
    const QString port = port_.PortName;
    if (!host_.FollowsDevices() || !DeviceWait::Followable(openedPath_)) {
        status_.Set(kDeviceSource, StatusBoard::Urgency::Attention,
                    QStringLiteral("%1 device gone").arg(port),
                    QStringLiteral("%1 gone").arg(port));
        return;
    }
    status_.Set(kDeviceSource, StatusBoard::Urgency::Attention,
                QStringLiteral("%1 device gone, waiting for it").arg(port),
                QStringLiteral("Waiting for %1").arg(port));
    follower_ = std::make_unique<DeviceFollower>(
        DeviceWait(openedPath_, openedDevice_, QFileInfo::exists(openedPath_)),
        [this](QString path, QString& reason) { return ReopenDevice(path, reason); },
        [this] { return !(fields_.writeThread && fields_.writeThread->Reporting()); },
        [this, port](const QString& reason) {
            status_.Set(kDeviceSource, StatusBoard::Urgency::Attention,
                        QStringLiteral("%1 device back but not opened: %2").arg(port, reason),
                        QStringLiteral("%1 not opened").arg(port));
        });
}

// Opens the device that came back with the current line settings; on success the dead workers
// and descriptor go the way Close takes them, and the new ones take their place.
bool PortLink::ReopenDevice(const QString& path, QString& reason) {
    const platform::SerialOpenResult opened = platform::OpenSerialDevice(
        path, {port_.BaudRate, port_.ParityCode, port_.ByteSize, port_.StopBitsCode}, control_);
    if (opened.fd < 0) {
        reason = opened.reason;
        return false;
    }
    ShowLine(opened.notes, opened.baudRate);
    StopFollowing();
    CloseWorkers();
    fields_.portHandle = opened.fd;
    openedPath_ = path;
    StartLocalWorkers();
    status_.Set(kDeviceSource, StatusBoard::Urgency::Note,
                QStringLiteral("%1 device back, open again").arg(port_.PortName),
                QStringLiteral("%1 back").arg(port_.PortName));
    return true;
}

void PortLink::StopFollowing() {
    if (!follower_)
        return;
    follower_->Stop();
    // When the follower is the caller, it goes once the event loop next runs.
    if (follower_->Opening())
        follower_.release()->deleteLater();
    else
        follower_.reset();
}

// A rate of its own is shown while the port is open, as the strip's list cannot show it; so is
// whatever the driver did not do as asked, which the user has to know.
void PortLink::ShowLine(const QList<platform::OpenNote>& notes, int rate) {
    QStringList texts;
    for (const platform::OpenNote& note : notes)
        texts << note.text;
    if (!texts.isEmpty()) {
        status_.Set(kLineSource, StatusBoard::Urgency::Attention,
                    QStringLiteral("%1: %2").arg(port_.PortName, texts.join(QStringLiteral("; "))),
                    QStringLiteral("%1 line not as set").arg(port_.PortName));
    } else if (control_.customBaudRate > 0) {
        status_.Set(kLineSource, StatusBoard::Urgency::Note,
                    QStringLiteral("%1 at %2 baud").arg(port_.PortName).arg(rate),
                    QStringLiteral("%1 baud").arg(rate));
    } else {
        status_.Clear(kLineSource);
    }
}

void PortLink::StopConnecting() {
    if (net_)
        net_->Stop();
}

void PortLink::Close() {
    StopFollowing();
    status_.Clear(kDeviceSource);
    status_.Clear(kLineSource);
    CloseWorkers();
}

void PortLink::CloseWorkers() {
    if (fields_.portHandle != INVALID_HANDLE_VALUE)
        emit Closing();
    if (fields_.writeThread)
        fields_.writeThread->Stop();
    if (fields_.readThread)
        fields_.readThread->Stop();
    if (fields_.writeThread)
        fields_.writeThread->WaitFor();
    if (fields_.readThread) {
        fields_.readThread->WaitFor();
        fields_.readThread->DeliverQueued();
    }
    fields_.writeThread.reset();
    fields_.readThread.reset();
    if (fields_.portHandle != INVALID_HANDLE_VALUE)
        platform::CloseSerialDevice(fields_.portHandle);
    fields_.portHandle = INVALID_HANDLE_VALUE;
}

// A port over the network: connecting, the far port's settings, and connecting again.
#include "session/netlink.h"

#include <QPointer>
#include <atomic>
#include <thread>

#include "platform/serialport.h"
#include "platform/thread.h"
#include "serial/workers.h"
#include "session/statusboard.h"

namespace {
const QString kSource = QStringLiteral("network");
}

// One connect on a thread of its own. A result that comes after the attempt was given up only
// closes its socket.
struct NetPortLink::Attempt {
    std::atomic<bool> abandoned{false};
};

NetPortLink::NetPortLink(StatusBoard& status, std::unique_ptr<Host> host, QObject* parent)
    : QObject(parent), status_(status), host_(std::move(host)) {
    retry_.setSingleShot(true);
    retry_.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire early
    retry_.setInterval(kRetryMilliseconds);
    connect(&retry_, &QTimer::timeout, this, [this] { StartAttempt(); });
    guard_.setSingleShot(true);
    guard_.setInterval(kConnectMilliseconds + 500);
    connect(&guard_, &QTimer::timeout, this, [this] {
        Failed(QStringLiteral("no answer within %1 s").arg(kConnectMilliseconds / 1000));
    });
    agreement_.setSingleShot(true);
    agreement_.setInterval(kAgreeMilliseconds);
    connect(&agreement_, &QTimer::timeout, this, [this] {
        if (!codec_ || !address_)
            return;
        codec_->GiveUpUnlessAgreed();
        if (codec_->NegotiationEnded() != Rfc2217Client::Ended::No)
            ShowFarPort();
    });
}

NetPortLink::~NetPortLink() {
    if (attempt_)
        attempt_->abandoned = true;
}

void NetPortLink::Connect(const NetAddress& address, const Information& port,
                          const platform::LineControl& control) {
    Stop();
    address_ = address;
    port_ = port;
    control_ = control;
    if (control.customBaudRate > 0)
        port_.BaudRate = control.customBaudRate;
    host_->ShowToolTip(ToolTipFor(address.text));
    StartAttempt();
}

void NetPortLink::StartAttempt() {
    auto attempt = std::make_shared<Attempt>();
    attempt_ = attempt;
    if (!retrying_) {
        status_.Set(kSource, StatusBoard::Urgency::Activity,
                    QStringLiteral("connecting to %1").arg(address_->text),
                    QStringLiteral("connecting"));
    }
    guard_.start();
    QPointer<NetPortLink> self(this);
    std::thread([self, attempt, address = *address_] {
        const NetConnectResult result = ConnectNetAddress(address, kConnectMilliseconds);
        platform::PostToMainThread([self, attempt, result] {
            if (!self || attempt->abandoned || self->attempt_ != attempt) {
                if (result.fd >= 0)
                    platform::CloseSerialDevice(result.fd);
                return;
            }
            if (result.fd >= 0)
                self->Connected(result.fd);
            else
                self->Failed(result.reason);
        });
    }).detach();
}

void NetPortLink::Connected(int fd) {
    guard_.stop();
    attempt_.reset();
    if (retrying_) {
        status_.Set(kSource, StatusBoard::Urgency::Note,
                    QStringLiteral("connection to %1 back").arg(address_->text),
                    QStringLiteral("connected again"));
        connectedAgainAt_.start();
    } else {
        status_.Clear(kSource);
    }
    lost_ = false;
    codec_.reset();
    if (address_->kind == NetAddress::Kind::Rfc2217) {
        codec_ = std::make_shared<Rfc2217Codec>(ComPortRequest(port_));
        // The far port's flow control is always set, as a local port's is at its open; DTR and
        // RTS only when they are to be low, as a far port raises them when it opens.
        switch (control_.flow) {
            case platform::FlowControl::None:
                codec_->SetControl(Rfc2217Client::Control::NoFlowControl);
                break;
            case platform::FlowControl::RtsCts:
                codec_->SetControl(Rfc2217Client::Control::HardwareFlowControl);
                break;
            case platform::FlowControl::XonXoff:
                codec_->SetControl(Rfc2217Client::Control::XonXoffFlowControl);
                break;
        }
        if (!control_.dtr)
            codec_->SetControl(Rfc2217Client::Control::DtrOff);
        if (!control_.rts)
            codec_->SetControl(Rfc2217Client::Control::RtsOff);
        QPointer<NetPortLink> self(this);
        std::weak_ptr<Rfc2217Codec> codec = codec_;
        codec_->Changed = [self, codec] {
            platform::PostToMainThread([self, codec] {
                if (!self || !self->codec_ || !self->address_ || self->codec_ != codec.lock())
                    return;
                self->ShowFarPort();
                if (self->FarChanged)
                    self->FarChanged();
            });
        };
        agreement_.start();
    }
    const auto lost = [this](const QString& text) { ConnectionLost(text); };
    host_->StartWorkers(fd, codec_, lost);
    host_->ShowToolTip(ToolTipFor(address_->text));
}

void NetPortLink::Failed(const QString& reason) {
    guard_.stop();
    if (attempt_)
        attempt_->abandoned = true;
    attempt_.reset();
    if (retrying_) {
        ShowConnectingAgain(reason);
        retry_.start();
        return;
    }
    status_.Clear(kSource);
    host_->OpenFailed(address_->text, reason);
}

// The one box of a lost connection, whichever worker meets it first, as for a local port. The
// port connects again every second, also while the box is up, until it is back or released; a
// connection made again that is lost again the same way before it has settled shows no box, so
// that a server which accepts and closes at once does not trap the user in boxes. The workers end
// only after this returns, so the rest waits for the event loop.
void NetPortLink::ConnectionLost(const QString& text) {
    if (lost_)
        return;  // the other worker's failure of the same connection
    lost_ = true;
    QTimer::singleShot(0, this, [this, text] {
        if (!address_ || !host_->PortOpen())
            return;  // released meanwhile
        const bool settled = !retrying_ || connectedAgainAt_.hasExpired(kSettledMilliseconds);
        const bool sameAgain = !settled && text == lostWith_;
        const NetAddress address = *address_;
        host_->ClosePort();  // stops this link too
        address_ = address;
        retrying_ = true;
        lostWith_ = text;
        ShowConnectingAgain(QString());
        if (!sameAgain)
            host_->ReportLoss(text);
        retry_.start();
    });
}

void NetPortLink::ShowConnectingAgain(const QString& reason) {
    const QString text =
        reason.isEmpty()
            ? QStringLiteral("connection to %1 lost, connecting again").arg(address_->text)
            : QStringLiteral("connection to %1 lost, connecting again (%2)")
                  .arg(address_->text, reason);
    status_.Set(kSource, StatusBoard::Urgency::Attention, text,
                QStringLiteral("connecting to %1 again").arg(address_->text));
}

void NetPortLink::Stop() {
    guard_.stop();
    agreement_.stop();
    retry_.stop();
    if (attempt_)
        attempt_->abandoned = true;
    attempt_.reset();
    codec_.reset();
    retrying_ = false;
    if (address_)
        host_->ShowToolTip(ToolTipFor(address_->text));  // without the far port's answers
    address_.reset();
    status_.Clear(kSource);
}

// A far end that ended the negotiation, which the user has to act on; otherwise the far port's
// settings where they differ from the ones asked for, which is no error.
void NetPortLink::ShowFarPort() {
    host_->ShowToolTip(ToolTipFor(address_->text));
    switch (codec_->NegotiationEnded()) {
        case Rfc2217Client::Ended::NotAgreed:
            status_.Set(
                kSource, StatusBoard::Urgency::Attention,
                QStringLiteral("%1 does not speak RFC 2217: use tcp://").arg(address_->text),
                QStringLiteral("does not speak RFC 2217: use tcp://"));
            return;
        case Rfc2217Client::Ended::RepliesUnread:
            status_.Set(kSource, StatusBoard::Urgency::Attention,
                        QStringLiteral("%1 sends telnet requests without reading the answers: "
                                       "reading from it stopped")
                            .arg(address_->text),
                        QStringLiteral("reading stopped"));
            return;
        case Rfc2217Client::Ended::No:
            break;
    }
    const ComPortSettings asked = codec_->Requested();
    const ComPortSettings answered = codec_->Answered();
    const auto differs = [](std::uint32_t ask, std::uint32_t answer) {
        return ask != 0 && answer != 0 && ask != answer;
    };
    if (differs(asked.baudRate, answered.baudRate) || differs(asked.dataSize, answered.dataSize) ||
        differs(asked.parity, answered.parity) || differs(asked.stopSize, answered.stopSize))
        status_.Set(kSource, StatusBoard::Urgency::Note,
                    QStringLiteral("far port set to %1, not the %2 asked")
                        .arg(DescribeComPortSettings(answered), DescribeComPortSettings(asked)),
                    DescribeComPortSettings(answered));
    else
        status_.Clear(kSource);
}

QString NetPortLink::ToolTipFor(const QString& device) const {
    const std::optional<NetAddress> address = ParseNetAddress(device);
    if (!address)
        return device;
    if (address->kind == NetAddress::Kind::Raw)
        return QStringLiteral("%1\nline settings: the server's").arg(address->text);
    if (codec_ && address_ && address_->text == address->text)
        return QStringLiteral("%1\nfar port: %2")
            .arg(address->text, DescribeComPortSettings(codec_->Answered()));
    return address->text;
}

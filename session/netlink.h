#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "platform/serialport.h"
#include "serial/link.h"
#include "serial/netport.h"

class StatusBoard;

// A port whose device is a network address: connecting off the main thread, the far port's line
// settings in the tooltip and the status board (or why the far end takes no part in them), and
// connecting again every second after a lost connection, until it succeeds or the port is
// released. The port itself, its workers and the boxes belong to whoever holds the port, its host.
class NetPortLink : public QObject {
public:
    // What the link needs of the holder of the port. Each call is made on the main thread.
    class Host {
    public:
        virtual ~Host() = default;
        // Connected: the port is open on the descriptor, which the host closes from now on, and
        // its workers start with the codec (none for a raw port), both handing their failure to
        // `lost`.
        virtual void StartWorkers(int fd, std::shared_ptr<LineCodec> codec,
                                  std::function<void(const QString& text)> lost) = 0;
        // The first connect failed: the open-failure box for the address, then the port released
        // as by the user, which stops the link.
        virtual void OpenFailed(const QString& address, const QString& reason) = 0;
        // The connection was lost: the port closed, which stops the link too; the link then takes
        // up its address again to connect again.
        virtual void ClosePort() = 0;
        // The box of a lost connection, once the event loop next runs.
        virtual void ReportLoss(const QString& text) = 0;
        // The port's tooltip, for the address connected to, is now this.
        virtual void ShowToolTip(const QString& tip) = 0;
        // Whether the port is open on a descriptor: a loss that comes after it was closed is
        // dropped.
        virtual bool PortOpen() const = 0;
    };

    NetPortLink(StatusBoard& status, std::unique_ptr<Host> host, QObject* parent = nullptr);
    ~NetPortLink() override;

    // Starts connecting to the address with the line settings. The port stays closed (no
    // descriptor) until connected; a failure is the host's open failure.
    void Connect(const NetAddress& address, const Information& port,
                 const platform::LineControl& control = platform::LineControl());
    // Connecting, or waiting to connect again.
    bool Busy() const { return attempt_ != nullptr || retrying_; }
    // Gives up connecting and connecting again, and clears what the status board shows of it.
    void Stop();
    // The tooltip of the port list for the device.
    QString ToolTipFor(const QString& device) const;
    // The kind of the address connected to or being connected to; nothing once stopped.
    std::optional<NetAddress::Kind> Kind() const {
        return address_ ? std::optional<NetAddress::Kind>(address_->kind) : std::nullopt;
    }
    // The codec of the RFC 2217 connection, while there is one.
    std::shared_ptr<Rfc2217Codec> Codec() const { return codec_; }
    // Runs on the main thread after each answer or notification of an RFC 2217 far port.
    std::function<void()> FarChanged;

    // How long one attempt may take, name lookup included, and the pause between attempts.
    static constexpr int kConnectMilliseconds = 5000;
    static constexpr int kRetryMilliseconds = 1000;
    // How long a connection made again must last before its loss counts as a new one.
    static constexpr int kSettledMilliseconds = 3000;
    // How long an RFC 2217 far end has to agree to COM-PORT once connected.
    static constexpr int kAgreeMilliseconds = 3000;

private:
    struct Attempt;
    void StartAttempt();
    void Connected(int fd);
    void Failed(const QString& reason);
    void ConnectionLost(const QString& text);
    void ShowConnectingAgain(const QString& reason);
    void ShowFarPort();

    StatusBoard& status_;
    const std::unique_ptr<Host> host_;
    std::optional<NetAddress> address_;
    Information port_;
    platform::LineControl control_;  // sent to an RFC 2217 far port as it agrees
    std::shared_ptr<Attempt> attempt_;
    std::shared_ptr<Rfc2217Codec> codec_;
    bool retrying_ = false;  // the connection was lost: failures are not boxed
    bool lost_ = false;      // the current connection's loss has been taken
    QString lostWith_;       // the failure of the last loss
    QElapsedTimer connectedAgainAt_;
    QTimer retry_;
    QTimer guard_;      // ends an attempt whose name lookup outlasts its time
    QTimer agreement_;  // ends the negotiation of a far end that has not agreed to COM-PORT
};

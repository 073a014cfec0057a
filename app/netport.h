#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

#include "serial/link.h"
#include "serial/netport.h"

class TMainForm;

// The main window's port when its device is a network address: connecting off the main thread,
// the far port's line settings in the tooltip and the status label (or why the far end takes no
// part in them), and connecting again every second after a lost connection, until it succeeds or
// the port is released.
class NetPortLink : public QObject {
public:
    explicit NetPortLink(TMainForm& form);
    ~NetPortLink() override;

    // Starts connecting to the address with the window's line settings. The port stays closed
    // (no descriptor) until connected; a failure shows the open-failure box and releases it.
    void Connect(const NetAddress& address, const Information& port);
    // Connecting, or waiting to connect again.
    bool Busy() const { return attempt_ != nullptr || retrying_; }
    // Gives up connecting and connecting again, and clears what the status label shows of it.
    void Stop();
    // The tooltip of the port list for the device.
    QString ToolTipFor(const QString& device) const;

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

    TMainForm& form_;
    std::optional<NetAddress> address_;
    Information port_;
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

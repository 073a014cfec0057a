#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "serial/link.h"
#include "serial/rfc2217.h"
#include "serial/workers.h"

// A port served over the network: `tcp://HOST:PORT` carries the bytes as they are, with the line
// settings left to the server; `rfc2217://HOST:PORT` speaks telnet with the COM-PORT option,
// which also carries the line settings.
struct NetAddress {
    enum class Kind { Raw, Rfc2217 };
    Kind kind = Kind::Raw;
    QString host;  // without the brackets of an IPv6 address
    quint16 port = 0;
    QString text;  // as it was written
};

// The address a device names, or nothing for a device path. A host may be a name, an IPv4
// address or an IPv6 address in brackets; the port is 1 to 65535.
std::optional<NetAddress> ParseNetAddress(const QString& device);

// Connects to the address within the time, name lookup included. The descriptor, non-blocking,
// or -1 with the reason a user can act on.
struct NetConnectResult {
    int fd = -1;
    QString reason;
};
NetConnectResult ConnectNetAddress(const NetAddress& address, int milliseconds);

// The COM-PORT request for the window's line settings: an empty parity or stop-bits choice, or 4
// data bits, which the option cannot carry, ask the server for its current value.
ComPortSettings ComPortRequest(const Information& port);
// The line settings of an answer, as the window names them ("9600", "N", "8", "1.5"); what has
// not been answered is "?".
QString DescribeComPortSettings(const ComPortSettings& settings);

// The telnet client between the workers and the socket. The receiver decodes and the transmitter
// encodes and writes the replies, on their own threads; the requests after the settings are made
// and the answers read on the main thread, and a request wakes the transmitter to write it.
class Rfc2217Codec : public LineCodec {
public:
    explicit Rfc2217Codec(const ComPortSettings& requested) : client_(requested) {}

    QByteArray FromLine(const char* bytes, qsizetype size) override;
    QByteArray ToLine(const QByteArray& data) override;
    QByteArray TakeReplies() override;

    bool ReadsOn() const override;

    // As Rfc2217Client's.
    void SetControl(Rfc2217Client::Control control);
    void SetBaudRate(std::uint32_t rate);
    void WatchModemLines();

    ComPortSettings Requested() const;
    ComPortSettings Answered() const;
    Rfc2217Client::ControlAnswer ControlAnswered(Rfc2217Client::Control control) const;
    std::uint8_t LastControlAnswer(Rfc2217Client::Control control) const;
    bool ControlRefused(Rfc2217Client::Control control) const;
    std::optional<std::uint8_t> ModemState() const;
    std::uint8_t TakeModemChanges();
    // The negotiation ends unless the far end has agreed to COM-PORT by now.
    void GiveUpUnlessAgreed();
    Rfc2217Client::Ended NegotiationEnded() const;

    // Runs on the receiver's thread whenever an answer or a notification has come, or the
    // negotiation has ended.
    std::function<void()> Changed;

private:
    // Runs the request on the client and wakes the transmitter for what it queued.
    template <typename Request>
    void Ask(Request request);

    mutable std::mutex lock_;
    Rfc2217Client client_;
};

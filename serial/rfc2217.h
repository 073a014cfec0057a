#pragma once

#include <QByteArray>
#include <cstdint>

// The line settings as the telnet COM-PORT option carries them. In a request, 0 asks the far port
// for its current value; in the answers, 0 means none has come yet. Data size 5 to 8; parity
// 1 none, 2 odd, 3 even, 4 mark, 5 space; stop size 1 one, 2 two, 3 one and a half.
struct ComPortSettings {
    std::uint32_t baudRate = 0;
    std::uint8_t dataSize = 0;
    std::uint8_t parity = 0;
    std::uint8_t stopSize = 0;
    bool operator==(const ComPortSettings&) const = default;
};

// The client side of a telnet connection with the COM-PORT option, over bytes alone: no socket,
// no thread. It asks for binary transmission both ways and for the COM-PORT option, answers the
// server's negotiation without ever looping, sends the requested line settings once the server
// agrees to the option, and reads the server's answers. Data bytes go through Transmit and
// Receive, which double and undouble 0xFF and, while a direction is not binary, turn a carriage
// return into CR NUL and back.
//
// The negotiation can end for good: when the server has not agreed to COM-PORT in time (it speaks
// no telnet, or not this option), and when the server's requests pile up more replies than a
// server that reads them ever leaves waiting. Either way nothing more of it is sent; in the second
// the client also reads nothing more, so a server that never reads cannot fill memory.
class Rfc2217Client {
public:
    explicit Rfc2217Client(const ComPortSettings& requested);

    enum class Ended : std::uint8_t {
        No,
        NotAgreed,      // GiveUpUnlessAgreed found no agreement to COM-PORT
        RepliesUnread,  // the server asked more than it read the answers of
    };
    // The most reply bytes left waiting for TakeReplies: a whole negotiation of every option,
    // both ways, with the settings, is about 1.6 KiB.
    static constexpr qsizetype kMostWaitingReplies = 4096;

    // Line bytes from the server: the data bytes among them. Negotiation and answers are taken
    // out; the replies they call for are queued for TakeReplies. A sequence split over two calls
    // is carried over.
    QByteArray Receive(const char* bytes, qsizetype size);
    // Data bytes for the server, as line bytes.
    QByteArray Transmit(const QByteArray& data) const;
    // What the client has to send on its own (its first requests, then its replies), in order;
    // the queue is empty afterwards.
    QByteArray TakeReplies();
    bool HasReplies() const { return !replies_.isEmpty(); }

    // Ends the negotiation unless the server has agreed to COM-PORT.
    void GiveUpUnlessAgreed();
    Ended NegotiationEnded() const { return ended_; }
    // False once the client reads nothing more from the server.
    bool ReadsOn() const { return ended_ != Ended::RepliesUnread; }

    ComPortSettings Answered() const { return answered_; }
    bool BinaryIn() const { return them_[kBinary] == Yes; }
    bool BinaryOut() const { return us_[kBinary] == Yes; }
    bool ComPortAgreed() const { return us_[kComPort] == Yes; }

    // The telnet codes the client uses.
    enum : std::uint8_t {
        kSe = 240,
        kSb = 250,
        kWill = 251,
        kWont = 252,
        kDo = 253,
        kDont = 254,
        kIac = 255,
        kBinary = 0,
        kSuppressGoAhead = 3,
        kComPort = 44,
        kSetBaudRate = 1,
        kSetDataSize = 2,
        kSetParity = 3,
        kSetStopSize = 4,
        kServerOffset = 100,  // a server's answer is the request's code plus this
    };

private:
    enum OptionState : std::uint8_t { No, WantYes, Yes };
    enum class Parse : std::uint8_t { Data, Iac, Option, Sub, SubIac };

    void Command(std::uint8_t byte);
    void Negotiate(std::uint8_t command, std::uint8_t option);
    void End(Ended why);
    void SubnegotiationEnded();
    void Reply(std::uint8_t command, std::uint8_t option);
    void SendComPortSettings();
    void SendComPortCommand(std::uint8_t command, const QByteArray& value);

    ComPortSettings requested_;
    ComPortSettings answered_;
    OptionState us_[256] = {};    // options the client performs
    OptionState them_[256] = {};  // options the server performs
    Parse parse_ = Parse::Data;
    std::uint8_t command_ = 0;
    Ended ended_ = Ended::No;
    bool dropNul_ = false;  // a CR came last while the server's direction was not binary
    QByteArray sub_;
    QByteArray replies_;
};

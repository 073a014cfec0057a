#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>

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
// Requests made later (a control, a new rate, the modem lines to watch) go out at once while the
// server performs COM-PORT; before, they wait and go out after the settings when it agrees, the
// last of each kind alone, and so again whenever it agrees anew.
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

    // The controls of SET-CONTROL, by their codes (RFC 2217): flow control both ways, the break
    // state and the DTR and RTS lines.
    enum class Control : std::uint8_t {
        NoFlowControl = 1,
        XonXoffFlowControl = 2,
        HardwareFlowControl = 3,
        BreakOn = 5,
        BreakOff = 6,
        DtrOn = 8,
        DtrOff = 9,
        RtsOn = 11,
        RtsOff = 12,
    };
    // What has come of a control, as the server answers the last one asked of its kind (flow
    // control, break, DTR, RTS) with the state it then has.
    enum class ControlAnswer : std::uint8_t {
        NotAsked,  // another control of its kind was asked last, or none
        Waiting,   // not sent yet, or not answered yet: a server may also never answer
        Taken,     // answered with itself
        Refused,   // answered with another state of its kind
    };
    // The bits of a modem state: the lines, and their changes since the notification before.
    enum : std::uint8_t {
        kCtsChanged = 0x01,
        kDsrChanged = 0x02,
        kRiEnded = 0x04,  // the trailing edge of a ring
        kDcdChanged = 0x08,
        kCts = 0x10,
        kDsr = 0x20,
        kRi = 0x40,
        kDcd = 0x80,
    };

    // Asks for the control; after SetControl(BreakOn), the break lasts until SetControl(BreakOff).
    void SetControl(Control control);
    // Asks for the rate, any 32-bit one (0: the far port's current rate); the rate answered is 0
    // again until its answer comes.
    void SetBaudRate(std::uint32_t rate);
    // Asks to be notified of every modem line and every change of one (SET-MODEMSTATE-MASK 255).
    void WatchModemLines();

    ComPortSettings Requested() const { return requested_; }
    ComPortSettings Answered() const { return answered_; }
    ControlAnswer ControlAnswered(Control control) const;
    // Whether the far port refused the control, the last asked of its kind: its answer is
    // another state of that kind. An answer that is no state (a request's code, which a server
    // may echo) says nothing, nor does a break's end answered as a break: ser2net answers every
    // break request as on, and never answers DTR and RTS at all, so neither is a refusal.
    bool ControlRefused(Control control) const;
    // The state the server last answered for the control's kind, as its SET-CONTROL code; 0 when
    // none has come.
    std::uint8_t LastControlAnswer(Control control) const;
    // The modem state of the server's last NOTIFY-MODEMSTATE; nothing before the first.
    std::optional<std::uint8_t> ModemState() const { return modemState_; }
    // The change bits of every notification since the last call, together, so that a line that
    // changed and changed back between two looks still shows; they are cleared.
    std::uint8_t TakeModemChanges();
    // How many answers and notifications of COM-PORT have been read, to tell whether any came.
    std::uint32_t AnswersRead() const { return answersRead_; }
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
        kSetControl = 5,
        kNotifyModemState = 7,
        kSetModemStateMask = 11,
        kServerOffset = 100,  // a server's answer is the request's code plus this
    };

private:
    enum OptionState : std::uint8_t { No, WantYes, Yes };
    // The kinds of control, each answered on its own.
    enum ControlKind : std::uint8_t { kFlow, kBreak, kDtr, kRts, kControlKinds };
    struct ControlRequests {
        std::uint8_t asked = 0;     // the last control asked, 0 when none
        std::uint8_t answered = 0;  // the last state answered, 0 when none
        int unanswered = 0;         // controls sent that no answer has come for
        bool sent = false;          // whether the last one asked has gone out
    };
    static std::optional<ControlKind> KindOf(std::uint8_t code);
    enum class Parse : std::uint8_t { Data, Iac, Option, Sub, SubIac };

    void Command(std::uint8_t byte);
    void Negotiate(std::uint8_t command, std::uint8_t option);
    void End(Ended why);
    void SubnegotiationEnded();
    void Reply(std::uint8_t command, std::uint8_t option);
    void SendComPortSettings();
    void SendComPortCommand(std::uint8_t command, const QByteArray& value);
    void SendBaudRate();
    void SendControl(ControlKind kind);
    bool SendsNow() const { return ended_ == Ended::No && ComPortAgreed(); }

    ComPortSettings requested_;
    ComPortSettings answered_;
    OptionState us_[256] = {};    // options the client performs
    OptionState them_[256] = {};  // options the server performs
    Parse parse_ = Parse::Data;
    std::uint8_t command_ = 0;
    ControlRequests controls_[kControlKinds];
    bool watchModemLines_ = false;
    std::optional<std::uint8_t> modemState_;
    std::uint8_t modemChanges_ = 0;
    std::uint32_t answersRead_ = 0;
    Ended ended_ = Ended::No;
    bool dropNul_ = false;  // a CR came last while the server's direction was not binary
    QByteArray sub_;
    QByteArray replies_;
};

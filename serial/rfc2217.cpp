#include "serial/rfc2217.h"

#include <utility>

namespace {

// A subnegotiation longer than any the client reads is kept only this far.
constexpr qsizetype kLongestSubnegotiation = 64;

bool ClientPerforms(std::uint8_t option) {
    return option == Rfc2217Client::kBinary || option == Rfc2217Client::kComPort;
}

// The two sides differ: the server's offer to suppress go-ahead is accepted, but its request that
// the client do so is refused.
bool ServerMayPerform(std::uint8_t option) {
    return option == Rfc2217Client::kBinary || option == Rfc2217Client::kSuppressGoAhead;
}

}  // namespace

// Queues three requests of three bytes each, so TakeReplies has something to send before anything
// is received. WantYes marks them as pending, which lets Negotiate take the server's consent
// without answering it.
Rfc2217Client::Rfc2217Client(const ComPortSettings& requested) : requested_(requested) {
    us_[kBinary] = WantYes;
    Reply(kWill, kBinary);
    them_[kBinary] = WantYes;
    Reply(kDo, kBinary);
    us_[kComPort] = WantYes;
    Reply(kWill, kComPort);
}

void Rfc2217Client::Reply(std::uint8_t command, std::uint8_t option) {
    replies_ += char(kIac);
    replies_ += char(command);
    replies_ += char(option);
}

QByteArray Rfc2217Client::TakeReplies() {
    QByteArray taken;
    taken.swap(replies_);
    return taken;
}

void Rfc2217Client::End(Ended why) {
    ended_ = why;
    replies_.clear();
}

void Rfc2217Client::GiveUpUnlessAgreed() {
    if (ended_ == Ended::No && !ComPortAgreed())
        End(Ended::NotAgreed);
}

// Each side of each option is in one of three states, and a request only ever gets an answer when
// it changes a state, so two ends that disagree never answer each other back and forth. A server
// can still ask again and again (a refused option, an option taken back and offered anew), each
// request answered as it must be: whoever asks without reading the answers is stopped by the
// bound on the waiting replies.
void Rfc2217Client::Negotiate(std::uint8_t command, std::uint8_t option) {
    if (ended_ != Ended::No)
        return;
    const bool binaryIn = BinaryIn();
    switch (command) {
        case kWill:
            if (them_[option] == WantYes) {
                them_[option] = Yes;
            } else if (them_[option] == No) {
                if (ServerMayPerform(option)) {
                    them_[option] = Yes;
                    Reply(kDo, option);
                } else {
                    Reply(kDont, option);
                }
            }
            break;
        case kWont:
            if (them_[option] == Yes)
                Reply(kDont, option);
            them_[option] = No;
            break;
        case kDo:
            if (us_[option] == No) {
                if (!ClientPerforms(option)) {
                    Reply(kWont, option);
                    break;
                }
                Reply(kWill, option);
            }
            if (us_[option] != Yes) {
                us_[option] = Yes;
                if (option == kComPort)
                    SendComPortSettings();
            }
            break;
        case kDont:
            if (us_[option] == Yes)
                Reply(kWont, option);
            us_[option] = No;
            break;
    }
    if (binaryIn != BinaryIn())
        dropNul_ = false;
    if (replies_.size() > kMostWaitingReplies)
        End(Ended::RepliesUnread);
}

void Rfc2217Client::SendComPortCommand(std::uint8_t command, const QByteArray& value) {
    replies_ += char(kIac);
    replies_ += char(kSb);
    replies_ += char(kComPort);
    replies_ += char(command);
    for (const char byte : value) {
        replies_ += byte;
        // A value byte equal to IAC is doubled, or the server would read it as a command. Baud
        // rate 65280 is sent as 00 00 FF FF 00.
        if (std::uint8_t(byte) == kIac)
            replies_ += byte;
    }
    replies_ += char(kIac);
    replies_ += char(kSe);
}

void Rfc2217Client::SendBaudRate() {
    const std::uint32_t baud = requested_.baudRate;
    const char value[] = {char(baud >> 24), char(baud >> 16), char(baud >> 8), char(baud)};
    SendComPortCommand(kSetBaudRate, QByteArray(value, sizeof value));
}

void Rfc2217Client::SendControl(ControlKind kind) {
    ControlRequests& requests = controls_[kind];
    SendComPortCommand(kSetControl, QByteArray(1, char(requests.asked)));
    ++requests.unanswered;
    requests.sent = true;
}

// The settings, then what was asked for later: a server that agrees anew may have started afresh.
void Rfc2217Client::SendComPortSettings() {
    SendBaudRate();
    SendComPortCommand(kSetDataSize, QByteArray(1, char(requested_.dataSize)));
    SendComPortCommand(kSetParity, QByteArray(1, char(requested_.parity)));
    SendComPortCommand(kSetStopSize, QByteArray(1, char(requested_.stopSize)));
    for (int kind = 0; kind < kControlKinds; ++kind)
        if (controls_[kind].asked != 0)
            SendControl(ControlKind(kind));
    if (watchModemLines_)
        SendComPortCommand(kSetModemStateMask, QByteArray(1, char(0xFF)));
}

// The kind a SET-CONTROL code belongs to, requests of a state included (RFC 2217: 0 to 3, 17 and
// 19 flow control both ways or outbound; 4 to 6 break; 7 to 9 DTR; 10 to 12 RTS). Inbound flow
// control is never asked for.
std::optional<Rfc2217Client::ControlKind> Rfc2217Client::KindOf(std::uint8_t code) {
    if (code <= 3 || code == 17 || code == 19)
        return kFlow;
    if (code >= 4 && code <= 6)
        return kBreak;
    if (code >= 7 && code <= 9)
        return kDtr;
    if (code >= 10 && code <= 12)
        return kRts;
    return std::nullopt;
}

void Rfc2217Client::SetControl(Control control) {
    switch (control) {
        case Control::NoFlowControl:
        case Control::XonXoffFlowControl:
        case Control::HardwareFlowControl:
        case Control::BreakOn:
        case Control::BreakOff:
        case Control::DtrOn:
        case Control::DtrOff:
        case Control::RtsOn:
        case Control::RtsOff:
            break;
        default:
            return;  // a request of a state, whose answer would read as taken
    }
    const std::optional<ControlKind> kind = KindOf(std::uint8_t(control));
    controls_[*kind].asked = std::uint8_t(control);
    controls_[*kind].sent = false;
    if (SendsNow())
        SendControl(*kind);
}

void Rfc2217Client::SetBaudRate(std::uint32_t rate) {
    requested_.baudRate = rate;
    answered_.baudRate = 0;
    if (SendsNow())
        SendBaudRate();
}

void Rfc2217Client::WatchModemLines() {
    watchModemLines_ = true;
    if (SendsNow())
        SendComPortCommand(kSetModemStateMask, QByteArray(1, char(0xFF)));
}

Rfc2217Client::ControlAnswer Rfc2217Client::ControlAnswered(Control control) const {
    const std::optional<ControlKind> kind = KindOf(std::uint8_t(control));
    if (!kind || controls_[*kind].asked != std::uint8_t(control))
        return ControlAnswer::NotAsked;
    const ControlRequests& requests = controls_[*kind];
    if (!requests.sent || requests.unanswered > 0)
        return ControlAnswer::Waiting;
    return requests.answered == requests.asked ? ControlAnswer::Taken : ControlAnswer::Refused;
}

bool Rfc2217Client::ControlRefused(Control control) const {
    if (ControlAnswered(control) != ControlAnswer::Refused)
        return false;
    const std::uint8_t answered = LastControlAnswer(control);
    switch (control) {
        case Control::NoFlowControl:
        case Control::XonXoffFlowControl:
        case Control::HardwareFlowControl:
            return answered != 0;  // 0 asks for the state
        case Control::BreakOn:
            return answered == std::uint8_t(Control::BreakOff);
        case Control::BreakOff:
            return false;
        case Control::DtrOn:
        case Control::DtrOff:
            return answered == std::uint8_t(Control::DtrOn) ||
                   answered == std::uint8_t(Control::DtrOff);
        case Control::RtsOn:
        case Control::RtsOff:
            return answered == std::uint8_t(Control::RtsOn) ||
                   answered == std::uint8_t(Control::RtsOff);
    }
    return false;
}

std::uint8_t Rfc2217Client::LastControlAnswer(Control control) const {
    const std::optional<ControlKind> kind = KindOf(std::uint8_t(control));
    return kind ? controls_[*kind].answered : 0;
}

std::uint8_t Rfc2217Client::TakeModemChanges() {
    return std::exchange(modemChanges_, std::uint8_t(0));
}

// Reads the server's answers to the settings and the controls, and its notifications of the
// modem lines; every other subnegotiation is left aside.
void Rfc2217Client::SubnegotiationEnded() {
    if (sub_.size() < 2 || std::uint8_t(sub_[0]) != kComPort)
        return;
    const auto value = [this](int index) { return std::uint8_t(sub_[index]); };
    const qsizetype size = sub_.size();
    bool read = size == 3;
    switch (value(1)) {
        case kServerOffset + kSetBaudRate:
            read = size == 6;
            if (read)
                answered_.baudRate = std::uint32_t(value(2)) << 24 | std::uint32_t(value(3)) << 16 |
                                     std::uint32_t(value(4)) << 8 | value(5);
            break;
        case kServerOffset + kSetDataSize:
            if (read)
                answered_.dataSize = value(2);
            break;
        case kServerOffset + kSetParity:
            if (read)
                answered_.parity = value(2);
            break;
        case kServerOffset + kSetStopSize:
            if (read)
                answered_.stopSize = value(2);
            break;
        case kServerOffset + kSetControl:
            if (read) {
                // Answers come in the order of the requests, so the last request's is the one
                // that leaves none unanswered.
                const std::optional<ControlKind> kind = KindOf(value(2));
                if (kind) {
                    ControlRequests& requests = controls_[*kind];
                    requests.answered = value(2);
                    if (requests.unanswered > 0)
                        --requests.unanswered;
                }
            }
            break;
        case kServerOffset + kNotifyModemState:
            if (read) {
                modemState_ = value(2);
                modemChanges_ |= value(2) & 0x0F;
            }
            break;
        default:
            read = false;
            break;
    }
    if (read)
        ++answersRead_;
}

// A command after IAC, outside a subnegotiation or cutting one short.
void Rfc2217Client::Command(std::uint8_t byte) {
    parse_ = Parse::Data;
    if (byte >= kWill && byte <= kDont) {
        command_ = byte;
        parse_ = Parse::Option;
    } else if (byte == kSb) {
        sub_.clear();
        parse_ = Parse::Sub;
    }  // any other command carries nothing for the client
}

QByteArray Rfc2217Client::Receive(const char* bytes, qsizetype size) {
    QByteArray data;
    if (!ReadsOn())
        return data;
    data.reserve(size);
    for (qsizetype i = 0; i < size && ReadsOn(); ++i) {
        const std::uint8_t byte = std::uint8_t(bytes[i]);
        switch (parse_) {
            case Parse::Data:
                if (byte == kIac) {
                    parse_ = Parse::Iac;
                    break;
                }
                if (dropNul_) {
                    dropNul_ = false;
                    if (byte == 0)
                        break;  // CR NUL stands for a CR alone
                }
                data += char(byte);
                if (byte == '\r' && !BinaryIn())
                    dropNul_ = true;
                break;
            case Parse::Iac:
                if (byte == kIac) {
                    parse_ = Parse::Data;
                    dropNul_ = false;
                    data += char(byte);
                } else {
                    Command(byte);
                }
                break;
            case Parse::Option:
                parse_ = Parse::Data;
                Negotiate(command_, byte);
                break;
            case Parse::Sub:
                if (byte == kIac)
                    parse_ = Parse::SubIac;
                else if (sub_.size() < kLongestSubnegotiation)
                    sub_ += char(byte);
                break;
            case Parse::SubIac:
                if (byte == kIac) {
                    if (sub_.size() < kLongestSubnegotiation)
                        sub_ += char(byte);
                    parse_ = Parse::Sub;
                } else if (byte == kSe) {
                    SubnegotiationEnded();
                    sub_.clear();
                    parse_ = Parse::Data;
                } else {
                    // Any other command ends it unread and is read as itself: what follows it is
                    // its option or the next subnegotiation, never data.
                    sub_.clear();
                    Command(byte);
                }
                break;
        }
    }
    return data;
}

QByteArray Rfc2217Client::Transmit(const QByteArray& data) const {
    QByteArray line;
    // The extra eighth is room for added bytes, not a limit; the array grows when more are needed.
    line.reserve(data.size() + data.size() / 8);
    const bool binary = BinaryOut();
    for (const char byte : data) {
        line += byte;
        // Doubling applies in both modes, the NUL after a CR only in text mode: there 41 0D FF
        // becomes 41 0D 00 FF FF.
        if (std::uint8_t(byte) == kIac)
            line += byte;
        else if (byte == '\r' && !binary)
            line += '\0';
    }
    return line;
}

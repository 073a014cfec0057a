#include "serial/rfc2217.h"

namespace {

// A subnegotiation longer than any the client reads is kept only this far.
constexpr qsizetype kLongestSubnegotiation = 64;

bool ClientPerforms(std::uint8_t option) {
    return option == Rfc2217Client::kBinary || option == Rfc2217Client::kComPort;
}

bool ServerMayPerform(std::uint8_t option) {
    return option == Rfc2217Client::kBinary || option == Rfc2217Client::kSuppressGoAhead;
}

}  // namespace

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
        if (std::uint8_t(byte) == kIac)
            replies_ += byte;
    }
    replies_ += char(kIac);
    replies_ += char(kSe);
}

void Rfc2217Client::SendComPortSettings() {
    const std::uint32_t baud = requested_.baudRate;
    const char value[] = {char(baud >> 24), char(baud >> 16), char(baud >> 8), char(baud)};
    SendComPortCommand(kSetBaudRate, QByteArray(value, sizeof value));
    SendComPortCommand(kSetDataSize, QByteArray(1, char(requested_.dataSize)));
    SendComPortCommand(kSetParity, QByteArray(1, char(requested_.parity)));
    SendComPortCommand(kSetStopSize, QByteArray(1, char(requested_.stopSize)));
}

// Reads the server's answers to the four settings; every other subnegotiation is left aside.
void Rfc2217Client::SubnegotiationEnded() {
    if (sub_.size() < 2 || std::uint8_t(sub_[0]) != kComPort)
        return;
    const auto value = [this](int index) { return std::uint8_t(sub_[index]); };
    switch (value(1)) {
        case kServerOffset + kSetBaudRate:
            if (sub_.size() == 6)
                answered_.baudRate = std::uint32_t(value(2)) << 24 | std::uint32_t(value(3)) << 16 |
                                     std::uint32_t(value(4)) << 8 | value(5);
            break;
        case kServerOffset + kSetDataSize:
            if (sub_.size() == 3)
                answered_.dataSize = value(2);
            break;
        case kServerOffset + kSetParity:
            if (sub_.size() == 3)
                answered_.parity = value(2);
            break;
        case kServerOffset + kSetStopSize:
            if (sub_.size() == 3)
                answered_.stopSize = value(2);
            break;
    }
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
    line.reserve(data.size() + data.size() / 8);
    const bool binary = BinaryOut();
    for (const char byte : data) {
        line += byte;
        if (std::uint8_t(byte) == kIac)
            line += byte;
        else if (byte == '\r' && !binary)
            line += '\0';
    }
    return line;
}

/*
 * Reaches serial ports over TCP and keeps the state of the RFC 2217 negotiation consistent between
 * callers. A device text is parsed into an address, which is then resolved and connected within a
 * time limit; port parameters are translated into the numbering that the protocol uses.
 * Rfc2217Codec passes received and sent bytes through one client_, which its methods touch only
 * under lock_. Its callbacks run after the lock is released, so they may call the codec again.
 */
#include "serial/netport.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <cerrno>
#include <csignal>
#include <cstring>

std::optional<NetAddress> ParseNetAddress(const QString& device) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(tcp|rfc2217)://(\[([0-9A-Fa-f:.]+)\]|([^\[\]:/\s]+)):([0-9]{1,5})$)"));
    const QRegularExpressionMatch match = pattern.match(device.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    // Five digits at most cannot overflow the conversion, but they can exceed a port number: 70000
    // matches the pattern and is refused below.
    const uint port = match.captured(5).toUInt();
    if (port == 0 || port > 65535)
        return std::nullopt;
    NetAddress address;
    address.kind = match.captured(1) == QLatin1String("tcp") ? NetAddress::Kind::Raw
                                                             : NetAddress::Kind::Rfc2217;
    address.host = match.captured(3).isEmpty() ? match.captured(4) : match.captured(3);
    address.port = quint16(port);
    address.text = device.trimmed();
    return address;
}

namespace {

// One non-blocking connect, waited for until the deadline. 0, or the system's error code.
int ConnectOne(const addrinfo& candidate, const QDeadlineTimer& deadline, int& fd) {
    fd = ::socket(candidate.ai_family, candidate.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                  candidate.ai_protocol);
    if (fd < 0)
        return errno;
    int error = 0;
    if (::connect(fd, candidate.ai_addr, candidate.ai_addrlen) != 0) {
        error = errno;
        // A non-blocking connect normally reports EINPROGRESS. The socket turns writable once the
        // attempt has ended, whether it succeeded or failed.
        if (error == EINPROGRESS) {
            pollfd wait{fd, POLLOUT, 0};
            int ready;
            do {
                // The remaining time is worked out again after each interrupting signal, so
                // signals do not lengthen the wait. It is kept from going below 0, because poll
                // takes a negative timeout as no limit.
                ready = ::poll(&wait, 1, int(std::max<qint64>(deadline.remainingTime(), 0)));
            } while (ready < 0 && errno == EINTR);
            socklen_t length = sizeof error;
            // Without a timeout, SO_ERROR holds the outcome and overwrites EINPROGRESS, with 0 for
            // a connection that stands. errno counts only when poll or getsockopt itself failed.
            if (ready == 0)
                error = ETIMEDOUT;
            else if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
        }
    }
    if (error != 0) {
        ::close(fd);
        // The caller tells success by the descriptor, so a closed one must not stay in `fd`.
        fd = -1;
    }
    return error;
}

}  // namespace

NetConnectResult ConnectNetAddress(const NetAddress& address, int milliseconds) {
    // A write to a connection the far end closed fails with EPIPE instead of ending the program.
    static const bool pipeSignalIgnored = (std::signal(SIGPIPE, SIG_IGN), true);
    (void)pipeSignalIgnored;
    // One deadline serves the whole call: the time the name lookup takes and each address tried
    // leave less for the addresses after them.
    const QDeadlineTimer deadline(milliseconds);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // With AF_UNSPEC both IPv4 and IPv6 addresses may come back; this flag leaves out a family for
    // which the machine has no address configured.
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    const QByteArray host = address.host.toUtf8();
    const QByteArray service = QByteArray::number(address.port);
    const int lookup = ::getaddrinfo(host.constData(), service.constData(), &hints, &found);
    if (lookup != 0)
        return {-1, QStringLiteral("%1: %2").arg(address.host,
                                                 QString::fromLocal8Bit(::gai_strerror(lookup)))};
    NetConnectResult result;
    // Stands when the lookup has used up the time and the loop tries no address at all. Otherwise
    // the error reported is that of the last address tried.
    int error = ETIMEDOUT;
    for (const addrinfo* candidate = found; candidate && !deadline.hasExpired();
         candidate = candidate->ai_next) {
        error = ConnectOne(*candidate, deadline, result.fd);
        if (error == 0)
            break;
    }
    ::freeaddrinfo(found);
    if (result.fd >= 0) {
        // Small writes go out at once instead of being gathered, and an idle connection is probed
        // so that a vanished peer is noticed. The connection is kept even if an option cannot be
        // set. The descriptor stays non-blocking.
        const int on = 1;
        ::setsockopt(result.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::setsockopt(result.fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        return result;
    }
    result.reason = error == ETIMEDOUT
                        ? QStringLiteral("no answer within %1 s").arg(milliseconds / 1000)
                        : QString::fromLocal8Bit(std::strerror(error));
    return result;
}

// A value that is out of range or not selected becomes 0, which DescribeComPortSettings shows as
// "?". For example, rate 9600, parity code 2, 8 data bits and stop code 1 become 9600, 3, 8 and 3,
// described as "9600 E 8 1.5".
ComPortSettings ComPortRequest(const Information& port) {
    ComPortSettings request;
    request.baudRate = port.BaudRate > 0 ? std::uint32_t(port.BaudRate) : 0;
    request.dataSize = port.ByteSize >= 5 && port.ByteSize <= 8 ? port.ByteSize : 0;
    request.parity = port.ParityCode <= 4 ? std::uint8_t(port.ParityCode + 1) : 0;
    // The protocol numbers two stop bits before one and a half, so the codes cannot simply be
    // shifted by one as for parity. The range test below keeps code 255 from indexing past the
    // table.
    static constexpr std::uint8_t kStopSizes[] = {1, 3, 2};  // one, one and a half, two
    request.stopSize = port.StopBitsCode <= 2 ? kStopSizes[port.StopBitsCode] : 0;
    return request;
}

QString DescribeComPortSettings(const ComPortSettings& settings) {
    static const char* const kParities[] = {"?", "N", "O", "E", "M", "S"};
    static const char* const kStops[] = {"?", "1", "2", "1.5"};
    const QString unknown = QStringLiteral("?");
    return QStringLiteral("%1 %2 %3 %4")
        .arg(settings.baudRate ? QString::number(settings.baudRate) : unknown,
             settings.parity <= 5 ? QString::fromLatin1(kParities[settings.parity]) : unknown,
             settings.dataSize ? QString::number(settings.dataSize) : unknown,
             settings.stopSize <= 3 ? QString::fromLatin1(kStops[settings.stopSize]) : unknown);
}

// Decodes received bytes and finds out what they changed by comparing the client's state before
// and after, all under one lock so that no other call's change is mixed in. Both callbacks run on
// the calling thread before the data is returned. RepliesQueued is called whenever replies are
// waiting, including ones left from earlier, so a repeated call must do no harm.
QByteArray Rfc2217Codec::FromLine(const char* bytes, qsizetype size) {
    QByteArray data;
    bool changed;
    bool replies;
    {
        std::lock_guard<std::mutex> guard(lock_);
        const std::uint32_t answers = client_.AnswersRead();
        const Rfc2217Client::Ended ended = client_.NegotiationEnded();
        data = client_.Receive(bytes, size);
        changed = answers != client_.AnswersRead() || ended != client_.NegotiationEnded();
        replies = client_.HasReplies();
    }
    // lock_ is not recursive: a callback that calls TakeReplies while it was still held would
    // deadlock.
    if (replies && RepliesQueued)
        RepliesQueued();
    if (changed && Changed)
        Changed();
    return data;
}

bool Rfc2217Codec::ReadsOn() const {
    std::lock_guard<std::mutex> guard(lock_);
    return client_.ReadsOn();
}

// Runs no callback, so the caller has to look at NegotiationEnded itself afterwards.
void Rfc2217Codec::GiveUpUnlessAgreed() {
    std::lock_guard<std::mutex> guard(lock_);
    client_.GiveUpUnlessAgreed();
}

Rfc2217Client::Ended Rfc2217Codec::NegotiationEnded() const {
    std::lock_guard<std::mutex> guard(lock_);
    return client_.NegotiationEnded();
}

// Sending shares client_ with FromLine, so it takes the same lock even though it only handles
// outgoing data.
QByteArray Rfc2217Codec::ToLine(const QByteArray& data) {
    std::lock_guard<std::mutex> guard(lock_);
    return client_.Transmit(data);
}

QByteArray Rfc2217Codec::TakeReplies() {
    std::lock_guard<std::mutex> guard(lock_);
    return client_.TakeReplies();
}

ComPortSettings Rfc2217Codec::Answered() const {
    std::lock_guard<std::mutex> guard(lock_);
    return client_.Answered();
}

// Common path of the requests below: the change is made under the lock, then RepliesQueued
// announces the bytes to fetch with TakeReplies. The request must work on the client it is given;
// calling a codec method from inside it would deadlock. Changed is not called from here.
template <typename Request>
void Rfc2217Codec::Ask(Request request) {
    bool replies;
    {
        std::lock_guard<std::mutex> guard(lock_);
        request(client_);
        replies = client_.HasReplies();
    }
    if (replies && RepliesQueued)
        RepliesQueued();
}

void Rfc2217Codec::SetControl(Rfc2217Client::Control control) {
    Ask([control](Rfc2217Client& client) { client.SetControl(control); });
}

void Rfc2217Codec::SetBaudRate(std::uint32_t rate) {
    Ask([rate](Rfc2217Client& client) { client.SetBaudRate(rate); });
}

void Rfc2217Codec::WatchModemLines() {
    Ask([](Rfc2217Client& client) { client.WatchModemLines(); });
}

ComPortSettings Rfc2217Codec::Requested() const {
    std::lock_guard<std::mutex> guard(lock_);
    return client_.Requested();
}

// Each query locks for itself, so two in a row may straddle a FromLine and describe different
// moments.
Rfc2217Client::ControlAnswer Rfc2217Codec::ControlAnswered(Rfc2217Client::Control control) const {
    std::lock_guard<std::mutex> guard(lock_);
    return client_.ControlAnswered(control);
}

std::uint8_t Rfc2217Codec::LastControlAnswer(Rfc2217Client::Control control) const {
    std::lock_guard<std::mutex> guard(lock_);
    return client_.LastControlAnswer(control);
}

bool Rfc2217Codec::ControlRefused(Rfc2217Client::Control control) const {
    std::lock_guard<std::mutex> guard(lock_);
    return client_.ControlRefused(control);
}

std::optional<std::uint8_t> Rfc2217Codec::ModemState() const {
    std::lock_guard<std::mutex> guard(lock_);
    return client_.ModemState();
}

std::uint8_t Rfc2217Codec::TakeModemChanges() {
    std::lock_guard<std::mutex> guard(lock_);
    return client_.TakeModemChanges();
}

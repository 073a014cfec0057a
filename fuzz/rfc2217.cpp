// The telnet COM-PORT client on any bytes from a server: the first byte chooses where the rest is
// split into two reads, and the result must not depend on it; the data never outgrows the line
// bytes; and any data sent comes back whole through a client's own line encoding.
#include <cstdint>
#include <cstdlib>

#include "serial/rfc2217.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const QByteArray input(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const qsizetype split = input.isEmpty() ? 0 : data[0] % (input.size() + 1);
    const ComPortSettings requested{115200, 8, 1, 1};

    Rfc2217Client whole(requested);
    const QByteArray wholeData = whole.Receive(input.constData(), input.size());
    Rfc2217Client parts(requested);
    QByteArray partsData = parts.Receive(input.constData(), split);
    partsData += parts.Receive(input.constData() + split, input.size() - split);
    if (wholeData.size() > input.size() || partsData != wholeData ||
        parts.TakeReplies() != whole.TakeReplies() || !(parts.Answered() == whole.Answered()))
        std::abort();

    // Whatever state the server left the client in, its own line bytes read back as sent.
    const QByteArray line = whole.Transmit(input);
    Rfc2217Client reader(requested);
    if (whole.BinaryOut()) {
        const std::uint8_t agree[] = {255, 251, 0};  // IAC WILL BINARY
        reader.Receive(reinterpret_cast<const char*>(agree), 3);
    }
    if (reader.Receive(line.constData(), line.size()) != input)
        std::abort();
    return 0;
}

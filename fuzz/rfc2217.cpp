// The telnet COM-PORT client on any bytes from a server: the first byte chooses where the rest is
// split into two reads, and the result must not depend on it, the answers to controls and the
// modem state included; the data never outgrows the line bytes; and any data sent comes back whole
// through a client's own line encoding.
#include <cstdint>
#include <cstdlib>

#include "serial/rfc2217.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const QByteArray input(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const qsizetype split = input.isEmpty() ? 0 : data[0] % (input.size() + 1);
    const ComPortSettings requested{115200, 8, 1, 1};

    using Control = Rfc2217Client::Control;
    const Control asked[] = {Control::DtrOn, Control::RtsOff, Control::XonXoffFlowControl,
                             Control::BreakOn, Control::BreakOff};
    const auto ask = [&asked](Rfc2217Client& client) {
        for (const Control control : asked)
            client.SetControl(control);
        client.WatchModemLines();
    };

    Rfc2217Client whole(requested);
    ask(whole);
    const QByteArray wholeData = whole.Receive(input.constData(), input.size());
    Rfc2217Client parts(requested);
    ask(parts);
    QByteArray partsData = parts.Receive(input.constData(), split);
    partsData += parts.Receive(input.constData() + split, input.size() - split);
    if (wholeData.size() > input.size() || partsData != wholeData ||
        parts.TakeReplies() != whole.TakeReplies() || !(parts.Answered() == whole.Answered()) ||
        parts.ModemState() != whole.ModemState() ||
        parts.TakeModemChanges() != whole.TakeModemChanges() ||
        parts.AnswersRead() != whole.AnswersRead())
        std::abort();
    for (const Control control : asked)
        if (parts.ControlAnswered(control) != whole.ControlAnswered(control) ||
            parts.LastControlAnswer(control) != whole.LastControlAnswer(control) ||
            parts.ControlRefused(control) != whole.ControlRefused(control) ||
            (whole.ControlRefused(control) &&
             whole.ControlAnswered(control) != Rfc2217Client::ControlAnswer::Refused))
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

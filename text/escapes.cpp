/*
 * Decodes backslash escapes in one pass over the input, stepping by whole characters of the chosen
 * encoding rather than by bytes. encoding::ShapeOf supplies the length of each step, so a byte
 * 0x5C inside a longer character is copied with it, and only one standing alone opens an escape.
 * Zero bytes are kept out twice: the input is cut at the first, and a \x value of 0 is not
 * appended.
 */
#include "text/escapes.h"

namespace {

int HexDigit(unsigned char byte) {
    if (byte >= '0' && byte <= '9')
        return byte - '0';
    if (byte >= 'a' && byte <= 'f')
        return byte - 'a' + 10;
    if (byte >= 'A' && byte <= 'F')
        return byte - 'A' + 10;
    return -1;
}

}  // namespace

QByteArray DecodeEscapes(QByteArrayView text, encoding::Encoding chosen) {
    const qsizetype zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const qsizetype end = text.size();
    // The length of the character at a position; an unfinished one at the end counts byte by byte.
    auto characterAt = [&](qsizetype at) {
        const CharacterShape shape =
            encoding::ShapeOf(chosen, bytes + at, static_cast<std::size_t>(end - at));
        return shape.length == 0 ? qsizetype(1) : qsizetype(shape.length);
    };
    auto append = [](QByteArray& out, int value) {
        if (value != 0)
            out += char(value);
    };

    QByteArray out;
    // The output cannot outgrow the input: an escape takes at least two bytes and yields fewer
    // than it took.
    out.reserve(end);
    qsizetype at = 0;
    while (at < end) {
        const qsizetype length = characterAt(at);
        if (length != 1 || bytes[at] != '\\') {
            out.append(text.sliced(at, length));
            at += length;
            continue;
        }
        ++at;  // the backslash
        if (at == end)
            break;
        // Measured before at moves past the letter: the default case needs the length of the
        // character the letter begins.
        const qsizetype letterLength = characterAt(at);
        const unsigned char letter = bytes[at];
        ++at;
        switch (letter) {
            case 'n':
            case 'N':
                out += '\n';
                break;
            case 'r':
            case 'R':
                out += '\r';
                break;
            case 't':
            case 'T':
                out += '\t';
                break;
            case '\\':
                out += '\\';
                break;
            case 'x':
            case 'X': {
                int value = 0;
                // Stops after two digits or at the first byte that is none: \x414 gives 0x41 and
                // then a plain 4.
                for (int digits = 0; digits < 2 && at < end; ++digits) {
                    const int digit = HexDigit(bytes[at]);
                    if (digit < 0)
                        break;
                    value = value * 16 + digit;
                    ++at;
                }
                append(out, value);
                break;
            }
            default:
                // Dropped with its backslash; the rest of a character it started is plain.
                out.append(text.sliced(at, letterLength - 1));
                at += letterLength - 1;
        }
    }
    return out;
}

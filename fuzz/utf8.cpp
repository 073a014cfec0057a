// The UTF-8 character shapes against Qt's UTF-8 decoder on the same bytes: walked from the start,
// the shapes give the decoder's characters one for one, a replacement character exactly where a
// byte starts no valid character, and leave fewer than four bytes undecided at the end, which the
// decoder holds back too. Each character takes one or two cells.
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "text/utf8.h"

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<char32_t> shaped;
    std::size_t at = 0;
    while (at < size) {
        const utf8::CharacterShape shape = utf8::ShapeOf(data + at, size - at);
        if (shape.length == 0)
            break;
        Check(shape.length >= 1 && shape.length <= 4 && (shape.valid || shape.length == 1));
        Check(std::size_t(shape.length) <= size - at);
        // A valid character is decided from its own bytes alone.
        const utf8::CharacterShape own = utf8::ShapeOf(data + at, std::size_t(shape.length));
        Check(!shape.valid || (own.length == shape.length && own.valid));
        const char32_t code = utf8::CodePointOf(data + at, shape);
        const int cells = utf8::CellsOf(data + at, shape);
        Check(cells == 1 || cells == 2);
        Check(!utf8::IsControl(code) || cells == 2);
        // An invalid byte is one replacement character; a valid one is never a surrogate.
        Check(shape.valid ? (code < 0xD800 || code > 0xDFFF) && code <= 0x10FFFF : code == 0xFFFD);
        shaped.push_back(code);
        at += std::size_t(shape.length);
    }
    // Fewer than four bytes wait, and only a lead byte and continuation bytes.
    Check(size - at < 4);

    // The decoder in one call over the decided bytes, which end where a character ends.
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto flags =
        QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless;
    QStringDecoder prefixDecoder("UTF-8", flags);
    const QList<uint> decodedPrefix =
        QString(prefixDecoder.decode(bytes.first(qsizetype(at)))).toUcs4();
    Check(decodedPrefix.size() == qsizetype(shaped.size()));
    for (qsizetype i = 0; i < decodedPrefix.size(); ++i)
        Check(decodedPrefix[i] == shaped[std::size_t(i)]);
    // Over all the bytes, the decoder holds back what the shapes leave undecided, and may hold
    // back a few bytes more that the shapes already found invalid (it holds E0 80 whole, where the
    // shapes know from the 80 that no character can follow).
    QStringDecoder decoder("UTF-8", QStringConverter::Flag::ConvertInitialBom);
    const QList<uint> decoded = QString(decoder.decode(bytes)).toUcs4();
    Check(decoded.size() <= decodedPrefix.size() && decoded.size() + 3 >= decodedPrefix.size());
    for (qsizetype i = 0; i < decodedPrefix.size(); ++i)
        Check(i < decoded.size() ? decoded[i] == decodedPrefix[i] : decodedPrefix[i] == 0xFFFD);
    return 0;
}

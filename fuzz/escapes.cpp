// DecodeEscapes on any bytes: it stops at the input's end, never yields a byte 0 or more bytes
// than it was given, and leaves a text without a backslash byte as it is.
#include <cstdint>
#include <cstdlib>

#include "text/escapes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly the input's size, so that reading past its end is caught.
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QByteArray output = DecodeEscapes(input);
    const QByteArray untilZero =
        input.left(input.indexOf('\0') < 0 ? input.size() : input.indexOf('\0'));
    if (output.contains('\0') || output.size() > untilZero.size())
        std::abort();
    if (!untilZero.contains('\\') && output != untilZero)
        std::abort();
    return 0;
}

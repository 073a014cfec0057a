#pragma once

#include <cstddef>

#include "text/charactershape.h"
#include "text/widechars.h"

namespace utf8 {

// How a UTF-8 character starts the bytes: a single byte (ASCII), a lead byte C2-F4 and the one to
// three continuation bytes it calls for, within the ranges of the well-formed sequences (no
// overlong form, no surrogate, nothing above U+10FFFF), or a single byte that starts no valid
// character: a continuation byte, C0, C1, F5-FF, or a lead byte whose continuation bytes do not
// follow. Decided from as few bytes as it needs, so that the answer stays the same when more bytes
// follow; a length of 0 means the bytes end before it is decided. UTF-8 resynchronises, but the
// answer is only that of a character start where the bytes start at one.
using CharacterShape = ::CharacterShape;

constexpr CharacterShape ShapeOf(const unsigned char* bytes, std::size_t available) {
    const CharacterShape invalid{1, false};
    if (available == 0)
        return {0, false};
    const unsigned char lead = bytes[0];
    if (lead < 0x80)
        return {1, true};
    int length = 0;
    // The second byte's range: narrower after E0 (no overlong form), ED (no surrogate), F0 (no
    // overlong form) and F4 (nothing above U+10FFFF).
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return invalid;
    }
    for (int i = 1; i < length; ++i) {
        if (static_cast<std::size_t>(i) >= available)
            return {0, false};
        const unsigned char byte = bytes[i];
        if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF))
            return invalid;
    }
    return {length, true};
}

// The code point of a valid character; U+FFFD, the replacement character, for an invalid byte.
constexpr char32_t CodePointOf(const unsigned char* bytes, CharacterShape shape) {
    if (!shape.valid)
        return 0xFFFD;
    switch (shape.length) {
        case 1:
            return bytes[0];
        case 2:
            return char32_t(bytes[0] & 0x1F) << 6 | char32_t(bytes[1] & 0x3F);
        case 3:
            return char32_t(bytes[0] & 0x0F) << 12 | char32_t(bytes[1] & 0x3F) << 6 |
                   char32_t(bytes[2] & 0x3F);
        default:
            return char32_t(bytes[0] & 0x07) << 18 | char32_t(bytes[1] & 0x3F) << 12 |
                   char32_t(bytes[2] & 0x3F) << 6 | char32_t(bytes[3] & 0x3F);
    }
}

// East Asian Wide or Fullwidth (UAX #11), unassigned code points of the blocks that default to
// Wide included.
constexpr bool IsWide(char32_t code) {
    std::size_t low = 0;
    std::size_t high = sizeof(widechars::kWide) / sizeof(widechars::kWide[0]);
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (code > widechars::kWide[middle].last)
            low = middle + 1;
        else
            high = middle;
    }
    return low < sizeof(widechars::kWide) / sizeof(widechars::kWide[0]) &&
           code >= widechars::kWide[low].first;
}

// A C0 control or DEL (shown as ^X), or a C1 control U+0080-U+009F (shown as its two hexadecimal
// digits).
constexpr bool IsControl(char32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

// How many cells of a fixed-width grid a code point takes: a control two, as the GB18030 grid
// shows a control byte; a wide or fullwidth character two; any other one. A combining mark or a
// zero-width character takes one cell of its own: a mark may arrive in a later batch than the
// character it follows, and one cell to every character keeps each where a caret can stand.
// East Asian Ambiguous characters are narrow.
constexpr int CellsOfCodePoint(char32_t code) {
    if (IsControl(code))
        return 2;
    return IsWide(code) ? 2 : 1;
}

// How many cells a character takes, from its bytes and its shape; a byte that starts no valid
// character one (it shows as a replacement mark).
constexpr int CellsOf(const unsigned char* bytes, CharacterShape shape) {
    return shape.valid ? CellsOfCodePoint(CodePointOf(bytes, shape)) : 1;
}

}  // namespace utf8

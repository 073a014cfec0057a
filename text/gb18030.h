#pragma once

#include <cstddef>

#include "text/charactershape.h"

namespace gb18030 {

// How a GB18030 character starts the bytes: a single byte (ASCII), two bytes (a lead byte 81-FE
// and a trail byte 40-7E or 80-FE), four bytes (lead, digit, lead, digit), or a single byte that
// starts no valid character. Decided from as few bytes as it needs, so that the answer stays the
// same when more bytes follow; a length of 0 means the bytes end before it is decided.
using CharacterShape = ::CharacterShape;

constexpr CharacterShape ShapeOf(const unsigned char* bytes, std::size_t available) {
    const CharacterShape invalid{1, false};
    if (available == 0)
        return {0, false};
    const unsigned char lead = bytes[0];
    if (lead < 0x80)
        return {1, true};
    if (lead == 0x80 || lead == 0xFF)
        return invalid;
    if (available < 2)
        return {0, false};
    const unsigned char second = bytes[1];
    if ((second >= 0x40 && second <= 0x7E) || (second >= 0x80 && second <= 0xFE))
        return {2, true};
    if (second < 0x30 || second > 0x39)
        return invalid;
    if (available < 3)
        return {0, false};
    if (bytes[2] < 0x81 || bytes[2] > 0xFE)
        return invalid;
    if (available < 4)
        return {0, false};
    return bytes[3] >= 0x30 && bytes[3] <= 0x39 ? CharacterShape{4, true} : invalid;
}

constexpr bool IsPrintableAscii(unsigned char byte) {
    return byte >= 0x20 && byte < 0x7F;
}

// How many cells of a fixed-width grid a character takes, from its first byte and its shape: a
// printable ASCII byte one; a control byte two (it shows as ^X); a two- or four-byte character two;
// a byte that starts no valid character one (it shows as a replacement mark).
constexpr int CellsOf(unsigned char lead, CharacterShape shape) {
    if (lead < 0x80)
        return IsPrintableAscii(lead) ? 1 : 2;
    return shape.valid ? 2 : 1;
}

}  // namespace gb18030

#pragma once

#include <cstddef>

#include "text/charactershape.h"

namespace latin1 {

// ISO 8859-1: every byte is one character, U+0000-U+00FF. The shape has the form of the other
// encodings' so that a caller can take any of them: a length of 0 only when no byte is there.
using CharacterShape = ::CharacterShape;

constexpr CharacterShape ShapeOf(const unsigned char*, std::size_t available) {
    return available == 0 ? CharacterShape{0, false} : CharacterShape{1, true};
}

// How many cells a byte takes: a C0 control or DEL two (^X), a C1 control 80-9F two (its two
// hexadecimal digits), any other byte one.
constexpr int CellsOf(unsigned char byte, CharacterShape) {
    return byte < 0x20 || (byte >= 0x7F && byte <= 0x9F) ? 2 : 1;
}

}  // namespace latin1

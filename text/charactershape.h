#pragma once

// How a character starts the bytes, in every encoding of device text: the bytes it takes, and
// whether they are a valid character. A byte that starts no valid character takes exactly one; a
// length of 0 means the bytes end before that is decided.
struct CharacterShape {
    int length;
    bool valid;
};

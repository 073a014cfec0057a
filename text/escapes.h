#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include "text/encoding.h"

// Turns a typed text, as GB18030 bytes, into the bytes it stands for: \n or \N a line feed, \r or
// \R a carriage return, \t or \T a tab, \\ a backslash, \x or \X and up to two hexadecimal digits
// any byte value; a backslash before any other byte drops both. The output never holds a byte 0: an
// escape of value 0 adds nothing, and a byte 0 in the input ends it. A lone backslash at the end
// yields nothing.
//
// A byte 0x5C is a backslash only where a character starts, by one parse of the whole text: the
// second byte of a GBK character such as BF 5C is never taken for one. The escape letter is the
// byte after the backslash, also when it starts a Chinese character, whose other bytes are then
// plain.
//
// Text in another encoding is parsed by its own character starts: in UTF-8 and Latin-1 a byte
// 0x5C is always a backslash.
QByteArray DecodeEscapes(QByteArrayView text,
                         encoding::Encoding chosen = encoding::Encoding::Gb18030);

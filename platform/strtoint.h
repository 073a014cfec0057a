#pragma once

#include <QString>

namespace platform {

// Converts a whole number: leading blanks, an optional sign, decimal digits, within the range of a
// 32-bit signed integer. Anything else, the empty text included, throws EConvertError with
// "'%s' is not a valid integer value".
int StrToInt(const QString& text);

}  // namespace platform

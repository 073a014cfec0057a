/*
 * Scans the text once from left to right and accepts it only if the scan read a digit and reached
 * the end.
 */
#include "platform/strtoint.h"

#include <cstdint>

#include "platform/exceptions.h"

namespace platform {

int StrToInt(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    const qsizetype firstDigit = i;
    std::int64_t magnitude = 0;
    // The negative range reaches one further than the positive, hence the 64-bit magnitude.
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            break;
        magnitude = magnitude * 10 + (c - u'0');
        // Stopping before the increment leaves i short of the end, so "2147483648" stops at index
        // 9 of 10 and throws below.
        if (magnitude > limit)
            break;
    }
    if (i == firstDigit || i != text.size())
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return static_cast<int>(negative ? -magnitude : magnitude);
}

}  // namespace platform

// StrToInt on any text, against a plain reading of its rule: leading blanks, an optional sign,
// decimal digits, within a 32-bit signed integer; anything else is an error with its message.
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "platform/exceptions.h"
#include "platform/strtoint.h"

namespace {

std::optional<long long> Reference(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        negative = text[i++] == QLatin1Char('-');
    if (i == text.size())
        return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (text[i].unicode() - '0');
        if (value > 2147483648LL)
            return std::nullopt;
    }
    value = negative ? -value : value;
    if (value < -2147483648LL || value > 2147483647LL)
        return std::nullopt;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<long long> expected = Reference(text);
    try {
        const int value = platform::StrToInt(text);
        if (!expected || *expected != value)
            std::abort();
    } catch (const platform::EConvertError& error) {
        if (expected ||
            error.Message() != QStringLiteral("'%1' is not a valid integer value").arg(text))
            std::abort();
    }
    return 0;
}

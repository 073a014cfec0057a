#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstddef>
#include <cstring>

// The bytes that the text side of the program passes over. A byte 0 from the device is kept with
// the others (the hex view shows it, a hex copy and a save of a hex selection keep it), but the
// text never holds it: the text view, its layout and caret, a save of the received text, a copy as
// text, find and the reply-ending check all see the received bytes without it, just as if it had
// never come. This is the one place that says which bytes those are.
namespace shown {

constexpr bool IsHidden(unsigned char byte) {
    return byte == 0;
}

// Where the first hidden byte of [data, data + length) stands; null when none is there.
inline const char* FirstHidden(const char* data, std::size_t length) {
    static_assert(IsHidden(0) && !IsHidden(1) && !IsHidden(0xFF),
                  "one byte value, found by memchr");
    return static_cast<const char*>(std::memchr(data, 0, length));
}

inline bool HoldsHidden(QByteArrayView bytes) {
    return FirstHidden(bytes.data(), static_cast<std::size_t>(bytes.size())) != nullptr;
}

// Calls the sink with the bytes of [data, data + length) that the text holds, in runs, in order.
template <typename Sink>
void ForEachRun(const char* data, std::size_t length, Sink&& sink) {
    while (length > 0) {
        const char* hidden = FirstHidden(data, length);
        const std::size_t run = hidden ? static_cast<std::size_t>(hidden - data) : length;
        if (run > 0)
            sink(data, run);
        if (!hidden)
            return;
        data += run + 1;
        length -= run + 1;
    }
}

// The bytes without the hidden ones.
inline QByteArray TextOf(QByteArrayView bytes) {
    QByteArray text;
    text.reserve(bytes.size());
    ForEachRun(bytes.data(), static_cast<std::size_t>(bytes.size()),
               [&text](const char* run, std::size_t length) {
                   text.append(run, static_cast<qsizetype>(length));
               });
    return text;
}

}  // namespace shown

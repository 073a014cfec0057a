#pragma once

#include <QByteArray>
#include <atomic>
#include <functional>

#include "pane/bytestore.h"

namespace pane {

// Finds a byte pattern in stored bytes, only where a character of the encoding starts: in GB18030
// the second byte of a character may be an ASCII byte, and a match there would be a match inside a
// character; in UTF-8 a pattern that begins with a continuation byte matches none inside a
// character. Plain C++ over a snapshot, so it runs on any thread.
struct SearchProgress {
    using Offset = ByteStore::Offset;
    // Where the next search of the same bytes, grown, goes on from: the first character start
    // whose match could not be decided, because the bytes ended first.
    Offset resumeAt = 0;
    bool cancelled = false;
};

// Calls found(start) for every match of the pattern that starts at a character start in
// [from, bytes.Size()), in order; `from` must be a character start. Stops early when `cancel`
// becomes true. An empty pattern finds nothing.
SearchProgress FindMatches(const ByteStore::StoredBytes& bytes, ByteStore::Offset from,
                           const QByteArray& pattern,
                           const std::function<void(ByteStore::Offset)>& found,
                           const std::atomic<bool>* cancel = nullptr,
                           encoding::Encoding chosen = encoding::Encoding::Gb18030);
// The same, searching the text: hidden bytes are passed over, in the pattern and between its
// bytes, so a match may span more bytes of the store than the pattern holds: found(begin, end)
// gets the span.
SearchProgress FindMatches(const ByteStore::StoredBytes& bytes, ByteStore::Offset from,
                           const QByteArray& pattern,
                           const std::function<void(ByteStore::Offset, ByteStore::Offset)>& found,
                           const std::atomic<bool>* cancel = nullptr,
                           encoding::Encoding chosen = encoding::Encoding::Gb18030);

}  // namespace pane

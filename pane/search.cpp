#include "pane/search.h"

#include <cstring>

#include "text/encoding.h"

namespace pane {

SearchProgress FindMatches(const ByteStore::StoredBytes& bytes, ByteStore::Offset from,
                           const QByteArray& pattern,
                           const std::function<void(ByteStore::Offset)>& found,
                           const std::atomic<bool>* cancel, encoding::Encoding chosen) {
    using Offset = ByteStore::Offset;
    const Offset size = bytes.Size();
    const auto* wanted = reinterpret_cast<const unsigned char*>(pattern.constData());
    const Offset length = static_cast<Offset>(pattern.size());
    SearchProgress progress;
    progress.resumeAt = std::min(from, size);
    if (length == 0)
        return progress;

    Offset position = from;    // the next character start
    Offset pieceStart = from;  // where the piece being walked begins
    bool stopped = false;
    Offset steps = 0;
    bytes.ForEachPiece(from, size, [&](const char* data, std::size_t count) {
        if (stopped)
            return;
        const auto* piece = reinterpret_cast<const unsigned char*>(data);
        const Offset pieceEnd = pieceStart + count;
        while (position < pieceEnd) {
            if (cancel && (++steps & 0xFFFFF) == 0 && cancel->load(std::memory_order_relaxed)) {
                progress.cancelled = true;
                stopped = true;
                break;
            }
            const Offset index = position - pieceStart;
            // Runs of ASCII are character starts one by one: skip to the pattern's first byte.
            if (piece[index] < 0x80 && piece[index] != wanted[0]) {
                ++position;
                continue;
            }
            if (position + length > size) {
                stopped = true;
                break;
            }
            if (piece[index] == wanted[0]) {
                bool same;
                if (index + length <= count) {
                    same = std::memcmp(piece + index, wanted, length) == 0;
                } else {
                    same = true;
                    for (Offset i = 0; i < length && same; ++i)
                        same = bytes.At(position + i) == wanted[i];
                }
                if (same)
                    found(position);
            }
            if (piece[index] < 0x80) {
                ++position;
                continue;
            }
            unsigned char shapeBytes[4];
            std::size_t available = 0;
            while (available < 4 && position + available < size) {
                const Offset at = position + available;
                shapeBytes[available] = at < pieceEnd ? piece[at - pieceStart] : bytes.At(at);
                ++available;
            }
            const CharacterShape shape = encoding::ShapeOf(chosen, shapeBytes, available);
            if (shape.length == 0) {
                // A character still being received: decided once more bytes came.
                stopped = true;
                break;
            }
            position += static_cast<Offset>(shape.length);
        }
        pieceStart = pieceEnd;
    });
    progress.resumeAt = std::min(position, size);
    return progress;
}

}  // namespace pane

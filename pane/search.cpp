#include "pane/search.h"

#include <cstring>

#include "text/encoding.h"
#include "text/shownbytes.h"

namespace pane {

SearchProgress FindMatches(const ByteStore::StoredBytes& bytes, ByteStore::Offset from,
                           const QByteArray& pattern,
                           const std::function<void(ByteStore::Offset)>& found,
                           const std::atomic<bool>* cancel, encoding::Encoding chosen) {
    return FindMatches(
        bytes, from, pattern,
        [&found](ByteStore::Offset begin, ByteStore::Offset) { found(begin); }, cancel, chosen);
}

SearchProgress FindMatches(const ByteStore::StoredBytes& bytes, ByteStore::Offset from,
                           const QByteArray& pattern,
                           const std::function<void(ByteStore::Offset, ByteStore::Offset)>& found,
                           const std::atomic<bool>* cancel, encoding::Encoding chosen) {
    using Offset = ByteStore::Offset;
    const Offset size = bytes.Size();
    // The text holds no hidden byte, and neither does what is looked for in it.
    const QByteArray text = shown::TextOf(pattern);
    const auto* wanted = reinterpret_cast<const unsigned char*>(text.constData());
    const Offset length = static_cast<Offset>(text.size());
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
        auto byteAt = [&](Offset at) {
            return at < pieceEnd ? piece[at - pieceStart] : bytes.At(at);
        };
        while (position < pieceEnd) {
            if (cancel && (++steps & 0xFFFFF) == 0 && cancel->load(std::memory_order_relaxed)) {
                progress.cancelled = true;
                stopped = true;
                break;
            }
            const Offset index = position - pieceStart;
            // Runs of ASCII are character starts one by one: skip to the pattern's first byte.
            // A hidden byte is skipped so too.
            if (piece[index] < 0x80 && piece[index] != wanted[0]) {
                ++position;
                continue;
            }
            if (position + length > size) {
                stopped = true;
                break;
            }
            if (piece[index] == wanted[0]) {
                if (index + length <= count && std::memcmp(piece + index, wanted, length) == 0) {
                    found(position, position + length);
                } else {
                    // Byte by byte, passing over hidden bytes between the pattern's.
                    Offset at = position + 1;
                    Offset matched = 1;
                    bool differs = false;
                    while (matched < length && at < size && !differs) {
                        const unsigned char byte = byteAt(at++);
                        if (shown::IsHidden(byte))
                            continue;
                        differs = byte != wanted[matched];
                        matched += differs ? 0 : 1;
                    }
                    if (matched == length) {
                        found(position, at);
                    } else if (!differs) {
                        // Hidden bytes up to the end: decided once more bytes came.
                        stopped = true;
                        break;
                    }
                }
            }
            if (piece[index] < 0x80) {
                ++position;
                continue;
            }
            // The character's bytes as the store reads them, past hidden ones.
            unsigned char shapeBytes[4];
            Offset spans[4];
            std::size_t available = 0;
            const Offset most = std::min<Offset>(ByteStore::kMaxUnitBytes, size - position);
            for (Offset at = 0; at < most && available < 4; ++at) {
                const unsigned char byte = byteAt(position + at);
                if (shown::IsHidden(byte))
                    continue;
                shapeBytes[available] = byte;
                spans[available++] = at + 1;
            }
            const CharacterShape shape = encoding::ShapeOf(chosen, shapeBytes, available);
            if (shape.length == 0 && most == size - position) {
                // A character still being received: decided once more bytes came.
                stopped = true;
                break;
            }
            position += shape.length > 0 && shape.valid ? spans[shape.length - 1] : 1;
        }
        pieceStart = pieceEnd;
    });
    progress.resumeAt = std::min(position, size);
    return progress;
}

}  // namespace pane

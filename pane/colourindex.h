#pragma once

#include <QByteArray>
#include <atomic>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "pane/appendonlyarray.h"
#include "pane/bytestore.h"
#include "pane/search.h"
#include "text/ansi.h"

namespace pane {

// The ANSI colours of a pane's bytes, kept beside the store as the bytes arrive: where each
// control sequence lies, and the attributes of the text after it. The bytes themselves stay as
// they came; the index only tells the text view which bytes it hides and what colour the rest is.
//
// One entry a sequence (8 bytes), in store order, with the attributes of the text before it: the
// attributes at any place (a line start, an anchor, a row start) are those kept with the first
// sequence after it, or the parser's own after the last, found by one binary search, which also
// tells whether the place is hidden. Attributes are kept once each in a table (at most
// kMaxAttributes; beyond that a new one is drawn with the default ones). The bytes at the end that
// may still be a sequence (an ESC with what followed it so far) count as hidden until the parser
// decides.
//
// A line start is always outside a sequence: a sequence never holds a line feed or a carriage
// return (the parser gives up on it as text), so a parser started afresh at a line start reads
// the same sequences as the one that read the whole stream. Copy and find rely on that.
class ColourIndex final : public ByteStore::HiddenBytes {
public:
    using Offset = ByteStore::Offset;
    static constexpr std::size_t kMaxAttributes = std::size_t(1) << 20;  // fits 24 bits

    // A sequence: where it begins and ends, and the attributes of the text before it.
    struct Sequence {
        Offset begin;
        Offset end;
        std::uint32_t before;  // an index into the table of attributes
    };

    // Reads the stored bytes [begin, end), which follow those read before.
    void Feed(const ByteStore& store, Offset begin, Offset end);
    // The pane was emptied.
    void Clear();

    // The end of the hidden stretch that holds the position, or the position when it is shown.
    Offset HiddenEnd(Offset position) const override;
    // The attributes the text at the position is drawn with.
    ansi::Attributes AttributesAt(Offset position) const;
    // Where the bytes that may still be a sequence begin: every byte before it is decided.
    Offset Decided() const override { return fed_ - parser_.Pending(); }

    std::size_t SequenceCount() const { return entries_.size(); }
    Sequence SequenceAt(std::size_t index) const;
    // The sequences as the store counts them.
    std::size_t StretchCount() const override { return SequenceCount(); }
    Stretch StretchAt(std::size_t index) const override {
        const Sequence sequence = SequenceAt(index);
        return {sequence.begin, sequence.end};
    }
    std::size_t MemoryBytes() const {
        return entries_.MemoryBytes() + blocks_.capacity() * sizeof(Block) +
               table_.capacity() * sizeof(ansi::Attributes);
    }

private:
    // A sequence as kept: its begin as an offset from its block's base, its length less one in
    // the low 8 bits of `rest` (a sequence holds at most 256 bytes) and the attributes' id above.
    struct Entry {
        std::uint32_t offset;
        std::uint32_t rest;
    };
    // A run of entries whose begins lie within 4 GiB of a base.
    struct Block {
        Offset base;
        std::size_t first;  // its first entry
    };
    static constexpr std::size_t kBlockEntries = std::size_t(1) << 16;

    void Add(Offset begin, std::size_t length, std::uint32_t before);
    std::size_t BlockOf(std::size_t entry) const;
    Offset BeginOf(std::size_t entry) const;
    std::uint32_t IdOf(const ansi::Attributes& attributes);
    // The index of the last sequence that begins at or before the position, or -1.
    std::ptrdiff_t LastAtOrBefore(Offset position) const;

    ansi::Parser parser_;
    std::vector<ansi::Run> runs_;                    // reused between batches
    AppendOnlyArray<Entry> entries_{kHistoryArray};  // past the budget, on disk
    std::vector<Block> blocks_;
    std::vector<ansi::Attributes> table_{ansi::Attributes()};  // 0: the default attributes
    std::unordered_map<std::uint64_t, std::uint32_t> ids_;
    std::uint32_t lastId_ = 0;
    ansi::Attributes lastAttributes_;  // of lastId_
    ansi::Attributes lastText_;        // of the last text run read
    Offset fed_ = 0;
    mutable std::size_t cached_ = 0;     // where the last search ended: layout asks in order
    mutable std::size_t blockHint_ = 0;  // the block of the entry asked for last
};

// The bytes of [begin, end) as the text view shows them with colours: the control sequences left
// out. `lineStart` is the start of the line that holds `begin`, where a parser starts afresh, so
// that a span that begins inside a sequence leaves its rest out too. Plain C++ over a snapshot,
// for any thread.
QByteArray ShownBytes(const ByteStore::StoredBytes& bytes, ByteStore::Offset lineStart,
                      ByteStore::Offset begin, ByteStore::Offset end);

// Finds the pattern in the text as shown with colours: the control sequences left out, so that a
// match may hold sequences between its bytes, and only where a character starts. Calls
// found(begin, end) with the stored bytes a match spans, in order. `from` must be a place where a
// parser starts afresh (0, a line start, or a resumeAt of this function); the progress tells where
// a later search of the grown bytes goes on from. Characters are those of the encoding. Plain C++
// over a snapshot, for any thread.
SearchProgress FindShownMatches(
    const ByteStore::StoredBytes& bytes, ByteStore::Offset from, const QByteArray& pattern,
    const std::function<void(ByteStore::Offset, ByteStore::Offset)>& found,
    const std::atomic<bool>* cancel = nullptr,
    encoding::Encoding chosen = encoding::Encoding::Gb18030);

}  // namespace pane

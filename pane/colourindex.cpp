#include "pane/colourindex.h"

#include <algorithm>
#include <cstring>

#include "text/encoding.h"
#include "text/shownbytes.h"

namespace pane {
namespace {

std::uint64_t KeyOf(const ansi::Attributes& attributes) {
    // Two colours of 26 significant bits (a kind of 2 bits and 24 bits) and the flags.
    auto colour = [](ansi::Colour colour) {
        return std::uint64_t(colour.bits >> 24 & 3) << 24 | (colour.bits & 0xFFFFFF);
    };
    return colour(attributes.foreground) | colour(attributes.background) << 26 |
           std::uint64_t(attributes.flags) << 52;
}

}  // namespace

std::uint32_t ColourIndex::IdOf(const ansi::Attributes& attributes) {
    if (attributes == lastAttributes_)
        return lastId_;
    const std::uint64_t key = KeyOf(attributes);
    auto found = ids_.find(key);
    std::uint32_t id = 0;
    if (found != ids_.end()) {
        id = found->second;
    } else if (table_.size() < kMaxAttributes) {
        id = static_cast<std::uint32_t>(table_.size());
        table_.push_back(attributes);
        ids_.emplace(key, id);
    }
    lastAttributes_ = attributes;
    lastId_ = id;
    return id;
}

void ColourIndex::Add(Offset begin, std::size_t length, std::uint32_t before) {
    const std::size_t index = entries_.size();
    if (blocks_.empty() || index - blocks_.back().first >= kBlockEntries ||
        begin - blocks_.back().base > 0xFFFFFFFFu)
        blocks_.push_back({begin, index});
    entries_.push_back({static_cast<std::uint32_t>(begin - blocks_.back().base),
                        static_cast<std::uint32_t>(length - 1) | before << 8});
}

std::size_t ColourIndex::BlockOf(std::size_t entry) const {
    // Entries are mostly asked for in order: the block of the last one, or the next.
    for (std::size_t block = blockHint_; block < blocks_.size() && block <= blockHint_ + 1; ++block)
        if (blocks_[block].first <= entry &&
            (block + 1 == blocks_.size() || entry < blocks_[block + 1].first))
            return blockHint_ = block;
    const auto after = std::upper_bound(
        blocks_.begin(), blocks_.end(), entry,
        [](std::size_t wanted, const Block& block) { return wanted < block.first; });
    return blockHint_ = static_cast<std::size_t>(after - blocks_.begin()) - 1;
}

ColourIndex::Offset ColourIndex::BeginOf(std::size_t entry) const {
    return blocks_[BlockOf(entry)].base + entries_[entry].offset;
}

ColourIndex::Sequence ColourIndex::SequenceAt(std::size_t index) const {
    const Entry& entry = entries_[index];
    const Offset begin = BeginOf(index);
    return {begin, begin + (entry.rest & 0xFF) + 1, entry.rest >> 8};
}

void ColourIndex::Feed(const ByteStore& store, Offset begin, Offset end) {
    Offset at = Decided();
    store.ForEachPiece(begin, end, [&](const char* piece, std::size_t size) {
        runs_.clear();
        parser_.Feed(piece, size, &runs_);
        for (const ansi::Run& run : runs_) {
            if (run.hidden)
                Add(at, run.length, IdOf(lastText_));
            else
                lastText_ = run.attributes;
            at += run.length;
        }
    });
    fed_ = std::max(fed_, end);
}

void ColourIndex::Clear() {
    parser_.Restart();
    entries_.clear();
    blocks_.clear();
    table_.assign(1, ansi::Attributes());
    ids_.clear();
    lastId_ = 0;
    lastAttributes_ = lastText_ = ansi::Attributes();
    fed_ = 0;
    cached_ = 0;
    blockHint_ = 0;
}

std::ptrdiff_t ColourIndex::LastAtOrBefore(Offset position) const {
    const std::size_t count = entries_.size();
    if (count == 0 || position < blocks_.front().base)
        return -1;
    // Layout walks forward through a row: the answer is mostly the last one or the one after.
    if (cached_ < count && BeginOf(cached_) <= position) {
        if (cached_ + 1 == count || position < BeginOf(cached_ + 1))
            return static_cast<std::ptrdiff_t>(cached_);
        if (cached_ + 2 == count || position < BeginOf(cached_ + 2))
            return static_cast<std::ptrdiff_t>(++cached_);
    }
    // The last block that begins at or before the position, then the last entry in it.
    const auto block =
        std::prev(std::upper_bound(blocks_.begin(), blocks_.end(), position,
                                   [](Offset wanted, const Block& b) { return wanted < b.base; }));
    const std::size_t first = block->first;
    const std::size_t last = std::next(block) != blocks_.end() ? std::next(block)->first : count;
    const Offset relative = position - block->base;
    std::size_t low = first;
    std::size_t span = last - first;
    while (span > 0) {
        const std::size_t half = span / 2;
        if (entries_[low + half].offset <= relative) {
            low += half + 1;
            span -= half + 1;
        } else {
            span = half;
        }
    }
    cached_ = low - 1;
    return static_cast<std::ptrdiff_t>(low - 1);
}

ColourIndex::Offset ColourIndex::HiddenEnd(Offset position) const {
    if (position >= Decided())
        return position < fed_ ? fed_ : position;
    const std::ptrdiff_t last = LastAtOrBefore(position);
    if (last < 0)
        return position;
    const Sequence sequence = SequenceAt(static_cast<std::size_t>(last));
    return position < sequence.end ? sequence.end : position;
}

ansi::Attributes ColourIndex::AttributesAt(Offset position) const {
    const std::size_t next = static_cast<std::size_t>(LastAtOrBefore(position) + 1);
    return next < entries_.size() ? table_[entries_[next].rest >> 8] : parser_.Current();
}

QByteArray ShownBytes(const ByteStore::StoredBytes& bytes, ByteStore::Offset lineStart,
                      ByteStore::Offset begin, ByteStore::Offset end) {
    using Offset = ByteStore::Offset;
    QByteArray shown;
    end = std::min(end, bytes.Size());
    if (begin >= end)
        return shown;
    shown.reserve(static_cast<qsizetype>(end - begin));
    ansi::Parser parser;
    std::vector<ansi::Run> runs;
    Offset at = lineStart;  // where the next run starts
    Offset pieceStart = lineStart;
    // A sequence cut by the span's end is decided by the bytes after it.
    const Offset readTo = std::min<Offset>(bytes.Size(), end + ansi::Parser::kMaxSequence);
    bytes.ForEachPiece(lineStart, readTo, [&](const char* piece, std::size_t size) {
        runs.clear();
        parser.Feed(piece, size, &runs);
        for (const ansi::Run& run : runs) {
            const Offset from = std::max(at, begin);
            const Offset to = std::min(at + run.length, end);
            if (!run.hidden && from < to) {
                // The run's bytes lie in this piece or in those before it.
                if (from >= pieceStart) {
                    shown.append(piece + (from - pieceStart), static_cast<qsizetype>(to - from));
                } else {
                    shown.append(bytes.Slice(from, to));
                }
            }
            at += run.length;
        }
        pieceStart += size;
    });
    // The text holds no byte 0, nor does a copy of it.
    return ::shown::HoldsHidden(shown) ? ::shown::TextOf(shown) : shown;
}

namespace {

// The shown bytes of a search, from the next character start to try on, with where each stretch
// of them stands in the store. A stretch is as long as the bytes run on in the store; between two
// stretches lies a hidden sequence, or bytes the text never holds (a byte 0), which the window
// leaves out too, but which a character reads past.
class ShownWindow {
public:
    using Offset = ByteStore::Offset;
    struct Stretch {
        std::size_t shown;  // its first byte in the window
        Offset stored;      // where that byte is stored
        bool joined;        // only bytes the text never holds lie before it
    };

    // Adds shown bytes, stored from `stored` on.
    void Add(const char* data, std::size_t size, Offset stored) {
        bool joined = stored == seenEnd_;
        seenEnd_ = stored + size;
        const char* const begin = data;
        ::shown::ForEachRun(data, size, [&](const char* run, std::size_t length) {
            const Offset at = stored + Offset(run - begin);
            if (stretches_.empty() || StoredEnd() != at)
                stretches_.push_back({bytes_.size(), at, joined});
            bytes_.append(run, length);
            joined = true;
        });
    }
    const unsigned char* Data() const {
        return reinterpret_cast<const unsigned char*>(bytes_.data());
    }
    std::size_t Size() const { return bytes_.size(); }
    // Where the shown byte is stored.
    Offset Stored(std::size_t index) const {
        return stretches_[StretchOf(index)].stored + (index - stretches_[StretchOf(index)].shown);
    }
    // The end of the stretch that holds the byte, and whether a sequence follows it.
    std::size_t StretchEnd(std::size_t index, bool* closed) const {
        std::size_t stretch = StretchOf(index) + 1;
        while (stretch < stretches_.size() && stretches_[stretch].joined)
            ++stretch;
        *closed = stretch < stretches_.size();
        return *closed ? stretches_[stretch].shown : bytes_.size();
    }
    // Drops the bytes before the index, once there are many of them.
    std::size_t Drop(std::size_t index) {
        if (index < (std::size_t(1) << 20))
            return index;
        const std::size_t first = StretchOf(index);
        const Offset stored = Stored(index);
        stretches_.erase(stretches_.begin(),
                         stretches_.begin() + static_cast<std::ptrdiff_t>(first));
        for (Stretch& stretch : stretches_)
            stretch.shown = stretch.shown >= index ? stretch.shown - index : 0;
        stretches_.front().stored = stored;
        bytes_.erase(0, index);
        return 0;
    }

private:
    Offset StoredEnd() const {
        return stretches_.back().stored + (bytes_.size() - stretches_.back().shown);
    }
    std::size_t StretchOf(std::size_t index) const {
        const auto after = std::upper_bound(
            stretches_.begin(), stretches_.end(), index,
            [](std::size_t wanted, const Stretch& stretch) { return wanted < stretch.shown; });
        return static_cast<std::size_t>(after - stretches_.begin()) - 1;
    }

    std::string bytes_;
    std::vector<Stretch> stretches_;
    Offset seenEnd_ = ~Offset(0);  // where the shown bytes added last end in the store
};

}  // namespace

SearchProgress FindShownMatches(
    const ByteStore::StoredBytes& bytes, ByteStore::Offset from, const QByteArray& pattern,
    const std::function<void(ByteStore::Offset, ByteStore::Offset)>& found,
    const std::atomic<bool>* cancel, encoding::Encoding chosen) {
    using Offset = ByteStore::Offset;
    SearchProgress progress;
    progress.resumeAt = std::min(from, bytes.Size());
    // The text holds no byte 0, and neither does what is looked for in it.
    const QByteArray text = ::shown::TextOf(pattern);
    if (text.isEmpty() || from >= bytes.Size())
        return progress;
    const auto* wanted = reinterpret_cast<const unsigned char*>(text.constData());
    const std::size_t length = static_cast<std::size_t>(text.size());
    ansi::Parser parser;
    std::vector<ansi::Run> runs;
    ShownWindow window;
    std::size_t next = 0;  // the next character start in the window
    Offset at = from;      // where the next run starts
    Offset pieceStart = from;
    bool stopped = false;

    // Tries the character starts of the window while their matches can be decided.
    auto search = [&] {
        const unsigned char* shown = window.Data();
        const std::size_t size = window.Size();
        while (next < size) {
            const unsigned char lead = shown[next];
            if (lead < 0x80 && lead != wanted[0]) {
                ++next;
                continue;
            }
            if (next + length > size)
                return;
            if (lead == wanted[0] && std::memcmp(shown + next, wanted, length) == 0)
                found(window.Stored(next), window.Stored(next + length - 1) + 1);
            if (lead < 0x80) {
                ++next;
                continue;
            }
            // A character does not run on over a hidden sequence: the store's units do not.
            bool closed = false;
            const std::size_t available =
                std::min<std::size_t>(4, window.StretchEnd(next, &closed) - next);
            const CharacterShape shape = encoding::ShapeOf(chosen, shown + next, available);
            if (shape.length == 0 && !closed)
                return;  // decided by bytes still to come
            next += shape.length == 0 ? 1 : static_cast<std::size_t>(shape.length);
        }
    };

    bytes.ForEachPiece(from, bytes.Size(), [&](const char* piece, std::size_t size) {
        if (stopped)
            return;
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            progress.cancelled = stopped = true;
            return;
        }
        runs.clear();
        parser.Feed(piece, size, &runs);
        for (const ansi::Run& run : runs) {
            if (!run.hidden) {
                if (at >= pieceStart) {
                    window.Add(piece + (at - pieceStart), run.length, at);
                } else {
                    // Bytes held back by the parser as a possible sequence, in pieces before.
                    const QByteArray earlier = bytes.Slice(at, at + run.length);
                    window.Add(earlier.constData(), static_cast<std::size_t>(earlier.size()), at);
                }
            }
            at += run.length;
        }
        pieceStart += size;
        search();
        next = window.Drop(next);
    });
    // What could not be decided: a match cut by the end, or bytes that may still be a sequence.
    progress.resumeAt = next < window.Size() ? window.Stored(next) : at;
    return progress;
}

}  // namespace pane

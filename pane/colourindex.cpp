#include "pane/colourindex.h"

#include <algorithm>
#include <cstring>

#include "text/encoding.h"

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

void ColourIndex::Feed(const ByteStore& store, Offset begin, Offset end) {
    Offset at = Decided();
    store.ForEachPiece(begin, end, [&](const char* piece, std::size_t size) {
        runs_.clear();
        parser_.Feed(piece, size, &runs_);
        for (const ansi::Run& run : runs_) {
            if (run.hidden)
                sequences_.push_back({at, static_cast<std::uint32_t>(run.length), IdOf(lastText_)});
            else
                lastText_ = run.attributes;
            at += run.length;
        }
    });
    fed_ = std::max(fed_, end);
}

void ColourIndex::Clear() {
    parser_.Restart();
    sequences_.clear();
    table_.assign(1, ansi::Attributes());
    ids_.clear();
    lastId_ = 0;
    lastAttributes_ = lastText_ = ansi::Attributes();
    fed_ = 0;
    cached_ = 0;
}

std::ptrdiff_t ColourIndex::LastAtOrBefore(Offset position) const {
    const std::size_t count = sequences_.size();
    if (count == 0 || position < sequences_[0].begin)
        return -1;
    // Layout walks forward through a row: the answer is mostly the last one or the one after.
    if (cached_ < count && sequences_[cached_].begin <= position) {
        if (cached_ + 1 == count || position < sequences_[cached_ + 1].begin)
            return static_cast<std::ptrdiff_t>(cached_);
        if (cached_ + 2 == count || position < sequences_[cached_ + 2].begin)
            return static_cast<std::ptrdiff_t>(++cached_);
    }
    std::size_t low = 0;
    std::size_t span = count;
    while (span > 0) {
        const std::size_t half = span / 2;
        if (sequences_[low + half].begin <= position) {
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
    const Sequence& sequence = sequences_[static_cast<std::size_t>(last)];
    const Offset end = sequence.begin + sequence.length;
    return position < end ? end : position;
}

ansi::Attributes ColourIndex::AttributesAt(Offset position) const {
    const std::size_t next = static_cast<std::size_t>(LastAtOrBefore(position) + 1);
    return next < sequences_.size() ? table_[sequences_[next].before] : parser_.Current();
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
    return shown;
}

namespace {

// The shown bytes of a search, from the next character start to try on, with where each stretch
// of them stands in the store. A stretch is as long as the bytes run on in the store; between two
// stretches lies a hidden sequence.
class ShownWindow {
public:
    using Offset = ByteStore::Offset;
    struct Stretch {
        std::size_t shown;  // its first byte in the window
        Offset stored;      // where that byte is stored
    };

    void Add(const char* data, std::size_t size, Offset stored) {
        if (stretches_.empty() || StoredEnd() != stored)
            stretches_.push_back({bytes_.size(), stored});
        bytes_.append(data, size);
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
        const std::size_t stretch = StretchOf(index);
        *closed = stretch + 1 < stretches_.size();
        return *closed ? stretches_[stretch + 1].shown : bytes_.size();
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
};

}  // namespace

SearchProgress FindShownMatches(
    const ByteStore::StoredBytes& bytes, ByteStore::Offset from, const QByteArray& pattern,
    const std::function<void(ByteStore::Offset, ByteStore::Offset)>& found,
    const std::atomic<bool>* cancel, encoding::Encoding chosen) {
    using Offset = ByteStore::Offset;
    SearchProgress progress;
    progress.resumeAt = std::min(from, bytes.Size());
    if (pattern.isEmpty() || from >= bytes.Size())
        return progress;
    const auto* wanted = reinterpret_cast<const unsigned char*>(pattern.constData());
    const std::size_t length = static_cast<std::size_t>(pattern.size());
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

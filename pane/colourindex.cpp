#include "pane/colourindex.h"

#include <algorithm>
#include <cstring>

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

}  // namespace pane

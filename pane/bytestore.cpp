#include "pane/bytestore.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/residentmemory.h"
#include "text/encoding.h"
#include "text/shownbytes.h"

namespace pane {
namespace {

// The widths of the four kinds of unit.
constexpr std::uint8_t kPrintableCells = gb18030::CellsOf('A', {1, true});
constexpr std::uint8_t kControlCells = gb18030::CellsOf('\x01', {1, true});
constexpr std::uint8_t kMultiCells = gb18030::CellsOf(0xD6, {2, true});
constexpr std::uint8_t kInvalidCells = gb18030::CellsOf(0x80, {1, false});
constexpr std::uint8_t kC1Cells = latin1::CellsOf(0x80, {1, true});

constexpr int kGb18030 = static_cast<int>(encoding::Encoding::Gb18030);
constexpr int kUtf8 = static_cast<int>(encoding::Encoding::Utf8);
constexpr int kLatin1 = static_cast<int>(encoding::Encoding::Latin1);

// How many of the bytes, from the first, are printable ASCII: the scan's way through the bulk of
// device text, sixteen bytes at a time where it can.
std::size_t PrintableRun(const unsigned char* bytes, std::size_t length) {
    std::size_t at = 0;
#if defined(__SSE2__)
    // As signed bytes, the printable ones are those above 1F and below 7F: 80-FF are negative.
    const __m128i below = _mm_set1_epi8(0x1F);
    const __m128i above = _mm_set1_epi8(0x7F);
    for (; at + 16 <= length; at += 16) {
        const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        const __m128i printable =
            _mm_and_si128(_mm_cmpgt_epi8(sixteen, below), _mm_cmplt_epi8(sixteen, above));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(printable));
        if (mask != 0xFFFF)
            return at + std::countr_one(mask);
    }
#endif
    while (at < length && gb18030::IsPrintableAscii(bytes[at]))
        ++at;
    return at;
}

// The bits set in a mask of sixteen, without a call (the build's target has no instruction for it).
constexpr unsigned BitsOf16(unsigned mask) {
    mask = mask - ((mask >> 1) & 0x5555);
    mask = (mask & 0x3333) + ((mask >> 2) & 0x3333);
    mask = (mask + (mask >> 4)) & 0x0F0F;
    return (mask + (mask >> 8)) & 0x1F;
}
static_assert(BitsOf16(0) == 0 && BitsOf16(0xFFFF) == 16 && BitsOf16(0x8421) == 4);

// How many of the bytes, from the first, are 80-FF, and how many of those are 80-9F (the C1
// controls of Latin-1, two cells each).
struct HighRun {
    std::size_t length;
    std::size_t c1;
};
HighRun HighRunOf(const unsigned char* bytes, std::size_t length) {
    HighRun run{0, 0};
#if defined(__SSE2__)
    const __m128i a0 = _mm_set1_epi8(static_cast<char>(0xA0));
    for (; run.length + 16 <= length; run.length += 16) {
        const __m128i sixteen =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + run.length));
        const auto high = static_cast<unsigned>(_mm_movemask_epi8(sixteen));
        // Signed, 80-9F are the bytes below A0.
        const auto c1 = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(sixteen, a0)));
        if (high != 0xFFFF) {
            const int taken = std::countr_one(high);
            run.c1 += BitsOf16(c1 & ((1u << taken) - 1));
            run.length += taken;
            return run;
        }
        run.c1 += BitsOf16(c1);
    }
#endif
    for (; run.length < length && bytes[run.length] >= 0x80; ++run.length)
        run.c1 += bytes[run.length] <= 0x9F ? 1 : 0;
    return run;
}

}  // namespace

// The high bits of the position choose the chunk and the low bits the byte in it: with a shift of
// 3, position 10 is byte 2 of chunk 1.
unsigned char ByteStore::StoredBytes::At(Offset position) const {
    const int shift = table_->chunkShift;
    return static_cast<unsigned char>(
        table_->chunks[position >> shift][position & ((Offset(1) << shift) - 1)]);
}

void ByteStore::StoredBytes::ForEachPiece(
    Offset begin, Offset end, const std::function<void(const char*, std::size_t)>& sink) const {
    // The size was fixed when the snapshot was taken, so bytes appended since stay out of reach
    // even where they fill the same chunk.
    end = std::min(end, size_);
    if (begin >= end)
        return;
    const int shift = table_->chunkShift;
    const Offset chunkSize = Offset(1) << shift;
    while (begin < end) {
        const Offset inChunk = begin & (chunkSize - 1);
        // A piece ends where its chunk does: with chunks of 8 bytes, the range [5, 20) reaches the
        // sink as 3, 8 and 4 bytes.
        const Offset take = std::min(end - begin, chunkSize - inChunk);
        sink(table_->chunks[begin >> shift].get() + inChunk, take);
        begin += take;
    }
}

// A chunk given up on a full disk holds no text: the text side (a save, a copy) leaves it out
// rather than give filler bytes that never came. A piece never runs over the end of its chunk.
static bool InDroppedChunk(const char* data, const char* dropped, ByteStore::Offset chunkSize) {
    return dropped && data >= dropped && data < dropped + chunkSize;
}

void ByteStore::StoredBytes::ForEachTextPiece(
    Offset begin, Offset end, const std::function<void(const char*, std::size_t)>& sink) const {
    const char* dropped = table_ ? table_->dropped : nullptr;
    const Offset chunkSize = table_ ? Offset(1) << table_->chunkShift : 0;
    ForEachPiece(begin, end, [&](const char* data, std::size_t length) {
        if (!InDroppedChunk(data, dropped, chunkSize))
            shown::ForEachRun(data, length, sink);
    });
}

namespace {

// The bytes [begin, end) of a store or of a snapshot of it, copied piece by piece.
template <typename Bytes>
QByteArray CopySlice(const Bytes& source, ByteStore::Offset begin, ByteStore::Offset end,
                     ByteStore::Offset size) {
    end = std::min(end, size);
    if (begin >= end)
        return QByteArray();
    // Left uninitialized because the pieces below add up to exactly end - begin bytes and
    // overwrite it whole.
    QByteArray bytes(static_cast<qsizetype>(end - begin), Qt::Uninitialized);
    char* out = bytes.data();
    source.ForEachPiece(begin, end, [&out](const char* piece, std::size_t length) {
        std::memcpy(out, piece, length);
        out += length;
    });
    return bytes;
}

}  // namespace

QByteArray ByteStore::StoredBytes::Slice(Offset begin, Offset end) const {
    return CopySlice(*this, begin, end, size_);
}

// The chunk size is rounded up to a power of two so that shifts and masks can replace division:
// 100 becomes 128, with shift 7 and mask 127. The spacing is at least 1.
ByteStore::ByteStore(Offset anchorSpacing, Offset chunkSize)
    : anchorSpacing_(std::max<Offset>(anchorSpacing, 1)),
      chunkShift_(std::countr_zero(std::bit_ceil(std::max<Offset>(chunkSize, 1)))),
      chunkMask_((Offset(1) << chunkShift_) - 1),
      table_(std::make_shared<ChunkTable>()) {
    table_->chunkShift = chunkShift_;
    published_.store(table_, std::memory_order_release);
    lines_.push_back(0);
}

ByteStore::~ByteStore() {
    history::Release(chunksHeld_ << chunkShift_);
}

std::size_t ByteStore::IndexMemoryBytes() const {
    std::size_t bytes = lines_.MemoryBytes() + zeroRuns_.MemoryBytes();
    for (const Scanner& scanner : scanners_)
        bytes += scanner.anchors.MemoryBytes() + scanner.anchorHidden.MemoryBytes();
    return bytes;
}

// The returned object holds the table, so its chunks outlive a later Clear. The acquiring loads
// pair with the releasing stores in CopyIn, Append and Clear.
ByteStore::StoredBytes ByteStore::Snapshot() const {
    std::shared_ptr<const ChunkTable> table = published_.load(std::memory_order_acquire);
    // The size is read after the table: every byte below it lies in the table's chunks.
    const Offset size = table->size.load(std::memory_order_acquire);
    return StoredBytes(std::move(table), size);
}

// Copies bytes in at the end. A new chunk goes into a new table, published before any byte is
// counted in it; the table's size is published after the bytes are written.
void ByteStore::CopyIn(const char* data, Offset length) {
    const Offset chunkSize = chunkMask_ + 1;
    while (length > 0) {
        const Offset inChunk = size_ & chunkMask_;
        if (inChunk == 0 && (size_ >> chunkShift_) == chunks_.size()) {
            auto table = std::make_shared<ChunkTable>();
            table->chunkShift = chunkShift_;
            table->chunks = table_->chunks;
            table->dropped = table_->dropped;
            // The first chunk's pages are made as it fills, so that a pane that takes little holds
            // little; after it, a chunk's pages are made at once.
            table->chunks.push_back(chunks_.empty() ? std::shared_ptr<char[]>(new char[chunkSize])
                                                    : platform::ResidentBytes(chunkSize));
            table->size.store(size_, std::memory_order_relaxed);
            chunks_.push_back(table->chunks.back().get());
            ++chunksHeld_;
            history::Hold(chunkSize);
            MoveOut(*table);
            table_ = table;
            published_.store(std::move(table), std::memory_order_release);
        }
        const Offset take = std::min(length, chunkSize - inChunk);
        std::memcpy(chunks_[size_ >> chunkShift_] + inChunk, data, take);
        size_ += take;
        data += take;
        length -= take;
    }
}

// While the history budget is passed, the chunks before the one just added that are laid out whole
// go to disk, the oldest first, in the table about to be published; the tables before it keep
// theirs in memory for the snapshots that hold them. A chunk that the disk does not take is given
// up: the newest history stays, in memory, within the budget.
void ByteStore::MoveOut(ChunkTable& table) {
    const Offset chunkSize = chunkMask_ + 1;
    const Offset last = table.chunks.size() - 1;
    // Every encoding's scan has passed the chunks that go: the scans read on from where they are.
    Offset scanned = size_;
    for (const Scanner& scanner : scanners_)
        scanned = std::min(scanned, scanner.at);
    while (history::OverBudget() && chunksOut_ < last &&
           ((chunksOut_ + 1) << chunkShift_) <= scanned) {
        if (std::shared_ptr<const char> onDisk = place_.Put(chunks_[chunksOut_], chunkSize)) {
            char* mapped = const_cast<char*>(onDisk.get());
            table.chunks[chunksOut_] = std::shared_ptr<char[]>(std::move(onDisk), mapped);
            onDisk_ += chunkSize;
        } else {
            if (!droppedChunk_) {
                droppedChunk_.reset(new char[chunkSize]);
                std::memset(droppedChunk_.get(), kDroppedByte, chunkSize);
            }
            table.chunks[chunksOut_] = droppedChunk_;
            table.dropped = droppedChunk_.get();
            dropped_ += chunkSize;
            ++filling_;  // its bytes read otherwise now
        }
        chunks_[chunksOut_] = table.chunks[chunksOut_].get();
        ++chunksOut_;
        --chunksHeld_;
        history::Release(chunkSize);
    }
}

ByteStore::AppendResult ByteStore::Append(QByteArrayView bytes, std::vector<Offset>* places) {
    const Offset begin = size_;
    const auto length = static_cast<Offset>(bytes.size());
    std::int64_t afterLastLineFeed = -1;
    if (length > 0) {
        if (const auto* feed = static_cast<const char*>(::memrchr(bytes.data(), '\n', length)))
            afterLastLineFeed = static_cast<std::int64_t>(begin + Offset(feed - bytes.data()) + 1);
        // Before the copy, so that the scan reads the copied bytes while they are still cached.
        NoteHidden(bytes, begin);
        CopyIn(bytes.data(), length);
    }
    if (places)
        for (Offset& place : *places)
            place = begin + std::min(place, length);
    table_->size.store(size_, std::memory_order_release);
    Scan();
    return {begin, size_, afterLastLineFeed};
}

// Keeps where the batch's hidden bytes lie, a run at a time, for the text's positions.
void ByteStore::NoteHidden(QByteArrayView bytes, Offset at) {
    const char* data = bytes.data();
    auto left = static_cast<std::size_t>(bytes.size());
    while (const char* hidden = shown::FirstHidden(data, left)) {
        const char* end = hidden + 1;
        const char* stop = data + left;
        while (end < stop && shown::IsHidden(static_cast<unsigned char>(*end)))
            ++end;
        const Offset start = at + Offset(hidden - bytes.data());
        const Offset length = Offset(end - hidden);
        // A run that goes on from the last batch's is the same run.
        if (zeroRuns_.empty() ||
            zeroRuns_.back().start + (hiddenBytes_ - zeroRuns_.back().before) != start)
            zeroRuns_.push_back({start, hiddenBytes_});
        hiddenBytes_ += length;
        left -= std::size_t(end - data);
        data = end;
    }
}

// The run at the index, which must be one of the list's.
ByteStore::ZeroRun ByteStore::ZeroRunAt(std::size_t index) const {
    const HiddenRun& run = zeroRuns_[index];
    const Offset after = index + 1 < zeroRuns_.size() ? zeroRuns_[index + 1].before : hiddenBytes_;
    return {run.start, run.start + (after - run.before), run.before};
}

ByteStore::Offset ByteStore::TextPosition(Offset position) const {
    position = std::min(position, size_);
    const std::size_t after =
        zeroRuns_.PartitionPoint([position](const HiddenRun& run) { return run.start < position; });
    if (after == 0)
        return position;
    const ZeroRun run = ZeroRunAt(after - 1);
    return position - run.before - (std::min(run.end, position) - run.start);
}

ByteStore::Offset ByteStore::StorePosition(Offset textPosition) const {
    // The last run that stands after fewer text bytes than asked: the position is past it.
    const std::size_t after = zeroRuns_.PartitionPoint(
        [textPosition](const HiddenRun& run) { return run.start - run.before < textPosition; });
    const Offset hiddenBefore = after == 0                 ? 0
                                : after < zeroRuns_.size() ? zeroRuns_[after].before
                                                           : hiddenBytes_;
    return std::min(textPosition + hiddenBefore, size_);
}

void ByteStore::Clear() {
    // Handing hundreds of megabytes back to the system takes longer than a frame; a large pane
    // is let go of on a thread of its own (a reader's snapshot may hold it longer still).
    auto table = std::make_shared<ChunkTable>();
    table->chunkShift = chunkShift_;
    published_.store(table, std::memory_order_release);
    std::swap(table, table_);
    auto lines = std::move(lines_);
    auto zeroRuns = std::move(zeroRuns_);
    // The budget counts what the store holds, from now on.
    lines.LetGoOfBudget();
    zeroRuns.LetGoOfBudget();
    lines_.clear();
    lines_.push_back(0);
    if (chunks_.size() > 8)
        std::thread([table = std::move(table), lines = std::move(lines),
                     zeroRuns = std::move(zeroRuns)] {
        }).detach();
    table.reset();
    std::vector<char*>().swap(chunks_);
    for (Scanner& scanner : scanners_)
        scanner = Scanner();
    zeroRuns_.clear();
    hiddenBytes_ = 0;
    countedTo_ = 0;
    nextAnchor_ = kNoRow;
    stretchesCounted_ = 0;
    std::vector<EndedLine>().swap(endedLines_);
    endedLinesCounted_ = 0;
    history::Release(chunksHeld_ << chunkShift_);
    place_.Reset();
    droppedChunk_.reset();
    chunksOut_ = chunksHeld_ = onDisk_ = dropped_ = 0;
    size_ = 0;
    ++filling_;
}

void ByteStore::ForEachPiece(Offset begin, Offset end,
                             const std::function<void(const char*, std::size_t)>& sink) const {
    end = std::min(end, size_);
    while (begin < end) {
        const Offset inChunk = begin & chunkMask_;
        const Offset take = std::min(end - begin, chunkMask_ + 1 - inChunk);
        sink(chunks_[begin >> chunkShift_] + inChunk, take);
        begin += take;
    }
}

QByteArray ByteStore::Slice(Offset begin, Offset end) const {
    return CopySlice(*this, begin, end, size_);
}

void ByteStore::ForEachTextPiece(Offset begin, Offset end,
                                 const std::function<void(const char*, std::size_t)>& sink) const {
    const char* dropped = droppedChunk_.get();
    ForEachPiece(begin, end, [&](const char* data, std::size_t length) {
        if (!InDroppedChunk(data, dropped, chunkMask_ + 1))
            shown::ForEachRun(data, length, sink);
    });
}

QByteArray ByteStore::TextSlice(Offset begin, Offset end) const {
    QByteArray text;
    ForEachTextPiece(begin, end, [&text](const char* data, std::size_t length) {
        text.append(data, static_cast<qsizetype>(length));
    });
    return text;
}

ByteStore::Offset ByteStore::TextFrom(Offset position) const {
    if (position >= size_)
        return size_;
    return RunAt(position).end;
}

// The run of hidden bytes that holds the position; an empty one when its byte is text.
ByteStore::ZeroRun ByteStore::RunAt(Offset position) const {
    const std::size_t after = zeroRuns_.PartitionPoint(
        [position](const HiddenRun& run) { return run.start <= position; });
    if (after > 0)
        if (const ZeroRun run = ZeroRunAt(after - 1); position < run.end)
            return run;
    return {position, position, 0};
}

// Where the first run of hidden bytes at or after the scanner's place starts (the store's size
// when none): the bytes before it are all text. The scanners only go forward, each with its own
// place in the list.
ByteStore::Offset ByteStore::NextHidden(Scanner& scanner) const {
    for (; scanner.run < zeroRuns_.size(); ++scanner.run) {
        // A run that starts after the place is the next one; one that starts at or before it is
        // while it holds it.
        const Offset start = zeroRuns_[scanner.run].start;
        if (start > scanner.at || ZeroRunAt(scanner.run).end > scanner.at)
            return start;
    }
    return size_;
}

// The unit at the position in an encoding; false when the bytes that decide it have not arrived
// yet. Layout asks for units one by one, so the widths are constants here where they can be. A run
// of hidden bytes is a unit of no cells, from the position to the run's end (nothing stands inside
// a run but a caret, and a line starts only at a run's start); a character's bytes are read past
// hidden ones, which then belong to it, so that the text is laid out as if they had never come.
bool ByteStore::Classify(int index, Offset position, Unit* unit) const {
    const unsigned char lead = At(position);
    if (shown::IsHidden(lead)) {
        // The rest of its run, so that a flood of them is walked at once.
        const Offset length = std::min<Offset>(UINT32_MAX, RunAt(position).end - position);
        *unit = Unit{std::uint32_t(length), 0, UnitKind::Hidden};
        return true;
    }
    if (lead < 0x80) {
        *unit = gb18030::IsPrintableAscii(lead) ? Unit{1, kPrintableCells, UnitKind::Ascii}
                                                : Unit{1, kControlCells, UnitKind::Control};
        return true;
    }
    if (index != kGb18030 && index != kUtf8) {
        // Latin-1: every byte a character, 80-9F the C1 controls.
        *unit = lead <= 0x9F ? Unit{1, kC1Cells, UnitKind::Control} : Unit{1, 1, UnitKind::Multi};
        return true;
    }
    // The character's bytes, and after each the store's bytes it spans up to there.
    unsigned char bytes[4];
    Offset spans[4];
    std::size_t available = 0;
    const Offset most = std::min<Offset>(kMaxUnitBytes, size_ - position);
    for (Offset at = 0; at < most && available < 4; ++at) {
        const unsigned char byte = At(position + at);
        if (shown::IsHidden(byte))
            continue;
        bytes[available] = byte;
        spans[available++] = at + 1;
    }
    CharacterShape shape =
        index == kGb18030 ? gb18030::ShapeOf(bytes, available) : utf8::ShapeOf(bytes, available);
    if (shape.length == 0) {
        if (most == size_ - position)
            return false;
        // More hidden bytes inside one character than a unit spans: the lead starts none.
        shape = {1, false};
    }
    if (!shape.valid) {
        *unit = Unit{1, kInvalidCells, UnitKind::Invalid};
        return true;
    }
    const auto length = std::uint32_t(spans[shape.length - 1]);
    if (index == kGb18030) {
        *unit = Unit{length, kMultiCells, UnitKind::Multi};
        return true;
    }
    const char32_t code = utf8::CodePointOf(bytes, shape);
    const auto cells = static_cast<std::uint8_t>(utf8::CellsOfCodePoint(code));
    *unit = Unit{length, cells, utf8::IsControl(code) ? UnitKind::Control : UnitKind::Multi};
    return true;
}

ByteStore::Unit ByteStore::UnitAt(Offset position) const {
    if (hidden_) {
        const Offset end = hidden_->HiddenEnd(position);
        // A stretch may run on into bytes that are not laid out yet: a unit ends where they start.
        const Offset stop = std::min(end, std::max(Complete(), position + 1));
        if (end > position)
            return {std::uint32_t(stop - position), 0, UnitKind::Hidden};
    }
    Unit unit{1, 1, UnitKind::Invalid};
    Classify(active_, position, &unit);
    return unit;
}

void ByteStore::StartLine(Offset start) {
    if (counted_) {
        endedLines_.push_back({start, {}});
        for (int i = 0; i < encoding::kCount; ++i)
            endedLines_.back().cells[i] = scanners_[i].lineCells;
    }
    for (Scanner& scanner : scanners_) {
        scanner.maxCells = std::max(scanner.maxCells, scanner.lineCells);
        scanner.lineCells = 0;
        scanner.blockStart = start;
        scanner.hiddenInBlock = 0;
        scanner.at = start;
    }
    lines_.push_back(start);
}

// The stretches are counted in store order, once for all encodings, with the anchors and line
// ends before each: an anchor keeps the hidden cells of its line before it, a line its shown
// width. Only up to where the source has decided; the scan has passed every decided stretch (an
// encoding waits only on bytes that may still belong to a character, which no sequence starts in).
void ByteStore::CountHiddenCells() {
    if (!counted_)
        return;
    const Offset decided = counted_->Decided();
    const std::size_t stretches = counted_->StretchCount();
    NoteNextAnchor();
    for (; stretchesCounted_ < stretches; ++stretchesCounted_) {
        const HiddenBytes::Stretch stretch = counted_->StretchAt(stretchesCounted_);
        if (stretch.begin >= decided)
            break;
        if (nextAnchor_ <= stretch.begin || (endedLinesCounted_ < endedLines_.size() &&
                                             endedLines_[endedLinesCounted_].next <= stretch.begin))
            CountEventsTo(stretch.begin);
        CountStretch(stretch);
    }
    CountEventsTo(decided);
    countedTo_ = std::max(countedTo_, decided);
    if (endedLinesCounted_ == endedLines_.size()) {
        endedLines_.clear();
        endedLinesCounted_ = 0;
    }
}

// Counts the anchors at or before the limit and the line ends up to it.
void ByteStore::CountEventsTo(Offset limit) {
    for (;;) {
        const bool lineDue = endedLinesCounted_ < endedLines_.size();
        const Offset nextLine = lineDue ? endedLines_[endedLinesCounted_].next : kNoRow;
        if (nextAnchor_ < std::min(limit + 1, nextLine))
            for (int i = 0; i < encoding::kCount; ++i)
                CountAnchorsBefore(i, std::min(limit + 1, nextLine));
        if (!lineDue || nextLine > limit)
            return;
        for (int i = 0; i < encoding::kCount; ++i) {
            HiddenCount& count = scanners_[i].count;
            const Offset cells = endedLines_[endedLinesCounted_].cells[i];
            count.maxShown = std::max(count.maxShown, cells - std::min(cells, count.line));
            count.line = 0;
        }
        ++endedLinesCounted_;
    }
}

// The anchors of an encoding before the bound, not counted yet, keep its line's count.
void ByteStore::CountAnchorsBefore(int index, Offset bound) {
    Scanner& scanner = scanners_[index];
    while (scanner.anchorHidden.size() < scanner.anchors.size() &&
           scanner.anchors[scanner.anchorHidden.size()].offset < bound)
        scanner.anchorHidden.push_back(scanner.count.line);
    NoteNextAnchor();
}

// The first anchor of any encoding not counted yet, so that the count passes the stretches and
// lines before it without asking each encoding.
void ByteStore::NoteNextAnchor() {
    nextAnchor_ = kNoRow;
    for (const Scanner& scanner : scanners_)
        if (scanner.anchorHidden.size() < scanner.anchors.size())
            nextAnchor_ =
                std::min(nextAnchor_, scanner.anchors[scanner.anchorHidden.size()].offset);
}

// Adds a stretch's cells to each encoding's line; an anchor inside it keeps the cells before it.
void ByteStore::CountStretch(const HiddenBytes::Stretch& stretch) {
    const Offset begin = std::max(stretch.begin, countedTo_);
    if (begin >= stretch.end)
        return;
    // A sequence is mostly ASCII, which has the same cells in every encoding. One that is no
    // string (ESC ], P, X, ^ or _) holds only bytes 20-7E after its ESC (text/ansi.h): those take
    // a cell each, the ESC two.
    auto isString = [](unsigned char introducer) {
        return introducer == ']' || introducer == 'P' || introducer == 'X' || introducer == '^' ||
               introducer == '_';
    };
    const Offset ascii = begin == stretch.begin && stretch.end - begin >= 2 && At(begin) == 0x1B &&
                                 !isString(At(begin + 1))
                             ? stretch.end - begin + 1
                             : AsciiCells(begin, stretch.end);
    if (nextAnchor_ >= stretch.end && ascii != kNoRow) {
        for (Scanner& scanner : scanners_)
            scanner.count.line += ascii;
        countedTo_ = stretch.end;
        return;
    }
    for (int i = 0; i < encoding::kCount; ++i) {
        Scanner& scanner = scanners_[i];
        Offset from = begin;
        while (scanner.anchorHidden.size() < scanner.anchors.size() &&
               scanner.anchors[scanner.anchorHidden.size()].offset < stretch.end) {
            const Offset at = scanner.anchors[scanner.anchorHidden.size()].offset;
            scanner.count.line += CellsBetween(i, from, at);
            scanner.anchorHidden.push_back(scanner.count.line);
            from = at;
        }
        scanner.count.line +=
            from == begin && ascii != kNoRow ? ascii : CellsBetween(i, from, stretch.end);
    }
    NoteNextAnchor();
    countedTo_ = stretch.end;
}

// The cells of [begin, end) when it is all ASCII (a byte 0 takes none); kNoRow when it is not.
ByteStore::Offset ByteStore::AsciiCells(Offset begin, Offset end) const {
    static_assert(kPrintableCells == 1 && kControlCells == 2 && shown::IsHidden(0));
    Offset cells = 0;
    unsigned high = 0;
    while (begin < end) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(chunks_[begin >> chunkShift_]) +
                            (begin & chunkMask_);
        const Offset take = std::min(end - begin, chunkMask_ + 1 - (begin & chunkMask_));
        for (Offset i = 0; i < take; ++i) {
            const unsigned byte = bytes[i];
            high |= byte;
            cells += (byte != 0) + (byte != 0 && (byte < 0x20 || byte == 0x7F));
        }
        begin += take;
    }
    return high & 0x80 ? kNoRow : cells;
}

// The cells the scan gave the units of [begin, end): a stretch starts and ends at unit starts
// (with an ESC, a control byte, which no character holds, and before one).
ByteStore::Offset ByteStore::CellsBetween(int index, Offset begin, Offset end) const {
    Offset cells = 0;
    for (Offset at = begin; at < end;) {
        Unit unit{1, kInvalidCells, UnitKind::Invalid};
        Classify(index, at, &unit);
        cells += unit.cells;
        at += unit.length;
    }
    return cells;
}

ByteStore::Offset ByteStore::AnchorColumn(std::size_t anchor) const {
    const Scanner& scanner = scanners_[active_];
    const Offset column = scanner.anchors[anchor].column;
    if (!CountsHidden())
        return column;
    const Offset hidden = anchor < scanner.anchorHidden.size()
                              ? scanner.anchorHidden[anchor]
                              : scanner.count.line + UndecidedCells(scanner.anchors[anchor].offset);
    return column - std::min(column, hidden);
}

// The bytes that may still be a sequence are hidden as one: the cells of those before the
// position, which the count has not reached.
ByteStore::Offset ByteStore::UndecidedCells(Offset position) const {
    if (endedLinesCounted_ < endedLines_.size() || countedTo_ >= position)
        return 0;
    return CellsBetween(active_, countedTo_, position);
}

// Anchors are spaced by the bytes the text holds, and stand on its units, so that rows break where
// they would without the hidden bytes (which cost layout time, but show nowhere).
void ByteStore::MarkAnchor(Scanner& scanner, Offset position) const {
    if (position - scanner.blockStart - scanner.hiddenInBlock >= anchorSpacing_) {
        scanner.anchors.push_back({position, scanner.lineCells});
        scanner.blockStart = position;
        scanner.hiddenInBlock = 0;
    }
}

// One unit of one encoding's scan, where the encodings' unit starts part; false when it waits
// for bytes.
bool ByteStore::StepOne(int index) {
    Scanner& scanner = scanners_[index];
    Unit unit;
    if (shown::IsHidden(At(scanner.at))) {
        // The rest of the run, found from where the scanner is in the list rather than searched.
        NextHidden(scanner);
        const Offset length = ZeroRunAt(scanner.run).end - scanner.at;
        scanner.hiddenInBlock += length;
        scanner.at += length;
        return true;
    }
    if (!Classify(index, scanner.at, &unit)) {
        scanner.waiting = true;
        return false;
    }
    if (unit.kind == UnitKind::Hidden) {
        scanner.hiddenInBlock += unit.length;
    } else {
        MarkAnchor(scanner, scanner.at);
        // A character's bytes may have hidden ones between them.
        for (Offset at = scanner.at + 1; at < scanner.at + unit.length; ++at)
            scanner.hiddenInBlock += shown::IsHidden(At(at)) ? 1 : 0;
    }
    scanner.lineCells += unit.cells;
    scanner.at += unit.length;
    return true;
}

namespace {

// The length and cells of a unit that starts with a byte 80-FF, from at least four bytes: the
// scan's quick way through text beyond ASCII, the same answer as Classify's.
struct QuickUnit {
    int length;
    int cells;
};

template <int kIndex>
QuickUnit QuickUnitAt(const unsigned char* bytes) {
    if constexpr (kIndex == kGb18030) {
        const CharacterShape shape = gb18030::ShapeOf(bytes, 4);
        return shape.valid ? QuickUnit{shape.length, kMultiCells} : QuickUnit{1, kInvalidCells};
    } else if constexpr (kIndex == kUtf8) {
        const CharacterShape shape = utf8::ShapeOf(bytes, 4);
        if (!shape.valid)
            return {1, kInvalidCells};
        const char32_t code = utf8::CodePointOf(bytes, shape);
        // The CJK ideographs, the bulk of text beyond ASCII in device logs, are wide; below the
        // first wide character only the C1 controls take two cells.
        if (code >= 0x4E00 && code <= 0x9FFF)
            return {shape.length, 2};
        static_assert(widechars::kWide[0].first == 0x1100);
        if (code < 0x1100)
            return {shape.length, code <= 0x9F ? kControlCells : 1};
        return {shape.length, utf8::CellsOfCodePoint(code)};
    } else {
        return {1, bytes[0] <= 0x9F ? kC1Cells : 1};
    }
}

}  // namespace

// One encoding's scan through bytes beyond ASCII, up to its next unit that is ASCII (which may be
// the trail of a GB18030 character); false when it could not take a unit.
template <int kIndex>
bool ByteStore::PassBeyondAsciiAs() {
    Scanner& scanner = scanners_[kIndex];
    // A Latin-1 unit is one byte; the others are decided from four bytes at most.
    constexpr Offset kLookahead = kIndex == kLatin1 ? 1 : 4;
    bool moved = false;
    while (scanner.at < size_) {
        const char* chunk = chunks_[scanner.at >> chunkShift_];
        const Offset chunkBase = scanner.at & ~chunkMask_;
        // Where the bytes that decide a unit still lie in the chunk and were stored.
        const Offset quickEnd = std::min(size_, chunkBase + chunkMask_ + 1);
        const auto* bytes = reinterpret_cast<const unsigned char*>(chunk) - chunkBase;
        const Offset quickStarts = quickEnd >= kLookahead ? quickEnd - (kLookahead - 1) : 0;
        Offset at = scanner.at;
        Offset cells = scanner.lineCells;
        Offset anchorAt = scanner.blockStart + scanner.hiddenInBlock + anchorSpacing_;
        if constexpr (kIndex == kLatin1) {
            // A run of them short of the next anchor at once: each is a unit of one byte.
            const HighRun run = HighRunOf(bytes + at, quickEnd - at);
            if (at + run.length <= anchorAt) {
                at += run.length;
                cells += run.length + run.c1 * (kC1Cells - 1);
            }
        }
        // Where the next run of zeros starts: only a lead close before it can have one among
        // the bytes that decide its unit.
        const Offset hiddenAt = kLookahead > 1 ? NextHidden(scanner) : size_;
        while (at < quickStarts && bytes[at] >= 0x80) {
            const QuickUnit unit = QuickUnitAt<kIndex>(bytes + at);
            // A lead that starts no character here may start one whose bytes have hidden ones
            // between them (a valid character holds none): Classify reads past them.
            if (kLookahead > 1 && unit.length == 1 && at + kLookahead > hiddenAt &&
                (shown::IsHidden(bytes[at + 1]) || shown::IsHidden(bytes[at + 2]) ||
                 shown::IsHidden(bytes[at + 3])))
                break;
            if (at >= anchorAt) {
                scanner.anchors.push_back({at, cells});
                scanner.blockStart = at;
                scanner.hiddenInBlock = 0;
                anchorAt = at + anchorSpacing_;
            }
            cells += unit.cells;
            at += unit.length;
        }
        moved = moved || at != scanner.at;
        scanner.at = at;
        scanner.lineCells = cells;
        if (at >= size_ || At(at) < 0x80)
            return moved;
        // The last bytes of a chunk or of the store, unit by unit.
        if (!StepOne(kIndex))
            return moved;
        moved = true;
    }
    return moved;
}

// Extends the index over the bytes that arrived, for every encoding. Costs time in proportion to
// them alone. Where all encodings stand at one ASCII byte, it is the same unit to all of them, and
// a run of printable ASCII is taken at once; elsewhere the encoding furthest behind takes a unit.
// No unit holds a CR or a LF, so the encodings meet again at every line break at the latest.
void ByteStore::Scan() {
    for (Scanner& scanner : scanners_)
        scanner.waiting = false;
    static_assert(encoding::kCount == 3);
    for (;;) {
        const Offset at = scanners_[0].at;
        if (scanners_[1].at != at || scanners_[2].at != at) {
            // The encoding furthest behind that can go on takes a unit.
            int behind = -1;
            for (int i = 0; i < encoding::kCount; ++i) {
                const Scanner& scanner = scanners_[i];
                if (!scanner.waiting && scanner.at < size_ &&
                    (behind < 0 || scanner.at < scanners_[behind].at))
                    behind = i;
            }
            if (behind < 0)
                return;
            StepOne(behind);
            continue;
        }
        if (at >= size_)
            return;
        const unsigned char byte = At(at);
        if (byte >= 0x80) {
            // Each encoding on its own through the bytes beyond ASCII, to its next ASCII unit.
            const bool moved = PassBeyondAsciiAs<kGb18030>() | PassBeyondAsciiAs<kUtf8>() |
                               PassBeyondAsciiAs<kLatin1>();
            if (!moved)
                return;  // every encoding waits for the bytes that decide its unit
            continue;
        }
        if (shown::IsHidden(byte)) {
            // A run of hidden bytes is one unit of no cells to every encoding.
            NextHidden(scanners_[0]);
            const Offset length = ZeroRunAt(scanners_[0].run).end - at;
            for (Scanner& scanner : scanners_) {
                scanner.hiddenInBlock += length;
                scanner.at = at + length;
            }
            continue;
        }
        if (byte == '\n') {
            StartLine(at + 1);
            continue;
        }
        if (byte == '\r') {
            // CR LF is one line break, also with hidden bytes between the two.
            const Offset after =
                at + 1 < size_ && !shown::IsHidden(At(at + 1)) ? at + 1 : TextFrom(at + 1);
            if (after >= size_)
                return;  // a LF may still complete the pair
            StartLine(At(after) == '\n' ? after + 1 : at + 1);
            continue;
        }
        Offset blockEnd = size_;
        for (Scanner& scanner : scanners_) {
            MarkAnchor(scanner, at);
            blockEnd =
                std::min(blockEnd, scanner.blockStart + scanner.hiddenInBlock + anchorSpacing_);
        }
        // Printable ASCII and the controls but CR and LF, to a byte of another kind, within one
        // chunk and short of the next anchor: one cell each, or two.
        const auto* bytes =
            reinterpret_cast<const unsigned char*>(chunks_[at >> chunkShift_]) - (at & ~chunkMask_);
        const Offset end = std::min(blockEnd, (at | chunkMask_) + 1);
        Offset next = at;
        Offset cells = 0;
        while (next < end) {
            const unsigned char ascii = bytes[next];
            if (gb18030::IsPrintableAscii(ascii)) {
                const Offset run = PrintableRun(bytes + next, end - next);
                next += run;
                cells += run;
            } else if (ascii < 0x80 && !shown::IsHidden(ascii) && ascii != '\n' && ascii != '\r') {
                ++next;
                cells += kControlCells;
            } else {
                break;
            }
        }
        for (Scanner& scanner : scanners_) {
            scanner.lineCells += cells;
            scanner.at = next;
        }
    }
}

ByteStore::Offset ByteStore::LineOf(Offset position) const {
    return static_cast<Offset>(lines_.UpperBound(position)) - 1;
}

ByteStore::Offset ByteStore::LineContentEnd(Offset line) const {
    if (line + 1 >= lines_.size())
        return Complete();
    const Offset next = lines_[line + 1];
    if (At(next - 1) != '\n')
        return next - 1;
    // A LF, or the end of a CR LF with perhaps hidden bytes between the two.
    Offset before = next - 1;
    if (before > lines_[line])
        if (const ZeroRun run = RunAt(before - 1); run.end > run.start)
            before = std::max(run.start, lines_[line]);
    return before > lines_[line] && At(before - 1) == '\r' ? before - 1 : next - 1;
}

ByteStore::Offset ByteStore::MaxLineCells() const {
    const Scanner& scanner = scanners_[active_];
    if (CountsHidden()) {
        const Offset hidden = scanner.count.line + UndecidedCells(scanner.at);
        return std::max(scanner.count.maxShown,
                        scanner.lineCells - std::min(scanner.lineCells, hidden));
    }
    return std::max(scanner.maxCells, scanner.lineCells);
}

ByteStore::Offset ByteStore::BlockStart(Offset position) const {
    const Offset lineStart = lines_[LineOf(position)];
    const auto it = std::upper_bound(Anchors().begin(), Anchors().end(), position,
                                     [](Offset p, const Anchor& a) { return p < a.offset; });
    if (it != Anchors().begin() && std::prev(it)->offset > lineStart)
        return std::prev(it)->offset;
    return lineStart;
}

ByteStore::Offset ByteStore::BlockEnd(Offset blockStart, Offset lineEnd) const {
    const auto it = std::upper_bound(Anchors().begin(), Anchors().end(), blockStart,
                                     [](Offset p, const Anchor& a) { return p < a.offset; });
    return it != Anchors().end() && it->offset < lineEnd ? it->offset : lineEnd;
}

ByteStore::Row ByteStore::RowAt(Offset rowStart, int width) const {
    const Offset line = LineOf(rowStart);
    const Offset lineEnd = LineContentEnd(line);
    const Offset nextLine = line + 1 < lines_.size() ? lines_[line + 1] : kNoRow;
    if (width <= 0)
        return {rowStart, lineEnd, nextLine};
    const Offset blockEnd = BlockEnd(rowStart, lineEnd);
    Offset end = rowStart;
    Offset cells = 0;
    while (end < blockEnd) {
        const Unit unit = UnitAt(end);
        // A unit that does not fit goes to the next row; one that fits no row stands alone, but
        // for hidden bytes beside it, which take no cell.
        if (cells > 0 && unit.cells > 0 && cells + unit.cells > static_cast<Offset>(width))
            break;
        cells += unit.cells;
        // Only hidden bytes run on over an anchor; the block ends the row there all the same.
        end = std::min(end + unit.length, blockEnd);
    }
    if (end < blockEnd)
        return {rowStart, end, end};
    return {rowStart, end, blockEnd < lineEnd ? blockEnd : nextLine};
}

// The row starts of the block up to the position, laid out on from what the last layout of it
// still holds (a view at the top of a long line lays out no more than its rows). A block only
// grows (to the next anchor, or to its line's end), and a row start stays one while the units
// before it and the unit at it stay: those that began before the units decided then.
const std::vector<ByteStore::Offset>& ByteStore::RowsInBlock(Offset blockStart, int width,
                                                             Offset upTo) const {
    const Offset lineEnd = LineContentEnd(LineOf(blockStart));
    const Offset blockEnd = width > 0 ? BlockEnd(blockStart, lineEnd) : lineEnd;
    const HiddenBytes* hidden = hidden_;
    auto same = [&](const LaidBlock& laid) {
        return laid.blockStart == blockStart && laid.width == width && laid.encoding == active_ &&
               laid.hidden == hidden && laid.filling == filling_;
    };
    int index = laidLast_;
    if (!same(laid_[index]))
        for (int i = 0; i < kLaidBlocks; ++i)
            if (same(laid_[i]))
                index = i;
    if (!same(laid_[index])) {
        // The entry used least recently takes the block.
        index = (laidLast_ + 1) % kLaidBlocks;
        laid_[index] = LaidBlock{blockStart, width, active_, hidden, filling_, 0, {blockStart}};
    }
    laidLast_ = index;
    LaidBlock& laid = laid_[index];
    std::vector<Offset>& rows = laid.rows;
    while (rows.size() > 1 && rows.back() >= laid.decidedTo)
        rows.pop_back();
    for (Row row = RowAt(rows.back(), width); row.end < blockEnd && row.next <= upTo;
         row = RowAt(row.next, width))
        rows.push_back(row.next);
    laid.decidedTo = hidden ? std::min(Complete(), hidden->Decided()) : Complete();
    return rows;
}

ByteStore::Offset ByteStore::RowStartOf(Offset position, int width) const {
    position = std::min(position, Complete());
    const Offset line = LineOf(position);
    if (width <= 0)
        return lines_[line];
    position = std::min(position, LineContentEnd(line));
    if (width == 1)
        return UnitRowStartOf(position);
    const std::vector<Offset>& rows = RowsInBlock(BlockStart(position), width, position);
    return *std::prev(std::upper_bound(rows.begin(), rows.end(), position));
}

// One unit to a row, a row is a unit of cells with the hidden units after it (and, first in its
// block, those before it): the units are walked from the nearest row start known before the
// position, without laying out the block. Any width's row start is one of these, as is the block's
// start.
ByteStore::Offset ByteStore::UnitRowStartOf(Offset position) const {
    const Offset blockStart = BlockStart(position);
    Offset start = blockStart;
    for (const LaidBlock& laid : laid_) {
        if (laid.blockStart != blockStart || laid.encoding != active_ || laid.hidden != hidden_ ||
            laid.filling != filling_ || laid.rows.empty())
            continue;
        // Only row starts that later bytes cannot have moved.
        const Offset bound = std::min(position + 1, laid.decidedTo);
        const auto after = std::lower_bound(laid.rows.begin(), laid.rows.end(), bound);
        if (after != laid.rows.begin())
            start = std::max(start, *std::prev(after));
    }
    const Offset blockEnd = BlockEnd(blockStart, LineContentEnd(LineOf(blockStart)));
    bool holdsCells = false;  // the row from `start` holds its unit of cells
    for (Offset at = start; at < blockEnd && at <= position;) {
        const Unit unit = UnitAt(at);
        if (unit.cells > 0) {
            if (holdsCells)
                start = at;
            holdsCells = true;
        }
        at = std::min(at + unit.length, blockEnd);
    }
    return start;
}

ByteStore::Offset ByteStore::PreviousRowStart(Offset rowStart, int width) const {
    if (width <= 0) {
        const Offset line = LineOf(rowStart);
        return line == 0 ? kNoRow : lines_[line - 1];
    }
    const Offset blockStart = BlockStart(rowStart);
    if (rowStart > blockStart) {
        const std::vector<Offset>& rows = RowsInBlock(blockStart, width, rowStart);
        return *std::prev(std::lower_bound(rows.begin(), rows.end(), rowStart));
    }
    return rowStart == 0 ? kNoRow : RowStartOf(rowStart - 1, width);
}

ByteStore::Offset ByteStore::RowsBack(Offset rowStart, Offset count, int width) const {
    if (width <= 0) {
        const Offset line = LineOf(rowStart);
        return lines_[line - std::min(count, line)];
    }
    // Each block is laid out once for all the rows it gives.
    while (count > 0) {
        const Offset blockStart = BlockStart(rowStart);
        if (rowStart > blockStart) {
            const std::vector<Offset>& rows = RowsInBlock(blockStart, width, rowStart);
            const auto index = static_cast<Offset>(
                std::lower_bound(rows.begin(), rows.end(), rowStart) - rows.begin());
            if (index >= count)
                return rows[index - count];
            count -= index;
            rowStart = blockStart;
        }
        if (rowStart == 0)
            return 0;
        // The block before, laid out once: its last row is one back, the others more.
        Offset position = std::min(rowStart - 1, Complete());
        position = std::min(position, LineContentEnd(LineOf(position)));
        const std::vector<Offset>& rows = RowsInBlock(BlockStart(position), width, position);
        const auto last = static_cast<Offset>(
            std::prev(std::upper_bound(rows.begin(), rows.end(), position)) - rows.begin());
        if (last + 1 >= count)
            return rows[last + 1 - count];
        count -= last + 1;
        rowStart = rows.front();
    }
    return rowStart;
}

// Stops at the last row when fewer rows follow than asked for.
ByteStore::Offset ByteStore::RowsForward(Offset rowStart, Offset count, int width) const {
    for (; count > 0; --count) {
        const Offset next = RowAt(rowStart, width).next;
        if (next == kNoRow)
            break;
        rowStart = next;
    }
    return rowStart;
}

ByteStore::Offset ByteStore::OffsetAtColumn(Offset lineStart, Offset column,
                                            Offset* unitColumn) const {
    const Offset lineEnd = LineContentEnd(LineOf(lineStart));
    auto byOffset = [](const Anchor& a, Offset p) { return a.offset < p; };
    const auto first = std::lower_bound(Anchors().begin(), Anchors().end(), lineStart, byOffset);
    const auto last = std::lower_bound(first, Anchors().end(), lineEnd, byOffset);
    // The first anchor at or past the column: one at the column may have units of no cell just
    // before it, which stand before it.
    std::size_t low = static_cast<std::size_t>(first - Anchors().begin());
    std::size_t span = static_cast<std::size_t>(last - first);
    while (span > 0) {
        const std::size_t half = span / 2;
        if (AnchorColumn(low + half) < column) {
            low += half + 1;
            span -= half + 1;
        } else {
            span = half;
        }
    }
    Offset position = lineStart;
    Offset cells = 0;
    if (low != static_cast<std::size_t>(first - Anchors().begin())) {
        position = Anchors()[low - 1].offset;
        cells = AnchorColumn(low - 1);
    }
    while (position < lineEnd) {
        const Unit unit = UnitAt(position);
        // Units of no cell at the column (hidden bytes) stand before the unit there.
        if (cells + unit.cells > column || (unit.cells == 0 && cells == column))
            break;
        cells += unit.cells;
        position += unit.length;
    }
    *unitColumn = cells;
    return position;
}

ByteStore::Offset ByteStore::ColumnInRow(Offset rowStart, Offset position, int width) const {
    Offset from = rowStart;
    Offset cells = 0;
    // Only an unwrapped row, which is a whole line, runs past anchors; their columns count from
    // the line start.
    const auto it = std::upper_bound(Anchors().begin(), Anchors().end(), position,
                                     [](Offset p, const Anchor& a) { return p < a.offset; });
    if (width <= 0 && it != Anchors().begin() && std::prev(it)->offset > rowStart) {
        from = std::prev(it)->offset;
        cells = AnchorColumn(static_cast<std::size_t>(it - Anchors().begin()) - 1);
    }
    while (from < position) {
        const Unit unit = UnitAt(from);
        cells += unit.cells;
        from += unit.length;
    }
    return cells;
}

}  // namespace pane

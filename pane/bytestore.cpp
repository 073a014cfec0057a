#include "pane/bytestore.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <thread>

#include "text/gb18030.h"

namespace pane {
namespace {

// The widths of the four kinds of unit.
constexpr std::uint8_t kPrintableCells = gb18030::CellsOf('A', {1, true});
constexpr std::uint8_t kControlCells = gb18030::CellsOf('\x01', {1, true});
constexpr std::uint8_t kMultiCells = gb18030::CellsOf(0xD6, {2, true});
constexpr std::uint8_t kInvalidCells = gb18030::CellsOf(0x80, {1, false});

}  // namespace

unsigned char ByteStore::StoredBytes::At(Offset position) const {
    const int shift = table_->chunkShift;
    return static_cast<unsigned char>(
        table_->chunks[position >> shift][position & ((Offset(1) << shift) - 1)]);
}

void ByteStore::StoredBytes::ForEachPiece(
    Offset begin, Offset end, const std::function<void(const char*, std::size_t)>& sink) const {
    end = std::min(end, size_);
    if (begin >= end)
        return;
    const int shift = table_->chunkShift;
    const Offset chunkSize = Offset(1) << shift;
    while (begin < end) {
        const Offset inChunk = begin & (chunkSize - 1);
        const Offset take = std::min(end - begin, chunkSize - inChunk);
        sink(table_->chunks[begin >> shift].get() + inChunk, take);
        begin += take;
    }
}

namespace {

// The bytes [begin, end) of a store or of a snapshot of it, copied piece by piece.
template <typename Bytes>
QByteArray CopySlice(const Bytes& source, ByteStore::Offset begin, ByteStore::Offset end,
                     ByteStore::Offset size) {
    end = std::min(end, size);
    if (begin >= end)
        return QByteArray();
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

ByteStore::ByteStore(Offset anchorSpacing, Offset chunkSize)
    : anchorSpacing_(std::max<Offset>(anchorSpacing, 1)),
      chunkShift_(std::countr_zero(std::bit_ceil(std::max<Offset>(chunkSize, 1)))),
      chunkMask_((Offset(1) << chunkShift_) - 1),
      table_(std::make_shared<ChunkTable>()) {
    table_->chunkShift = chunkShift_;
    published_.store(table_, std::memory_order_release);
    lines_.SpillsToDisk();
    anchors_.SpillsToDisk();
    lines_.push_back(0);
}

ByteStore::~ByteStore() {
    history::Release(chunksHeld_ << chunkShift_);
}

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
            table->chunks.emplace_back(new char[chunkSize]);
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
    while (history::OverBudget() && chunksOut_ < last &&
           ((chunksOut_ + 1) << chunkShift_) <= scan_) {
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
            dropped_ += chunkSize;
        }
        chunks_[chunksOut_] = table.chunks[chunksOut_].get();
        ++chunksOut_;
        --chunksHeld_;
        history::Release(chunkSize);
    }
}

ByteStore::AppendResult ByteStore::Append(QByteArrayView bytes, std::vector<Offset>* places) {
    const Offset begin = size_;
    std::int64_t afterLastLineFeed = -1;
    const char* data = bytes.data();
    Offset left = static_cast<Offset>(bytes.size());
    std::size_t place = 0;
    while (left > 0) {
        const auto* zero = static_cast<const char*>(std::memchr(data, 0, left));
        const Offset run = zero ? static_cast<Offset>(zero - data) : left;
        // The places in this run, and one on the byte 0 after it, which goes to the next byte.
        const Offset runStart = static_cast<Offset>(data - bytes.data());
        for (; places && place < places->size() && (*places)[place] <= runStart + run; ++place)
            (*places)[place] = size_ + ((*places)[place] - runStart);
        if (const auto* feed = static_cast<const char*>(::memrchr(data, '\n', run)))
            afterLastLineFeed = static_cast<std::int64_t>(size_ + Offset(feed - data) + 1);
        CopyIn(data, run);
        const Offset skipped = zero ? 1 : 0;
        data += run + skipped;
        left -= run + skipped;
    }
    for (; places && place < places->size(); ++place)
        (*places)[place] = size_;
    table_->size.store(size_, std::memory_order_release);
    Scan();
    return {begin, size_, afterLastLineFeed};
}

void ByteStore::Clear() {
    // Handing hundreds of megabytes back to the system takes longer than a frame; a large pane
    // is let go of on a thread of its own (a reader's snapshot may hold it longer still).
    auto table = std::make_shared<ChunkTable>();
    table->chunkShift = chunkShift_;
    published_.store(table, std::memory_order_release);
    std::swap(table, table_);
    auto lines = std::move(lines_);
    lines.LetGoOfBudget();  // the budget counts what the store holds, from now on
    lines_.clear();
    lines_.push_back(0);
    if (chunks_.size() > 8)
        std::thread([table = std::move(table), lines = std::move(lines)] {}).detach();
    table.reset();
    std::vector<char*>().swap(chunks_);
    anchors_.clear();
    history::Release(chunksHeld_ << chunkShift_);
    place_.Reset();
    droppedChunk_.reset();
    chunksOut_ = chunksHeld_ = onDisk_ = dropped_ = 0;
    size_ = scan_ = blockStart_ = lineCells_ = maxCells_ = 0;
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

// The unit at the position; false when the bytes that decide it have not arrived yet. Layout asks
// for units one by one, so the widths are constants here.
bool ByteStore::Classify(Offset position, Unit* unit) const {
    const unsigned char lead = At(position);
    if (lead < 0x80) {
        *unit = gb18030::IsPrintableAscii(lead) ? Unit{1, kPrintableCells, UnitKind::Ascii}
                                                : Unit{1, kControlCells, UnitKind::Control};
        return true;
    }
    unsigned char bytes[4];
    const Offset available = std::min<Offset>(4, size_ - position);
    for (Offset i = 0; i < available; ++i)
        bytes[i] = At(position + i);
    const gb18030::CharacterShape shape = gb18030::ShapeOf(bytes, available);
    if (shape.length == 0)
        return false;
    *unit = shape.valid ? Unit{std::uint8_t(shape.length), kMultiCells, UnitKind::Multi}
                        : Unit{1, kInvalidCells, UnitKind::Invalid};
    return true;
}
ByteStore::Unit ByteStore::UnitAt(Offset position) const {
    Unit unit{1, 1, UnitKind::Invalid};
    Classify(position, &unit);
    return unit;
}

void ByteStore::StartLine(Offset start) {
    maxCells_ = std::max(maxCells_, lineCells_);
    lineCells_ = 0;
    lines_.push_back(start);
    blockStart_ = start;
}

// Extends the index over the bytes that arrived. Costs time in proportion to them alone.
void ByteStore::Scan() {
    while (scan_ < size_) {
        const unsigned char byte = At(scan_);
        if (byte == '\n') {
            StartLine(scan_ + 1);
            scan_ += 1;
            continue;
        }
        if (byte == '\r') {
            if (scan_ + 1 >= size_)
                return;  // a LF may still complete the pair
            const Offset length = At(scan_ + 1) == '\n' ? 2 : 1;
            StartLine(scan_ + length);
            scan_ += length;
            continue;
        }
        Unit unit;
        if (!Classify(scan_, &unit))
            return;
        if (scan_ - blockStart_ >= anchorSpacing_) {
            anchors_.push_back({scan_, lineCells_});
            blockStart_ = scan_;
        }
        if (unit.kind != UnitKind::Ascii) {
            lineCells_ += unit.cells;
            scan_ += unit.length;
            continue;
        }
        // A run of printable ASCII, within one chunk and short of the next anchor.
        // Each takes one cell.
        const char* chunk = chunks_[scan_ >> chunkShift_];
        const Offset chunkBase = scan_ & ~chunkMask_;
        const Offset end =
            std::min({size_, chunkBase + chunkMask_ + 1, blockStart_ + anchorSpacing_});
        Offset next = scan_ + 1;
        while (next < end &&
               gb18030::IsPrintableAscii(static_cast<unsigned char>(chunk[next - chunkBase])))
            ++next;
        lineCells_ += next - scan_;
        scan_ = next;
    }
}

ByteStore::Offset ByteStore::LineOf(Offset position) const {
    return static_cast<Offset>(lines_.UpperBound(position)) - 1;
}

ByteStore::Offset ByteStore::LineContentEnd(Offset line) const {
    if (line + 1 >= lines_.size())
        return scan_;
    const Offset next = lines_[line + 1];
    if (At(next - 1) == '\n' && next >= lines_[line] + 2 && At(next - 2) == '\r')
        return next - 2;
    return next - 1;
}

ByteStore::Offset ByteStore::MaxLineCells() const {
    return std::max(maxCells_, lineCells_);
}

ByteStore::Offset ByteStore::BlockStart(Offset position) const {
    const Offset lineStart = lines_[LineOf(position)];
    const auto it = std::upper_bound(anchors_.begin(), anchors_.end(), position,
                                     [](Offset p, const Anchor& a) { return p < a.offset; });
    if (it != anchors_.begin() && std::prev(it)->offset > lineStart)
        return std::prev(it)->offset;
    return lineStart;
}

ByteStore::Offset ByteStore::BlockEnd(Offset blockStart, Offset lineEnd) const {
    const auto it = std::upper_bound(anchors_.begin(), anchors_.end(), blockStart,
                                     [](Offset p, const Anchor& a) { return p < a.offset; });
    return it != anchors_.end() && it->offset < lineEnd ? it->offset : lineEnd;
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
        // A unit that does not fit goes to the next row; one that fits no row stands alone.
        if (end > rowStart && cells + unit.cells > static_cast<Offset>(width))
            break;
        cells += unit.cells;
        end += unit.length;
    }
    if (end < blockEnd)
        return {rowStart, end, end};
    return {rowStart, end, blockEnd < lineEnd ? blockEnd : nextLine};
}

std::vector<ByteStore::Offset> ByteStore::RowsInBlock(Offset blockStart, int width) const {
    const Offset lineEnd = LineContentEnd(LineOf(blockStart));
    const Offset blockEnd = width > 0 ? BlockEnd(blockStart, lineEnd) : lineEnd;
    std::vector<Offset> rows{blockStart};
    for (Row row = RowAt(blockStart, width); row.end < blockEnd; row = RowAt(row.next, width))
        rows.push_back(row.next);
    return rows;
}

ByteStore::Offset ByteStore::RowStartOf(Offset position, int width) const {
    position = std::min(position, scan_);
    const Offset line = LineOf(position);
    if (width <= 0)
        return lines_[line];
    position = std::min(position, LineContentEnd(line));
    const std::vector<Offset> rows = RowsInBlock(BlockStart(position), width);
    return *std::prev(std::upper_bound(rows.begin(), rows.end(), position));
}

ByteStore::Offset ByteStore::PreviousRowStart(Offset rowStart, int width) const {
    if (width <= 0) {
        const Offset line = LineOf(rowStart);
        return line == 0 ? kNoRow : lines_[line - 1];
    }
    const Offset blockStart = BlockStart(rowStart);
    if (rowStart > blockStart) {
        const std::vector<Offset> rows = RowsInBlock(blockStart, width);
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
            const std::vector<Offset> rows = RowsInBlock(blockStart, width);
            const auto index = static_cast<Offset>(
                std::lower_bound(rows.begin(), rows.end(), rowStart) - rows.begin());
            if (index >= count)
                return rows[index - count];
            count -= index;
            rowStart = blockStart;
        }
        if (rowStart == 0)
            return 0;
        rowStart = RowStartOf(rowStart - 1, width);
        --count;
    }
    return rowStart;
}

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
    const auto first = std::lower_bound(anchors_.begin(), anchors_.end(), lineStart, byOffset);
    const auto last = std::lower_bound(first, anchors_.end(), lineEnd, byOffset);
    const auto after = std::upper_bound(first, last, column,
                                        [](Offset c, const Anchor& a) { return c < a.column; });
    Offset position = lineStart;
    Offset cells = 0;
    if (after != first) {
        position = std::prev(after)->offset;
        cells = std::prev(after)->column;
    }
    while (position < lineEnd) {
        const Unit unit = UnitAt(position);
        if (cells + unit.cells > column)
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
    const auto it = std::upper_bound(anchors_.begin(), anchors_.end(), position,
                                     [](Offset p, const Anchor& a) { return p < a.offset; });
    if (width <= 0 && it != anchors_.begin() && std::prev(it)->offset > rowStart) {
        from = std::prev(it)->offset;
        cells = std::prev(it)->column;
    }
    while (from < position) {
        const Unit unit = UnitAt(from);
        cells += unit.cells;
        from += unit.length;
    }
    return cells;
}

}  // namespace pane

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "pane/appendonlyarray.h"
#include "text/encoding.h"

namespace pane {

// The bytes of a pane: every byte appended to it, kept exactly, and an index of them that is
// extended as bytes arrive, so that any part can be laid out without decoding the whole.
//
// The bytes are read in one encoding, GB18030 unless the owner chooses another. A unit is what
// takes cells on the screen: a printable ASCII byte (one cell), a control byte (two cells, shown
// as ^X, or a C1 control as its two hexadecimal digits), a character of more bytes (two cells in
// GB18030; in UTF-8 two for a wide character, one for any other; Latin-1 has no such) or a byte
// that starts no valid character (one cell, a replacement mark). CR LF, a lone LF and a lone CR
// each end a line, in every encoding: no character holds either byte. The bytes that the text
// never holds (a byte 0, see text/shownbytes.h) are units of no cells in every encoding, and the
// text is laid out as if they were not there: a character or a CR LF reads past them. The Text*
// functions give the bytes without them.
//
// GB18030 does not resynchronise, so layout starts only from known unit starts: every line start,
// and, inside a long line, an anchor at the first unit start after every anchor spacing.
// Layout within a line restarts at each anchor (a row ends there), which bounds the work of laying
// out any row near any place to about the anchor spacing, 64 KiB unless a test asks for less.
//
// The line starts are the same in every encoding; the unit starts, the anchors and the cells of
// a line are not. The scan keeps them for every encoding at once, so that choosing another one
// lays out what is stored at once, without reading the bytes again. Runs of ASCII, the bulk of
// device text, are scanned once for all.
//
// One thread owns the store and appends to it; any thread may take a Snapshot() and read it. Bytes
// are written once, into chunks that are never moved or reused, and a snapshot holds its chunks,
// so it stays readable however the store goes on, emptied included. The owner takes no lock.
//
// The store's chunks and its indexes are history (see pane/spill.h): past the memory budget its
// oldest full chunks go to disk and are read back mapped; a snapshot taken before still reads its
// chunks from memory. When the disk takes no more, the oldest chunk still in memory is given up
// instead: it reads as bytes 0x80 from then on, and DroppedBytes() counts it, so the pane goes on
// receiving within the budget.
class ByteStore {
public:
    using Offset = std::uint64_t;
    static constexpr Offset kNoRow = ~Offset(0);
    static constexpr Offset kDefaultChunkSize = Offset(1) << 20;
    static constexpr Offset kDefaultAnchorSpacing = 64 * 1024;

    // Hidden: bytes the text view passes over, taking no cell: a run of bytes the text never
    // holds (a byte 0), always, and the bytes that a view over the text leaves out (see
    // SetHidden).
    enum class UnitKind : std::uint8_t { Ascii, Control, Multi, Invalid, Hidden };
    // The most bytes one character spans, hidden ones between its own included. A run of hidden
    // bytes is one unit, however long.
    static constexpr std::uint8_t kMaxUnitBytes = 255;
    struct Unit {
        std::uint32_t length;
        std::uint8_t cells;
        UnitKind kind;
    };

    // A row as laid out: [begin, end) is what it shows; next is where the next row starts (past a
    // line break), or kNoRow after the last row.
    struct Row {
        Offset begin;
        Offset end;
        Offset next;
    };

    // What one append stored: the bytes [begin, end), and where the stored bytes stand right after
    // the batch's last line feed, or -1 when it held none.
    struct AppendResult {
        Offset begin;
        Offset end;
        std::int64_t afterLastLineFeed;
    };

private:
    struct ChunkTable;

public:
    // The first Size() bytes of the store as they were when the snapshot was taken, readable on
    // any thread for as long as the snapshot lives.
    class StoredBytes {
    public:
        StoredBytes() = default;
        Offset Size() const { return size_; }
        unsigned char At(Offset position) const;
        QByteArray Slice(Offset begin, Offset end) const;
        // Calls the sink with the bytes of [begin, end) in pieces, in order.
        void ForEachPiece(Offset begin, Offset end,
                          const std::function<void(const char*, std::size_t)>& sink) const;
        // The same for the bytes the text holds, the hidden ones left out.
        void ForEachTextPiece(Offset begin, Offset end,
                              const std::function<void(const char*, std::size_t)>& sink) const;

    private:
        friend class ByteStore;
        StoredBytes(std::shared_ptr<const ChunkTable> table, Offset size)
            : table_(std::move(table)), size_(size) {}
        std::shared_ptr<const ChunkTable> table_;
        Offset size_ = 0;
    };

    // The chunk size is rounded up to a power of two; tests make it small.
    explicit ByteStore(Offset anchorSpacing = kDefaultAnchorSpacing,
                       Offset chunkSize = kDefaultChunkSize);
    ~ByteStore();
    ByteStore(const ByteStore&) = delete;
    ByteStore& operator=(const ByteStore&) = delete;

    // Appends the bytes, every one. Places, if given, are offsets into the bytes, rising; each
    // becomes where the byte at that offset stands in the store.
    AppendResult Append(QByteArrayView bytes, std::vector<Offset>* places = nullptr);
    void Clear();
    // The encoding the units, rows and columns are given in; the bytes stay as they are.
    void SetEncoding(encoding::Encoding chosen) { active_ = static_cast<int>(chosen); }
    encoding::Encoding TextEncoding() const { return static_cast<encoding::Encoding>(active_); }
    // The bytes stored so far; safe on any thread, also while the owner appends or clears.
    StoredBytes Snapshot() const;

    // The byte that a chunk given up for want of disk space reads as: a byte that starts no
    // character.
    static constexpr char kDroppedByte = '\x80';
    // Bytes of the oldest history given up because the disk took no more; 0 again after Clear.
    Offset DroppedBytes() const { return dropped_; }
    // Bytes of chunks on disk.
    Offset BytesOnDisk() const { return onDisk_; }
    // Memory held by the index of the bytes: line starts, anchors, runs of zeros (a block on disk
    // holds none).
    std::size_t IndexMemoryBytes() const;

    Offset Size() const { return size_; }
    // The bytes laid out; what follows is a character or a CR LF still being received.
    Offset Complete() const { return scanners_[active_].at; }
    unsigned char At(Offset position) const {
        return static_cast<unsigned char>(chunks_[position >> chunkShift_][position & chunkMask_]);
    }
    QByteArray Slice(Offset begin, Offset end) const;
    // Calls the sink with the bytes of [begin, end) in pieces, in order.
    void ForEachPiece(Offset begin, Offset end,
                      const std::function<void(const char*, std::size_t)>& sink) const;
    // The bytes of [begin, end) that the text holds, without the hidden ones.
    QByteArray TextSlice(Offset begin, Offset end) const;
    void ForEachTextPiece(Offset begin, Offset end,
                          const std::function<void(const char*, std::size_t)>& sink) const;
    // The first position at or after the given one whose byte the text holds; Size() when none.
    Offset TextFrom(Offset position) const;
    // Where a position of the store stands in the text, which leaves out the hidden bytes: the
    // text bytes before it. And back: the first position of the store with so many text bytes
    // before it (before the hidden bytes there, if any).
    Offset TextPosition(Offset position) const;
    Offset StorePosition(Offset textPosition) const;

    // The unit that starts at the position, which must be a unit start before Complete().
    Unit UnitAt(Offset position) const;

    // Stretches of bytes that the text view hides, such as the control sequences of coloured
    // text. While one is set, a unit in a hidden stretch is a Hidden unit of no cells, so rows,
    // columns and carets go by what is shown. The index of line starts and anchors does not ask
    // it; but the cells that the stretches of one counted source take are counted beside it (see
    // SetCounted), so that with that source hidden the widest line and an anchor's column are the
    // shown ones too.
    class HiddenBytes {
    public:
        struct Stretch {
            Offset begin;
            Offset end;
        };
        virtual ~HiddenBytes() = default;
        // The end of the hidden stretch that holds the position, or the position when shown.
        virtual Offset HiddenEnd(Offset position) const = 0;
        // The stretches before this position are all known; those after it may be other.
        virtual Offset Decided() const = 0;
        // The known stretches, in store order; none holds a line break.
        virtual std::size_t StretchCount() const = 0;
        virtual Stretch StretchAt(std::size_t index) const = 0;
    };
    void SetHidden(const HiddenBytes* hidden) { hidden_ = hidden; }
    const HiddenBytes* Hidden() const { return hidden_; }
    // The source whose hidden stretches are counted in every encoding as it grows, set before the
    // first byte is appended: the owner feeds it the bytes of each append and then calls
    // CountHiddenCells(). Setting it as hidden then lays out a pane of any size at once.
    void SetCounted(const HiddenBytes* counted) { counted_ = counted; }
    // Counts the cells of the counted source's stretches up to where it has decided them.
    void CountHiddenCells();

    Offset LineCount() const { return lines_.size(); }
    Offset LineStart(Offset line) const { return lines_[line]; }
    Offset LineOf(Offset position) const;
    // Where the line's text ends, before its line break.
    Offset LineContentEnd(Offset line) const;
    // The widest line, in cells.
    Offset MaxLineCells() const;

    // Rows for a width in cells; a width of 0 does not wrap (a row is a whole line).
    Row RowAt(Offset rowStart, int width) const;
    // The start of the row that holds the position; a position in a line break belongs to the end
    // of its line.
    Offset RowStartOf(Offset position, int width) const;
    // The start of the row before the given row start, or kNoRow for the first row.
    Offset PreviousRowStart(Offset rowStart, int width) const;
    // The start of the row the given number of rows before a row start (the first row at most).
    Offset RowsBack(Offset rowStart, Offset count, int width) const;
    // The start of the row the given number of rows after a row start (the last row at most).
    Offset RowsForward(Offset rowStart, Offset count, int width) const;
    // The start of the last row.
    Offset LastRowStart(int width) const { return RowStartOf(Complete(), width); }

    // Without wrapping: the first unit of the line at or after the cell column, and its column.
    // The line's end when the line is shorter.
    Offset OffsetAtColumn(Offset lineStart, Offset column, Offset* unitColumn) const;
    // The cell column of a unit start within its row.
    Offset ColumnInRow(Offset rowStart, Offset position, int width) const;

private:
    // The chunks of one filling of the store. A published table's list never changes; only its
    // size grows, and the bytes below the size never change.
    struct ChunkTable {
        std::vector<std::shared_ptr<char[]>> chunks;
        std::atomic<Offset> size{0};
        int chunkShift = 0;
        const char* dropped = nullptr;  // what the given-up chunks read as; no text
    };
    // A run of bytes the text never holds, as the index keeps it: its length is up to the
    // next run's hidden bytes before, or to all of them for the last run.
    struct HiddenRun {
        Offset start;
        Offset before;  // hidden bytes before the run
    };
    // A run as it is read: [start, end); empty where the text holds the byte.
    struct ZeroRun {
        Offset start;
        Offset end;
        Offset before;
    };
    struct Anchor {
        Offset offset;
        Offset column;  // cells from the start of its line
    };

    // The cells of the counted source's stretches in one encoding, in the line being counted.
    struct HiddenCount {
        Offset line = 0;      // before the place counted to, in its line
        Offset maxShown = 0;  // the widest line counted, without its hidden cells
    };
    // A line the scan ended that is not counted yet: where the next one starts, and the cells the
    // scan gave it in each encoding.
    struct EndedLine {
        Offset next;
        Offset cells[encoding::kCount];
    };

    // The index of one encoding, as the scan extends it.
    struct Scanner {
        Offset at = 0;             // next unit start to classify
        Offset blockStart = 0;     // where layout last restarted
        Offset hiddenInBlock = 0;  // bytes the text never holds since then
        Offset lineCells = 0;      // cells of the line being scanned
        Offset maxCells = 0;       // the widest finished line
        bool waiting = false;      // a unit at `at` waits for bytes still to come
        std::size_t run = 0;       // the first run of zeroRuns_ that ends after `at` (or none)
        AppendOnlyArray<Anchor, 12> anchors{kHistoryArray};
        // The cells of the counted source's stretches: for each anchor counted so far, those
        // between its line's start and it.
        AppendOnlyArray<Offset, 12> anchorHidden{kHistoryArray};
        HiddenCount count;
    };

    void CopyIn(const char* data, Offset length);
    void MoveOut(ChunkTable& table);
    void NoteHidden(QByteArrayView bytes, Offset at);
    ZeroRun RunAt(Offset position) const;
    ZeroRun ZeroRunAt(std::size_t index) const;
    Offset NextHidden(Scanner& scanner) const;
    bool Classify(int index, Offset position, Unit* unit) const;
    void Scan();
    bool StepOne(int index);
    template <int kIndex>
    bool PassBeyondAsciiAs();
    void MarkAnchor(Scanner& scanner, Offset position) const;
    const AppendOnlyArray<Anchor, 12>& Anchors() const { return scanners_[active_].anchors; }
    void StartLine(Offset start);
    void CountEventsTo(Offset limit);
    void CountAnchorsBefore(int index, Offset bound);
    void NoteNextAnchor();
    void CountStretch(const HiddenBytes::Stretch& stretch);
    Offset AsciiCells(Offset begin, Offset end) const;
    Offset CellsBetween(int index, Offset begin, Offset end) const;
    bool CountsHidden() const { return hidden_ && hidden_ == counted_; }
    // The cell column of an anchor of the active encoding in its line, as the view shows it.
    Offset AnchorColumn(std::size_t anchor) const;
    Offset UndecidedCells(Offset position) const;
    Offset BlockStart(Offset position) const;
    Offset BlockEnd(Offset blockStart, Offset lineEnd) const;
    // The row starts of the block from its start up to the position, at least.
    const std::vector<Offset>& RowsInBlock(Offset blockStart, int width, Offset upTo) const;
    Offset UnitRowStartOf(Offset position) const;

    const Offset anchorSpacing_;
    const int chunkShift_;
    const Offset chunkMask_;
    std::shared_ptr<ChunkTable> table_;  // the owner's; readers load published_
    std::atomic<std::shared_ptr<const ChunkTable>> published_;
    std::vector<char*> chunks_;             // the chunks of table_, for the owner's quick reads
    SpillPlace place_;                      // the chunks on disk
    Offset chunksOut_ = 0;                  // the chunks before this one are on disk or given up
    Offset chunksHeld_ = 0;                 // chunks counted against the history budget
    Offset onDisk_ = 0;                     // bytes of the chunks on disk
    Offset dropped_ = 0;                    // bytes of the chunks given up
    std::shared_ptr<char[]> droppedChunk_;  // what a given-up chunk reads as
    Offset size_ = 0;
    AppendOnlyArray<Offset> lines_{kHistoryArray};  // line starts; the first is 0
    Scanner scanners_[encoding::kCount];
    int active_ = 0;  // the encoding's index in scanners_
    const HiddenBytes* hidden_ = nullptr;
    const HiddenBytes* counted_ = nullptr;
    // How far the counted source's stretches are counted, for every encoding at once.
    Offset countedTo_ = 0;               // the bytes before it are counted
    Offset nextAnchor_ = kNoRow;         // the first anchor not counted, of any encoding
    std::size_t stretchesCounted_ = 0;   // of the source's stretches
    std::vector<EndedLine> endedLines_;  // lines ended by the scan, not counted yet
    std::size_t endedLinesCounted_ = 0;  // of endedLines_
    // The runs of bytes the text never holds, in order, and how many bytes they hold in all.
    AppendOnlyArray<HiddenRun, 12> zeroRuns_{kHistoryArray};
    Offset hiddenBytes_ = 0;

    // The row starts of the blocks laid out last. A view at the end of a long line asks for the
    // rows of its last block at every frame, and that block only grows: its rows are laid out on
    // from the last one that the bytes since cannot have changed.
    struct LaidBlock {
        Offset blockStart = kNoRow;
        int width = 0;
        int encoding = -1;
        const HiddenBytes* hidden = nullptr;
        std::uint64_t filling = 0;
        // A row start before it stays one as bytes come: the units up to it are decided.
        Offset decidedTo = 0;
        std::vector<Offset> rows;
    };
    static constexpr int kLaidBlocks = 2;
    mutable LaidBlock laid_[kLaidBlocks];
    mutable int laidLast_ = 0;  // the entry used last
    // Counts the fillings of the store and every change of bytes already laid out (a chunk given
    // up): laid out rows of another count are laid out again.
    std::uint64_t filling_ = 0;
};

}  // namespace pane

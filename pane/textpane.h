#pragma once

#include <QAbstractScrollArea>
#include <QBrush>
#include <QByteArray>
#include <QColor>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <vector>

#include "pane/arrivaltimes.h"
#include "pane/bytestore.h"
#include "pane/colourindex.h"
#include "pane/hexview.h"
#include "pane/textlayout.h"

class QAction;

namespace pane {

// A read-only pane of device text that the program appends to, read as GB18030 unless the owner
// chooses another encoding. It keeps the bytes it was given as
// the truth and paints only the rows in view, on a grid of fixed-width cells, so appending costs
// time in proportion to the bytes appended, whatever the pane holds. The user cannot type into it,
// but it takes the focus: the navigation keys move its caret and scroll it, and the mouse selects.
//
// Positions are byte offsets. What the rows show and where a position stands is the business of
// the pane's layout, the text's or the hex view's; the pane keeps the caret, the selection and the
// scroll position, and paints. Repaints and scroll bar updates happen at most once a frame, and
// only when something changed: an idle pane runs no timer. A repaint covers the rows that changed,
// from the first of them down; when the view moved down by whole rows, the rows still in view are
// moved as pixels and only the rest is painted.
class TextPane : public QAbstractScrollArea {
    Q_OBJECT
public:
    using Offset = ByteStore::Offset;
    using AppendResult = ByteStore::AppendResult;

    explicit TextPane(QWidget* parent = nullptr);

    // Whether long lines wrap at the pane's width or run on to the right.
    bool WordWrap() const { return textLayout_.Wraps(); }
    void SetWordWrap(bool wrap);

    // Appends the bytes, every one (the text leaves out the hidden ones, the hex view shows them).
    // Announces what was stored and returns where it went. Places, offsets into the bytes, become
    // places in the store (see ByteStore::Append).
    AppendResult Append(const QByteArray& bytes, std::vector<Offset>* places = nullptr);
    // The same for bytes from the line: `places` are the offsets in the bytes where reads began,
    // with `readTimes` the time each returned; each line whose first byte came in them is stamped
    // with its read's time before the change is told.
    AppendResult Append(const QByteArray& bytes, std::vector<Offset>& places,
                        const std::vector<std::int64_t>& readTimes);
    // Empties the pane; a change only when it held text.
    void Clear();

    // The hex view: rows of 16 bytes, in hex and as characters; the selection stays a byte span.
    bool HexView() const { return layout_ == &hexLayout_; }
    void SetHexView(bool hex);
    // The encoding the bytes are read in; choosing another lays out what is stored anew at once.
    encoding::Encoding TextEncoding() const { return text_.TextEncoding(); }
    void SetEncoding(encoding::Encoding chosen);
    // ANSI colours: the text is drawn in the colours its SGR sequences give it, and every control
    // sequence is left out of the text view (the hex view shows every byte). The bytes stay as
    // they came; the index of the sequences is kept as they arrive, so turning this on shows a
    // full pane at once.
    bool AnsiColours() const { return ansiColours_; }
    void SetAnsiColours(bool shown);
    // Whether the text view leaves control sequences out now: colours on and not the hex view.
    bool HidesSequences() const { return ansiColours_ && !HexView(); }
    const ColourIndex& Colouring() const { return colours_; }
    // The layout of what the pane shows now.
    const PaneLayout& Layout() const { return *layout_; }

    // Matches to mark where they are in view: sorted starts, each of the same length. The pane
    // reads them at each paint; the owner keeps them alive and calls MarksChanged().
    // With ends, each match ends where its end says (a match may span hidden bytes).
    void SetMarks(const std::vector<Offset>* starts, Offset length,
                  const std::vector<Offset>* ends = nullptr);
    // The same for matches of their own lengths: the ends beside the starts, rising as they do
    // (the matches of the text as shown with colours, which may hold hidden sequences).
    void SetMarkSpans(const std::vector<Offset>* starts, const std::vector<Offset>* ends) {
        SetMarks(starts, 0, ends);
    }
    void MarksChanged() { viewport()->update(); }
    // Selects the span of the store and brings it into view.
    void ShowSpan(Offset begin, Offset end);

    // Copies the selection to the clipboard, decoded as text or as hex digits, off the main thread.
    // As text with the sequences hidden, the text is what the pane shows: the sequences left out.
    // A selection larger than kMaxCopyBytes is refused: CopyRefused() is emitted, and false
    // returned.
    enum class CopyAs { Text, Hex };
    static constexpr Offset kMaxCopyBytes = Offset(64) << 20;
    bool CopySelection(CopyAs as);
    // Actions that the right-click menu offers after its own (Copy, Copy as Hex, Select All).
    void AddMenuAction(QAction* action) { menuActions_.append(action); }

    // The colours of the pane, from its palette: the default palette keeps the pane's own look, a
    // dark one gives light text on dark ground.
    struct PaneColours {
        QColor text;
        QColor selectedText;
        QColor mark;     // control marks, the hex view's offsets and dots
        QColor invalid;  // the replacement mark of a byte that starts no character
        QBrush selection;
        QBrush match;
    };
    PaneColours Colours() const;

    // The text the pane shows, for screen readers: the visible rows joined by line feeds, and
    // where a byte offset falls in it (-1 when out of view).
    QString VisibleText() const;
    int VisibleIndexOf(Offset position) const;

    // Positions count the store's bytes (see Text()). The text, which leaves out the hidden bytes,
    // has positions of its own: Length(), Caret(), Select() and the others below count only the
    // text's bytes, as the text itself does; the Stored* functions count every byte.
    Offset Length() const { return text_.TextPosition(text_.Size()); }
    // The text the pane holds: its bytes without the hidden ones.
    QByteArray Bytes() const { return text_.TextSlice(0, text_.Size()); }
    const ByteStore& Text() const { return text_; }

    // The selection runs from the anchor to the caret; empty when they meet.
    Offset SelectionStart() const { return text_.TextPosition(StoredSelectionStart()); }
    Offset SelectionEnd() const { return text_.TextPosition(StoredSelectionEnd()); }
    // The text's bytes [begin, end), by positions of the text.
    QByteArray TextSlice(Offset begin, Offset end) const {
        return text_.TextSlice(text_.StorePosition(begin), text_.StorePosition(end));
    }
    // The selected text, without the hidden bytes.
    QByteArray SelectedBytes() const {
        return text_.TextSlice(StoredSelectionStart(), StoredSelectionEnd());
    }
    Offset Caret() const { return text_.TextPosition(caret_); }
    void Select(Offset anchor, Offset caret) {
        SelectStored(text_.StorePosition(anchor), text_.StorePosition(caret));
    }
    void SelectAll();
    // Puts the caret at a position, selecting nothing, and brings it into view.
    void PlaceCaret(Offset position) { PlaceCaretStored(text_.StorePosition(position)); }
    void CaretToEnd() { PlaceCaretStored(text_.Size()); }

    // The same by positions of the store.
    Offset StoredSelectionStart() const { return std::min(anchor_, caret_); }
    Offset StoredSelectionEnd() const { return std::max(anchor_, caret_); }
    Offset StoredCaret() const { return caret_; }
    void SelectStored(Offset anchor, Offset caret);
    void PlaceCaretStored(Offset position);

    // What the pane shows: the rows in view, from the first; each unit as it is drawn (a control
    // byte as ^X, a byte that starts no character as U+FFFD).
    QStringList VisibleRows() const;
    // The first row in view, and the first cell column in view (unwrapped panes).
    Offset TopRow() const;
    Offset LeftColumn() const;
    // The grid: a cell's width and a row's height, in pixels.
    qreal CellWidth() const { return cellWidth_; }
    int RowHeight() const { return rowHeight_; }
    // Rows that fit the view whole; cells that fit one row.
    int RowsInView() const;
    int CellsInView() const;
    // The cells a row holds before it wraps; 0 when the pane does not wrap.
    int WrapWidth() const { return textLayout_.Width(CurrentView()); }
    // Room left of the text area, for a gutter; the text area wraps at what is left.
    void SetLeftMargin(int pixels) { setViewportMargins(pixels, 0, 0, 0); }

    // The time of each line, kept beside the bytes; emptied with the pane.
    ArrivalTimes& Times() { return times_; }
    const ArrivalTimes& Times() const { return times_; }

signals:
    // The text of a batch as stored, without the hidden bytes; none for hidden bytes alone.
    void Appended(const QByteArray& bytes);
    // The pane was emptied of text (of hidden bytes alone, it is emptied without a word).
    void Cleared();
    // The bytes are read in another encoding: positions of characters found before may be none.
    void EncodingChanged();
    // After each paint: the end of the last row it painted, a byte offset.
    void Painted(qint64 highestOffset);
    // The selection became not empty.
    void SelectionMade();
    // A copy was refused: the selection is larger than kMaxCopyBytes.
    void CopyRefused();
    // HidesSequences() changed: what the text view shows, and so what find matches, is other.
    void SequencesHiddenChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Repaints what the stored bytes changed and tells of them.
    void TellAppended(const QByteArray& bytes, const AppendResult& stored, Offset shownEnd);
    class RowPainting;

    PaneLayout::View CurrentView() const;
    Offset FirstRowShown() const;
    void MeasureFont();
    void ScheduleFrame();
    void MarkChanged(Offset from);
    void Frame();
    void FrameUpdates();
    void UpdateRowsFrom(Offset position);
    void Settle();
    void UpdateScrollBars();
    Offset LowestTop() const;
    void SetTop(Offset top);
    void ScrollRows(long long rows);
    void EnsureVisible(Offset position);
    void MoveCaret(Offset caret, bool keepAnchor);
    Offset PositionAt(QPoint point) const;
    bool IsMarked(Offset position) const;
    void NoteSelection();
    void ApplyColours();

    ByteStore text_;
    ArrivalTimes times_;
    ColourIndex colours_;
    bool ansiColours_ = false;
    std::vector<ArrivalTimes::Mark> readMarks_;  // the reads of the batch being stamped, reused
    TextLayout textLayout_{text_};
    HexLayout hexLayout_{text_};
    PaneLayout* layout_ = &textLayout_;
    const std::vector<Offset>* marks_ = nullptr;
    Offset markLength_ = 0;
    const std::vector<Offset>* markEnds_ = nullptr;
    QList<QAction*> menuActions_;
    Offset top_ = 0;   // the start of the first row in view
    Offset left_ = 0;  // the first cell column in view, where rows run on to the right
    Offset caret_ = 0;
    Offset anchor_ = 0;
    qreal goalColumn_ = -1;  // the column Up and Down keep to, while they are pressed in a row
    bool scrollToCaret_ = false;
    bool unsettled_ = false;  // appended to or caret placed since the last Settle
    bool settingScrollBars_ = false;
    qreal cellWidth_ = 7;
    int rowHeight_ = 14;
    int ascent_ = 11;
    QTimer frame_{this};                      // single-shot, started by a change
    QElapsedTimer sinceFrame_;                // since the last frame or paint, once there was one
    Offset changedFrom_ = ByteStore::kNoRow;  // the first byte shown otherwise since the frame
    Offset pixelsTop_ = 0;  // the first row and column that the painted pixels show
    Offset pixelsLeft_ = 0;
};

}  // namespace pane

/*
 * Finds a typed pattern in the text pane's stored bytes, marks the matches there and moves the
 * selection between them. Searches run in detached threads over a snapshot of the bytes and post
 * their results to the application's thread, where Take appends them to matches_ and ends_, the
 * vectors the pane marks from. Restart drops what was found and raises generation_, so results of
 * an older search are ignored. Go moves from the caret or the selected match; when the answer is
 * not known yet it leaves the direction in pendingMove_, and Take or TakeAhead calls it again.
 */
#include "app/findwindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <thread>
#include <utility>

#include "pane/colourindex.h"
#include "pane/search.h"

namespace {

// Matches are handed to the window in batches: the first at once, then every few thousand.
constexpr std::size_t kBatchMatches = 4096;

}  // namespace

FindWindow::FindWindow(QWidget* owner, pane::TextPane* pane,
                       std::function<QByteArray(const QString&)> encode)
    : QWidget(owner, Qt::Window), pane_(pane), encode_(std::move(encode)) {
    setObjectName(QStringLiteral("FindWindow"));
    setWindowTitle(QStringLiteral("Find Received Text"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    patternEdit_ = new QLineEdit(this);
    patternEdit_->setObjectName(QStringLiteral("FindPattern"));
    patternEdit_->setToolTip(
        QStringLiteral("Text to find; escapes as in the command box, e.g. \\x1B["));
    countLabel_ = new QLabel(this);
    countLabel_->setObjectName(QStringLiteral("FindCount"));
    previousButton_ = new QPushButton(QStringLiteral("Previous"), this);
    nextButton_ = new QPushButton(QStringLiteral("Next"), this);
    previousButton_->setAutoDefault(false);
    nextButton_->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(countLabel_, 1);
    buttons->addWidget(previousButton_);
    buttons->addWidget(nextButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(patternEdit_);
    layout->addLayout(buttons);
    resize(320, sizeHint().height());

    connect(patternEdit_, &QLineEdit::textChanged, this, [this] { Restart(); });
    // Enter in the edit field; the field passes the key on, and the window takes it no further.
    connect(patternEdit_, &QLineEdit::returnPressed, this, [this] { FindNext(); });
    connect(nextButton_, &QPushButton::clicked, this, [this] { FindNext(); });
    connect(previousButton_, &QPushButton::clicked, this, [this] { FindPrevious(); });
    connect(pane_, &pane::TextPane::Cleared, this, [this] { Restart(); });
    // The pattern's bytes and the character starts are the encoding's.
    connect(pane_, &pane::TextPane::EncodingChanged, this, [this] { Restart(); });
    connect(pane_, &pane::TextPane::SequencesHiddenChanged, this, [this] { Restart(); });
    ShowCount();
}

// The search threads share ownership of the flags and may outlive the window; a result posted late
// finds its QPointer empty. The pane must let go of matches_ and ends_, which go with the window.
FindWindow::~FindWindow() {
    if (cancel_)
        cancel_->store(true);
    if (aheadCancel_)
        aheadCancel_->store(true);
    if (pane_)
        pane_->SetMarks(nullptr, 0);
}

// Right of the main window if there is room, else left of it, else at the screen's right edge. On
// a screen from 0 to 1919 and 340 wide, beside a frame from 1000 to 1799, x = 1807 would end at
// 2146, so x becomes 1000 - 8 - 340 = 652. Beside a frame from 100 to 1899 the left would be -248,
// and x becomes 1580.
void FindWindow::PlaceBeside(const QWidget* main) {
    constexpr int kGap = 8;
    const QRect beside = main->frameGeometry();
    const QRect room = main->screen()->availableGeometry();
    // Before the window is first shown its frame is not known: the main window's stands for it.
    const QRect inner = main->geometry();
    const QMargins frame(inner.left() - beside.left(), inner.top() - beside.top(),
                         beside.right() - inner.right(), beside.bottom() - inner.bottom());
    const QSize size = isVisible() ? frameGeometry().size() : this->size().grownBy(frame);
    int x = beside.right() + kGap;
    if (x + size.width() - 1 > room.right()) {
        const int left = beside.left() - kGap - size.width();
        x = left >= room.left() ? left : room.right() - size.width() + 1;
    }
    x = std::max(x, room.left());
    const int y = std::max(room.top(), std::min(beside.top(), room.bottom() - size.height() + 1));
    move(x, y);
}

void FindWindow::KeepOnScreenOf(const QWidget* main) {
    if (!main->screen()->availableGeometry().contains(frameGeometry()))
        PlaceBeside(main);
}

void FindWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F3) {
        if (event->modifiers().testFlag(Qt::ShiftModifier))
            FindPrevious();
        else
            FindNext();
    } else if (event->key() == Qt::Key_Escape) {
        close();
    } else {
        // The base class decides whether this event is accepted, hence the return before accept.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void FindWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (pane_)
        pane_->SetMarks(nullptr, 0);
}

// A new pattern, or the pane emptied: the search starts over.
void FindWindow::Restart() {
    if (cancel_)
        cancel_->store(true);
    if (aheadCancel_)
        aheadCancel_->store(true);
    ahead_.reset();
    // Cancelling stops the threads, but results already queued still arrive; their older number
    // makes Take and TakeAhead drop them.
    ++generation_;
    matches_.clear();
    ends_.clear();
    pendingMove_ = 0;
    pattern_ = encode_(patternEdit_->text());
    shown_ = pane_->HidesSequences();
    pane_->SetMarkSpans(&matches_, &ends_);
    resumeAt_ = 0;
    SearchFrom(0);
}

namespace {

// The search of the bytes from `from` on (a line start or where a search of the same bytes
// stopped), of the text as shown or of the bytes as stored.
pane::SearchProgress Search(
    const pane::ByteStore::StoredBytes& bytes, pane::ByteStore::Offset from,
    const QByteArray& pattern, bool shown, encoding::Encoding chosen,
    const std::atomic<bool>* cancel,
    const std::function<void(pane::ByteStore::Offset, pane::ByteStore::Offset)>& take) {
    return shown ? pane::FindShownMatches(bytes, from, pattern, take, cancel, chosen)
                 : pane::FindMatches(bytes, from, pattern, take, cancel, chosen);
}

}  // namespace

// Searches the pane's bytes as they are now from a character start on, beside the window.
void FindWindow::SearchFrom(Offset from) {
    finished_ = false;
    searchedTo_ = pane_->Text().Size();
    // A new flag for each search: an older thread keeps its own, and clearing a shared one would
    // set a cancelled search going again.
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    QPointer<FindWindow> window(this);
    const unsigned generation = generation_;
    std::thread([window, generation, from, cancel = cancel_, pattern = pattern_, shown = shown_,
                 bytes = pane_->Text().Snapshot(), chosen = pane_->TextEncoding()] {
        std::vector<Offset> batch;
        std::vector<Offset> ends;
        // Runs in the search thread and queues the batch for Take. The window is touched in the
        // application's thread, after the QPointer has been tested.
        auto post = [&](bool finished, Offset resumeAt) {
            QMetaObject::invokeMethod(
                qApp,
                [window, generation, found = std::move(batch), ends = std::move(ends), finished,
                 resumeAt]() mutable {
                    if (window)
                        window->Take(generation, std::move(found), std::move(ends), finished,
                                     resumeAt);
                },
                Qt::QueuedConnection);
            batch.clear();
            ends.clear();
        };
        bool first = true;
        // A match may span hidden bytes beside the pattern's.
        auto take = [&](Offset start, Offset end) {
            batch.push_back(start);
            ends.push_back(end);
            // Of 10000 matches, 1 is posted at once, then 4096 twice, and the remaining 1807 go
            // with the final post.
            if (first || batch.size() >= kBatchMatches) {
                first = false;
                post(false, 0);
            }
        };
        const pane::SearchProgress progress =
            Search(bytes, from, pattern, shown, chosen, cancel.get(), take);
        // A cancelled search posts no end: Restart or the destructor has already given up on it.
        if (!progress.cancelled)
            post(true, progress.resumeAt);
    }).detach();
    ShowCount();
}

void FindWindow::Take(unsigned generation, std::vector<Offset> found, std::vector<Offset> ends,
                      bool finished, Offset resumeAt) {
    if (generation != generation_)
        return;
    // Go bisects matches_, so it must stay ascending, with ends_ in step index for index. That
    // holds because one thread's batches are queued in order and a further search starts after the
    // previous one has finished.
    matches_.insert(matches_.end(), found.begin(), found.end());
    ends_.insert(ends_.end(), ends.begin(), ends.end());
    if (finished) {
        finished_ = true;
        resumeAt_ = resumeAt;
    }
    pane_->MarksChanged();
    if (pendingMove_ != 0) {
        // Cleared before the call, since Go sets it again if the answer still has to wait.
        const int move = std::exchange(pendingMove_, 0);
        Go(move > 0);
    }
    ShowCount();
}

void FindWindow::FindNext() {
    Go(true);
}

void FindWindow::FindPrevious() {
    Go(false);
}

// A step goes round the ends. With matches at 10, 50 and 90 and the one at 50 selected, next is 90
// and then 10; with just the caret at 50, next is the match at 50 itself.
void FindWindow::Go(bool forward) {
    if (pattern_.isEmpty())
        return;
    // What arrived since the search finished is searched on from where it stopped.
    if (finished_ && pane_->Text().Size() > searchedTo_)
        SearchFrom(resumeAt_);
    const Offset selectionStart = pane_->StoredSelectionStart();
    const auto selected = std::lower_bound(matches_.begin(), matches_.end(), selectionStart);
    // The selection counts as a match when both its ends agree; one that merely starts where a
    // match does is treated as a caret.
    const bool onMatch =
        selected != matches_.end() && *selected == selectionStart &&
        ends_[std::size_t(selected - matches_.begin())] == pane_->StoredSelectionEnd();
    const Offset from = onMatch ? selectionStart : pane_->StoredCaret();
    std::vector<Offset>::const_iterator target;
    if (forward) {
        target = onMatch ? std::upper_bound(matches_.begin(), matches_.end(), from)
                         : std::lower_bound(matches_.begin(), matches_.end(), from);
        if (target == matches_.end() && !finished_) {
            // The search has not passed `from` yet: what follows it is looked at first.
            if (!ahead_ || ahead_->from != from || ahead_->strict != onMatch) {
                LookAhead(from, onMatch);
                pendingMove_ = 1;
                return;
            }
            // Either the look ahead is still running, or it found nothing and the first match, to
            // go round to, is not known yet.
            if (!ahead_->done || (!ahead_->found && matches_.empty())) {
                pendingMove_ = 1;
                return;
            }
            if (ahead_->found) {
                pane_->ShowSpan(ahead_->begin, ahead_->end);
                return;
            }
            // None follows: round the end to the first, which the search finds first.
        }
        if (target == matches_.end())
            target = matches_.begin();
    } else {
        // The match wanted is the one before target: with matches at 10, 50 and 90 and the caret
        // at 60, target is 90 and the step back gives 50.
        target = std::lower_bound(matches_.begin(), matches_.end(), from);
        // Until a match at or after `from` is found, the search may still find one between the
        // last found and `from`, which is the one before it.
        if (!finished_ && (target == matches_.begin() || target == matches_.end())) {
            // With target at the first match the step goes round to the last one, which is known
            // once the search has finished.
            pendingMove_ = -1;
            return;
        }
        if (target == matches_.begin())
            target = matches_.end();
        if (target != matches_.begin())
            --target;
    }
    if (target == matches_.end())
        return;
    pane_->ShowSpan(*target, ends_[std::size_t(target - matches_.begin())]);
}

// Looks for the one match that follows the caret while the search from the start goes on under its
// own flag. A newer call replaces an older one.
void FindWindow::LookAhead(Offset from, bool strict) {
    if (aheadCancel_)
        aheadCancel_->store(true);
    ahead_ = Ahead{from, strict};
    aheadCancel_ = std::make_shared<std::atomic<bool>>(false);
    const pane::ByteStore& text = pane_->Text();
    // A line start, where the search of the text as shown may start too.
    const Offset start =
        from >= text.Size() ? from : text.LineStart(text.LineOf(std::min(from, text.Complete())));
    QPointer<FindWindow> window(this);
    std::thread([window, generation = generation_, from, strict, start, cancel = aheadCancel_,
                 pattern = pattern_, shown = shown_, bytes = text.Snapshot(),
                 chosen = pane_->TextEncoding()] {
        bool found = false;
        Offset begin = 0;
        Offset end = 0;
        const pane::SearchProgress progress =
            Search(bytes, start, pattern, shown, chosen, cancel.get(), [&](Offset b, Offset e) {
                // The search may begin before `from`, at its line's start. With `from` at 1200 in
                // a line starting at 1180, a match at 1185 is passed over, and one at 1200 too if
                // strict.
                if (found || b < from || (strict && b == from))
                    return;
                found = true;
                begin = b;
                end = e;
                cancel->store(true);
            });
        // Cancelled without a find means stopped from outside, so there is no answer to give. A
        // find, which sets the same flag itself, is posted, and so is a search that ran to the end
        // in vain.
        if (progress.cancelled && !found)
            return;
        QMetaObject::invokeMethod(
            qApp,
            [window, generation, from, strict, found, begin, end] {
                if (window)
                    window->TakeAhead(generation, from, strict, found, begin, end);
            },
            Qt::QueuedConnection);
    }).detach();
}

void FindWindow::TakeAhead(unsigned generation, Offset from, bool strict, bool found, Offset begin,
                           Offset end) {
    // The answer counts if it belongs to the look ahead now wanted; the caret may have moved and
    // another been started since.
    if (generation != generation_ || !ahead_ || ahead_->from != from || ahead_->strict != strict)
        return;
    ahead_->done = true;
    ahead_->found = found;
    ahead_->begin = begin;
    ahead_->end = end;
    // A waiting step back is left for Take, as it needs matches that are not looked for here.
    if (pendingMove_ > 0) {
        pendingMove_ = 0;
        Go(true);
    }
}

// While the search runs the count is of the matches that have arrived: 10000 of them show as 1,
// 4097 and 8193 before the final number.
void FindWindow::ShowCount() {
    QString text;
    if (pattern_.isEmpty())
        text = QString();
    else if (!finished_)
        text = QStringLiteral("%1 found, searching...").arg(matches_.size());
    else if (matches_.empty())
        text = QStringLiteral("Not found");
    else
        text = QStringLiteral("%1 found").arg(matches_.size());
    countLabel_->setText(text);
}

#pragma once

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "pane/textpane.h"

class QLabel;
class QLineEdit;
class QPushButton;

// The find window: a window of its own beside the main window, never modal, so that the main
// window's focus rules never take the keys from it. It finds the pattern in one pane, off the main
// thread, marks the matches in view, and goes from match to match.
class FindWindow : public QWidget {
    Q_OBJECT
public:
    using Offset = pane::TextPane::Offset;
    // `encode` turns the typed text into the bytes to find (the command box's escapes).
    FindWindow(QWidget* owner, pane::TextPane* pane,
               std::function<QByteArray(const QString&)> encode);
    ~FindWindow() override;

    QLineEdit* PatternEdit() const { return patternEdit_; }
    QLabel* CountLabel() const { return countLabel_; }
    // The matches found so far, and whether the search has been through the whole pane.
    const std::vector<Offset>& Matches() const { return matches_; }
    // Where each match ends: with ANSI colours shown, a match of the text as shown may span
    // hidden sequences, longer than the pattern.
    const std::vector<Offset>& MatchEnds() const { return ends_; }
    bool Finished() const { return finished_; }

    // Goes to the next or previous match from the pane's selection or caret, wrapping round.
    void FindNext();
    void FindPrevious();

    // Places the window beside the main window, on its right where there is room, else on its
    // left, and wholly on the main window's screen in any case.
    void PlaceBeside(const QWidget* main);
    // Places it so again when it is no longer wholly on the main window's screen (the main window
    // went to another one); otherwise it stays where the user left it.
    void KeepOnScreenOf(const QWidget* main);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Restart();
    void SearchFrom(Offset from);
    void Take(unsigned generation, std::vector<Offset> found, std::vector<Offset> ends,
              bool finished, Offset resumeAt);
    void Go(bool forward);
    void LookAhead(Offset from, bool strict);
    void TakeAhead(unsigned generation, Offset from, bool strict, bool found, Offset begin,
                   Offset end);
    void ShowCount();

    QPointer<pane::TextPane> pane_;  // the window outlives its panes at the end
    std::function<QByteArray(const QString&)> encode_;
    QLineEdit* patternEdit_;
    QLabel* countLabel_;
    QPushButton* previousButton_;
    QPushButton* nextButton_;
    QByteArray pattern_;
    std::vector<Offset> matches_;
    std::vector<Offset> ends_;  // where each match ends
    bool shown_ = false;        // matching the text as shown with colours, the sequences left out
    unsigned generation_ = 0;
    std::shared_ptr<std::atomic<bool>> cancel_;
    bool finished_ = true;
    Offset searchedTo_ = 0;  // the pane's length that the finished search saw
    Offset resumeAt_ = 0;
    int pendingMove_ = 0;  // +1 or -1: a move asked for before its match was found
    // A move forward from a place the search has not reached yet looks on from there in a search
    // of its own, so that the answer never waits for the search of all the history before it:
    // the first match after `from` (strictly after it when `strict`), or none up to the end.
    struct Ahead {
        Offset from = 0;
        bool strict = false;
        bool done = false;
        bool found = false;
        Offset begin = 0;
        Offset end = 0;
    };
    std::optional<Ahead> ahead_;
    std::shared_ptr<std::atomic<bool>> aheadCancel_;
};

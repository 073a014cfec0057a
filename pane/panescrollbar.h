#pragma once

#include <QImage>
#include <QScrollBar>
#include <QStyle>
#include <deque>
#include <optional>
#include <utility>

class QStyleOptionSlider;

namespace pane {

// A scroll bar that repaints only when it looks different. Data arriving at the end changes the
// range every frame, but once the handle is at its smallest and at the end, nothing a user sees
// moves: repainting it anyway cost more than painting the new rows. When only the handle moves,
// only where it was and is are painted again.
class PaneScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

    // Sets everything at once from 0 up, and repaints once, if the bar then looks different.
    void Set(int maximum, int pageStep, int singleStep, int value);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Look {
        QRect handle;
        bool atMinimum;
        bool atMaximum;
        bool operator==(const Look&) const = default;
    };
    Look CurrentLook() const;
    bool EndsLookDifferent() const;
    void NoteWhetherOpaque();
    QImage Band(const QStyleOptionSlider& option, QRect band, qreal ratio) const;
    QImage KeptBand(const QStyleOptionSlider& option, QRect band, qreal ratio);

    // How many rows (or columns) one fill of the bar's painting covers at most.
    static constexpr int kBand = 64;
    // How many painted bands are kept, the latest first.
    static constexpr std::size_t kKeptBands = 4;

    struct BandKey {
        Look look;
        QRect band;
        QRect rect;
        QStyle::State state;
        QStyle::SubControls active;
        Qt::LayoutDirection direction;
        qint64 palette;
        const QStyle* style;
        qreal ratio;
        bool operator==(const BandKey&) const = default;
    };
    std::deque<std::pair<BandKey, QImage>> kept_;

    bool setting_ = false;
    std::optional<Look> painted_;
    mutable const QStyle* probedStyle_ = nullptr;
    mutable bool endsLookDifferent_ = true;
};

}  // namespace pane

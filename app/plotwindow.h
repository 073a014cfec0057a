#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "session/samplestore.h"
#include "text/plotline.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTimer;

// The drawing of the plot: each shown channel from the store's min/max summary, one pixel column
// at a time, so that a redraw costs the same for ten samples or ten million. It follows the newest
// samples until the wheel zooms or a drag pans, End follows again; the pointer's time is marked
// with every shown channel's value there.
class PlotView : public QWidget {
    Q_OBJECT
public:
    enum class TimeAxis { SincePortOpened, SampleCount };

    PlotView(const session::SampleStore& store, QWidget* parent = nullptr);

    void SetTimeAxis(TimeAxis axis, std::int64_t origin);
    TimeAxis Axis() const { return axis_; }
    std::int64_t Origin() const { return origin_; }
    // The span of time shown when following (0: everything stored); zooming sets it.
    void SetSpan(std::int64_t span);
    std::int64_t Span() const { return span_; }
    void Follow();
    bool Following() const { return following_; }
    // The shown times [From, To).
    std::int64_t From() const { return from_; }
    std::int64_t To() const { return to_; }
    void ShowTimes(std::int64_t from, std::int64_t to);
    // A fixed range of values, or (with auto true) the range of the shown samples.
    void SetValueRange(bool automatic, double low, double high);
    double Low() const { return low_; }
    double High() const { return high_; }

    void SetChannelShown(int channel, bool shown);
    bool ChannelShown(int channel) const;
    static QColor ChannelColor(int channel);
    // Where the samples are drawn, in the view's pixels: the samples of column x (from the
    // area's left) are those of the times From + (To - From) * x / width and on.
    QRect PlotArea() const;
    // Takes the newest samples into the shown range (when following) and repaints.
    void Refresh();
    // Draws the plot into a rectangle of any paint device (the view itself, an SVG file).
    void Draw(QPainter& painter, const QRect& rect);
    // The label of a time on the axis and in CSV: seconds since the port opened, or the count.
    QString TimeText(std::int64_t time) const;

signals:
    void FollowingChanged(bool following);

protected:
    void paintEvent(QPaintEvent*) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QRect AreaIn(const QRect& rect) const;
    void StopFollowing();
    void UpdateValueRange(const QRect& area);
    std::int64_t TimeAtX(int x) const;
    // The time units a column while following, when a column holds many: then whole ones, else
    // 0 (the columns are exact parts of the span).
    std::int64_t FollowingStep(int columns) const;
    // Draws the plot area into layer_: the columns from where the last frame's changed, or all.
    void DrawLayer(const QRect& area, std::int64_t step, const QList<int>& gridRows,
                   const QList<int>& gridColumns, QRgb gridColour, QRgb base,
                   const std::function<QList<session::SampleStore::Column>(int)>& summaryOf,
                   const std::function<double(double)>& rowOf,
                   const std::function<double(std::int64_t)>& columnOf);

    const session::SampleStore& store_;
    TimeAxis axis_ = TimeAxis::SincePortOpened;
    std::int64_t origin_ = 0;
    std::int64_t span_ = 0;
    std::int64_t from_ = 0, to_ = 1;
    bool following_ = true;
    bool automatic_ = true;
    double low_ = 0, high_ = 1;
    double fixedLow_ = 0, fixedHigh_ = 1;
    QList<bool> hidden_;
    int cursorX_ = -1;
    // Sums up ahead, a part each frame, the columns of the step that following all samples
    // takes next.
    void PrepareNextStep(int columns, std::int64_t step);
    std::vector<session::ColumnCache> caches_;      // a channel's columns from the frame before
    std::vector<session::ColumnCache> nextCaches_;  // and those of the next step, summed up ahead
    // What layer_ was drawn of: with the same, and the view moved by whole columns, only the
    // columns new samples changed are drawn again.
    struct LayerKey {
        std::uint64_t generation = 0;
        int channels = -1;
        std::int64_t step = 0;
        double low = 0, high = 0;
        QList<bool> hidden;
        QRgb base = 0, grid = 0;
        int width = 0, height = 0;
        bool operator==(const LayerKey&) const = default;
    };
    LayerKey layerKey_;
    std::int64_t layerFrom_ = 0;
    std::vector<std::size_t> layerCounts_;  // each channel's samples when drawn
    std::vector<int> layerLast_;            // each channel's last column with a sample, or -1
    QImage layer_;                          // the plot area, drawn into on raster devices
    int dragX_ = -1;
    std::int64_t dragFrom_ = 0;
};

// The window "Plot": the numbers of received lines as channels over time, with a legend to show
// and hide them (their last, least and greatest value), a value range of its own or the samples',
// Pause, and export as CSV, PNG or SVG. Lines keep being stored while paused: only the drawing
// stands still.
class PlotWindow : public QWidget {
    Q_OBJECT
public:
    explicit PlotWindow(QWidget* parent = nullptr);

    // A line as received at a time in microseconds since the epoch.
    void AddLine(QStringView line, std::int64_t micros);
    // Whoever feeds the window has older lines still to give (as when it opens on a long
    // session): till it has caught up, the drawing is redrawn at most a few times a second, so
    // that the redraws and the feeding do not meet in one turn of the event loop.
    void SetBehind(bool behind);
    // Forgets every sample, and takes the time axis (and when the port opened) for the lines to
    // come; emits Restarted so that whoever feeds the window can feed it again.
    void Restart(PlotView::TimeAxis axis, std::int64_t origin);
    // The same with the time axis and origin kept: the lines are to be read anew, as in another
    // encoding.
    void Reread();
    // The pattern for the lines' values (empty: every number); why it does not compile, or empty.
    QString SetPattern(const QString& pattern);
    void SetPaused(bool paused);
    bool Paused() const;

    const session::SampleStore& Store() const { return store_; }
    PlotView* View() const { return view_; }
    // Updates the legend and the drawing now, as the window does a few times a second.
    void Refresh();

    QString Csv() const;
    bool ExportCsv(const QString& path);
    bool ExportPng(const QString& path);
    bool ExportSvg(const QString& path);

    // The row of polling: a command asked of the device at an interval. The window only shows
    // it; whoever feeds the window polls.
    QString PollCommand() const;
    int PollInterval() const;  // milliseconds
    void ShowPolling(bool running);
    void ShowPollCounts(int sent, int skipped);

signals:
    void Restarted();
    // Start or Stop of the polling row was clicked.
    void PollClicked();
    // The window was closed (it is hidden, not destroyed).
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void UpdateLegend();
    void Export(const QString& filter, bool (PlotWindow::*write)(const QString&));
    void RangeChanged();

    session::SampleStore store_;
    text::PlotLineParser parser_;
    PlotView* view_ = nullptr;
    QListWidget* legend_ = nullptr;
    QCheckBox* autoScale_ = nullptr;
    QDoubleSpinBox* low_ = nullptr;
    QDoubleSpinBox* high_ = nullptr;
    QComboBox* axis_ = nullptr;
    QLineEdit* pattern_ = nullptr;
    QLabel* patternError_ = nullptr;
    QAction* pause_ = nullptr;
    QTimer* refresh_ = nullptr;
    QElapsedTimer legendAge_;    // since the legend's figures were last updated
    bool linesCame_ = false;     // since the view was last refreshed
    bool behind_ = false;        // older lines are still to come, see SetBehind
    bool legendBehind_ = false;  // the view shows lines the legend's figures do not have yet
    QLineEdit* pollCommand_ = nullptr;
    QSpinBox* pollInterval_ = nullptr;
    QPushButton* pollButton_ = nullptr;
    QLabel* pollCounts_ = nullptr;
    QString exportDir_;
    std::int64_t origin_ = 0;  // when the port opened, for the axis in seconds
};

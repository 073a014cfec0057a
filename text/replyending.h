#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <functional>

// Watches the bytes stored in the receive pane for the awaited reply ending, as if every byte had
// been appended on its own and the pane's tail compared after each: the ending has arrived when it
// ends at any byte of the latest batch, the bytes stored before the batch counting too.
//
// It keeps the last bytes it was given, at least kTailBytes, so a batch costs time in proportion to
// the batch and the ending, never to the pane. When the ending needs more of the bytes before the
// batch than the tail holds (it was made longer during a wait), it reads them from the pane's
// store.
class ReplyEndingMatcher {
public:
    static constexpr qsizetype kTailBytes = 64;
    // Returns the stored bytes [begin, end) of the pane, counted from its first byte.
    using StoreReader = std::function<QByteArray(std::uint64_t begin, std::uint64_t end)>;

    explicit ReplyEndingMatcher(StoreReader readStore);

    // The pane was emptied: nothing stands before the next batch.
    void Restart();
    // A batch stored while nobody waits for a reply: it is only kept.
    void Pass(QByteArrayView batch);
    // A batch as stored (an empty one when the pane was emptied): whether the ending ends at any of
    // its bytes. An empty ending arrives at every change. When it arrived and endInBatch is given,
    // that gets how many bytes of the batch the first such ending takes in (0 for an empty one).
    bool Feed(QByteArrayView batch, QByteArrayView ending, qsizetype* endInBatch = nullptr);

private:
    void Keep(QByteArrayView before, QByteArrayView batch);

    StoreReader readStore_;
    QByteArray tail_;              // the last bytes stored, at most keep_
    qsizetype keep_ = kTailBytes;  // grows with the longest ending awaited
    std::uint64_t stored_ = 0;     // the bytes stored since the pane was last empty
};

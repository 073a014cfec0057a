/*
 * Finds an ending in a stream that comes in batches. Feed searches a short seam across the batch's
 * start, then the batch itself, and both Feed and Pass finish in Keep, which renews the tail and
 * the count for the next batch.
 */
#include "text/replyending.h"

#include <algorithm>
#include <utility>

ReplyEndingMatcher::ReplyEndingMatcher(StoreReader readStore) : readStore_(std::move(readStore)) {}

void ReplyEndingMatcher::Restart() {
    tail_.clear();
    stored_ = 0;
}

void ReplyEndingMatcher::Pass(QByteArrayView batch) {
    Keep(tail_, batch);
}

bool ReplyEndingMatcher::Feed(QByteArrayView batch, QByteArrayView ending, qsizetype* endInBatch) {
    keep_ = std::max(keep_, ending.size() - 1);
    // An ending of n bytes that ends in the batch starts at most n - 1 bytes before it.
    const qsizetype needed = static_cast<qsizetype>(
        std::min<std::uint64_t>(stored_, std::uint64_t(std::max<qsizetype>(ending.size() - 1, 0))));
    QByteArray read;
    QByteArrayView before = tail_;
    if (tail_.size() < needed) {
        // The count does not include this batch yet, so the range stops right before it.
        read = readStore_(stored_ - std::uint64_t(needed), stored_);
        before = read;
    }
    // Where the ending straddles the start of the batch comes first; then within the batch.
    qsizetype end = ending.isEmpty() ? 0 : -1;
    if (end < 0 && needed > 0) {
        QByteArray seam = before.last(needed).toByteArray();
        seam.append(batch.first(std::min(batch.size(), ending.size() - 1)));
        const qsizetype found = seam.indexOf(ending);
        // With ending ABCD, xAB before and CDE in the batch, the match at 1 gives 1 + 4 - 3 = 2
        // bytes of the batch.
        if (found >= 0)
            end = found + ending.size() - needed;
    }
    if (end < 0) {
        const qsizetype found = batch.indexOf(ending);
        if (found >= 0)
            end = found + ending.size();
    }
    Keep(before, batch);
    if (end >= 0 && endInBatch)
        *endInBatch = end;
    return end >= 0;
}

void ReplyEndingMatcher::Keep(QByteArrayView before, QByteArrayView batch) {
    stored_ += std::uint64_t(batch.size());
    if (batch.size() >= keep_) {
        tail_ = batch.last(keep_).toByteArray();
        return;
    }
    const qsizetype fromBefore = std::min(before.size(), keep_ - batch.size());
    // The view passed as before may point into tail_, so the new tail is built apart and moved in
    // last.
    QByteArray tail = before.last(fromBefore).toByteArray();
    tail.append(batch);
    tail_ = std::move(tail);
}

#include "text/replyending.h"

bool ReplyEndingArrived(QByteArrayView textEnd, QByteArrayView ending) {
    // The bytes before the batch are one fewer than the ending, so any occurrence ends inside
    // the batch.
    return ending.isEmpty() || textEnd.indexOf(ending) >= 0;
}

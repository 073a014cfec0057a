#pragma once

#include <QByteArrayView>

// Whether the awaited reply ending has arrived, checked as if every received byte had been
// appended on its own and the pane's tail compared after each: the ending is found when it ends at
// any byte of the latest batch. textEnd is the pane's last bytes, the batch and the (ending size
// - 1) bytes before it. An empty ending is found at every change.
bool ReplyEndingArrived(QByteArrayView textEnd, QByteArrayView ending);

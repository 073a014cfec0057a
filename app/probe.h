#pragma once

#include <QtGlobal>

class TMainForm;

// What the benchmarks measure from outside the process, switched on by the environment:
// COMTERM_PROBE=FILE writes a line to FILE each time the receive pane takes a batch
// ("r MICROSECONDS LENGTH") and each time it paints ("p MICROSECONDS HIGHEST-OFFSET-PAINTED"), the
// times as wall-clock microseconds since the epoch; COMTERM_PROBE_TIMER=1 also runs a 1 ms timer
// and writes, ten times a second, the longest gap between its turns ("l MICROSECONDS GAP"). Without
// the variable nothing is installed and each batch costs one test of a pointer.
namespace probe {

void Install(TMainForm& form);

// The receive pane holds this many bytes now.
void Received(qint64 length);

}  // namespace probe

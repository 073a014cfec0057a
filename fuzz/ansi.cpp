// The control-sequence parser over any bytes: fed in pieces cut at any places it gives the runs it
// gives over the whole input; the runs and the pending bytes cover the input exactly; a hidden run
// is one sequence, from its ESC, at most the bound long and without a line end; and after a restart
// it reads the input again as a new parser does.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "text/ansi.h"

using ansi::Parser;
using ansi::Run;

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// Text runs cut by the pieces are joined.
void Append(std::vector<Run>* all, const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        Check(run.length > 0);
        if (!all->empty() && !run.hidden && !all->back().hidden &&
            all->back().attributes == run.attributes)
            all->back().length += run.length;
        else
            all->push_back(run);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    std::uint32_t seed = data[0] * 2654435761u + 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;

    Parser whole;
    std::vector<Run> wholeRuns;
    whole.Feed(bytes, length, &wholeRuns);
    std::vector<Run> joined;
    Append(&joined, wholeRuns);
    Check(joined == wholeRuns);

    Parser split;
    std::vector<Run> splitRuns;
    for (std::size_t at = 0; at < length;) {
        seed = seed * 1103515245u + 12345u;
        // Mostly short pieces, now and then a long one.
        const std::size_t most = (seed >> 16) % 8 == 0 ? 300 : 6;
        const std::size_t piece = std::min(length - at, std::size_t((seed >> 8) % most));
        std::vector<Run> runs;
        split.Feed(bytes + at, piece, &runs);
        Check(split.Pending() < Parser::kMaxSequence);
        Append(&splitRuns, runs);
        at += piece;
    }
    Check(splitRuns == wholeRuns);
    Check(split.Pending() == whole.Pending() && split.Current() == whole.Current());

    std::size_t covered = 0;
    for (const Run& run : wholeRuns) {
        if (run.hidden) {
            Check(run.length <= Parser::kMaxSequence && bytes[covered] == '\x1b');
            Check(run.attributes == ansi::Attributes());
            for (std::size_t i = 0; i < run.length; ++i)
                Check(bytes[covered + i] != '\n' && bytes[covered + i] != '\r');
        }
        covered += run.length;
    }
    Check(covered + whole.Pending() == length);

    whole.Restart();
    std::vector<Run> again;
    whole.Feed(bytes, length, &again);
    Check(again == wholeRuns);
    return 0;
}

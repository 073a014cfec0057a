#pragma once

// The units of device text as a plain walk from each line start finds them in an encoding, with
// their cells: what the byte store's scan and anchors must agree with. Shared by the encoding
// tests and the store's fuzz target.
#include <algorithm>
#include <vector>

#include <QByteArray>

#include "pane/bytestore.h"
#include "text/encoding.h"

namespace plainwalk {

using Offset = pane::ByteStore::Offset;

struct Walk {
    struct Unit {
        Offset start;
        int length;
        int cells;
    };
    std::vector<std::vector<Unit>> lines;  // each line's units, its line break left out
    std::vector<Offset> lineStarts;
    Offset complete = 0;  // the bytes before it are walked; a unit or CR at it waits for more
    Offset maxCells = 0;
};

inline int CellsOf(encoding::Encoding chosen, const unsigned char* bytes, CharacterShape shape) {
    switch (chosen) {
        case encoding::Encoding::Utf8:
            return utf8::CellsOf(bytes, shape);
        case encoding::Encoding::Latin1:
            return latin1::CellsOf(bytes[0], shape);
        case encoding::Encoding::Gb18030:
            break;
    }
    return gb18030::CellsOf(bytes[0], shape);
}

inline Walk WalkBytes(const QByteArray& text, encoding::Encoding chosen) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.constData());
    const auto size = static_cast<Offset>(text.size());
    Walk walk;
    walk.lines.emplace_back();
    walk.lineStarts.push_back(0);
    Offset at = 0;
    Offset cells = 0;
    auto endLine = [&](Offset next) {
        walk.maxCells = std::max(walk.maxCells, cells);
        cells = 0;
        walk.lines.emplace_back();
        walk.lineStarts.push_back(next);
        at = next;
    };
    while (at < size) {
        if (bytes[at] == '\n') {
            endLine(at + 1);
            continue;
        }
        if (bytes[at] == '\r') {
            if (at + 1 == size)
                break;
            endLine(at + (bytes[at + 1] == '\n' ? 2 : 1));
            continue;
        }
        const CharacterShape shape = encoding::ShapeOf(chosen, bytes + at, size - at);
        if (shape.length == 0)
            break;
        const int unitCells = CellsOf(chosen, bytes + at, shape);
        walk.lines.back().push_back({at, int(shape.length), unitCells});
        cells += unitCells;
        at += shape.length;
    }
    walk.maxCells = std::max(walk.maxCells, cells);
    walk.complete = at;
    return walk;
}

}  // namespace plainwalk

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <vector>

#include "text/encoding.h"

// One line of a command list that does something.
struct CommandListItem {
    enum class Kind {
        Command,  // text: the command as typed into the command box
        Pause,    // milliseconds: one wait, where it stands
        Timeout,  // milliseconds: how long to wait for each reply from here on; 0 without limit
        Ending,   // text: the reply ending, as typed, from here on; empty: the window's again
        Dtr,      // on: the DTR line raised (true) or dropped
        Rts,      // on: the RTS line raised (true) or dropped
        Break,    // milliseconds: how long the break lasts, 1 or more
        Baud,     // baudRate: the line's rate from here on, 1 or more
    };
    int line = 0;  // counted from 1
    Kind kind = Kind::Command;
    QString text;
    int milliseconds = 0;
    bool on = false;
    int baudRate = 0;
};

struct CommandListContent {
    std::vector<CommandListItem> items;
    // The first line that could not be read, with what is wrong with it; 0 when every line was.
    int errorLine = 0;
    QString error;
};

// Reads a command list file: one command a line, written as typed into the command box; blank lines
// (empty or spaces and tabs only) and lines beginning with # are skipped; a line beginning with @
// is a directive (@pause <ms>, @timeout <ms>, @ending <text>, @dtr on|off, @rts on|off,
// @break <ms>, @baud <rate>). Lines end in LF or CR LF and are
// never trimmed. A file that is valid UTF-8, with or without a byte order mark, is read as UTF-8,
// any other as GB18030; one that is neither, or holds a byte 0, is no list: its first such line is
// the error.
CommandListContent ReadCommandList(QByteArrayView file);

// The commands as a command list that runs back to the same bytes, in UTF-8: a command that would
// read back as a blank line, a comment or a directive has its first character written as \xHH
// escapes of its bytes in the chosen encoding, and every line break inside a command as \x0D or
// \x0A.
QByteArray WriteCommandList(const QStringList& commands,
                            encoding::Encoding chosen = encoding::Encoding::Gb18030);

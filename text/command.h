#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The bytes one command puts on the line: the prefix, the command and the suffix, each typed text
// (GB18030 bytes) decoded by itself and then joined, so an escape never reaches across two parts:
// a command ending in a backslash followed by the suffix \r gives the command without the backslash
// and then a carriage return.
QByteArray ComposeCommand(QByteArrayView prefix, QByteArrayView command, QByteArrayView suffix);

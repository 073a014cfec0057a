#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include "text/encoding.h"

// The bytes one command puts on the line: the prefix, the command and the suffix, each typed text
// (bytes in the chosen encoding, GB18030 unless told) decoded by itself and then joined, so an
// escape never reaches across two parts: a command ending in a backslash followed by the suffix \r
// gives the command without the backslash and then a carriage return.
QByteArray ComposeCommand(QByteArrayView prefix, QByteArrayView command, QByteArrayView suffix,
                          encoding::Encoding chosen = encoding::Encoding::Gb18030);

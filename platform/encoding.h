#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// All 8-bit text of the program (device data, the settings file) is GB18030, a superset of GB2312
// and GBK with ASCII unchanged. Widgets hold Unicode; these convert at the edge.
QByteArray ToAnsi(QStringView text);
QString FromAnsi(QByteArrayView bytes);

}  // namespace platform

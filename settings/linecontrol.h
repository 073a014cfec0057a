#pragma once

#include <QString>

#include "platform/serialport.h"
#include "settings/schema.h"
#include "text/encoding.h"

namespace platform {
class IniFile;
}

// The line beyond the four settings of the strip, per port name, in a section of its own
// ([line COM1] and so on): a rate of its own, flow control, DTR and RTS at the open, the driver's
// RS-485 mode, the lengths of a pulse and of a break, and the encoding its text is read and sent
// in.
namespace settings {

Setting LineBaudRate(const QString& portName);          // 0: the list's rate
Setting LineFlowControl(const QString& portName);       // none, rts/cts, xon/xoff
Setting LineDtrAtOpen(const QString& portName);         // 1 on, 0 off
Setting LineRtsAtOpen(const QString& portName);         // 1 on, 0 off
Setting LineRs485(const QString& portName);             // empty: as the driver has it; 1 on; 0 off
Setting LineRs485RtsOnSend(const QString& portName);    // 1: RTS high while sending
Setting LineRs485DelayBefore(const QString& portName);  // milliseconds
Setting LineRs485DelayAfter(const QString& portName);   // milliseconds
Setting LinePulse(const QString& portName);             // milliseconds of a DTR or RTS pulse
Setting LineBreak(const QString& portName);             // milliseconds of a break
Setting LineEncoding(const QString& portName);          // GB18030, UTF-8 or Latin-1

// What the open applies, as the file has it; without a file, the defaults. A value that is no
// number or out of range reads as its default.
platform::LineControl ReadLineControl(const platform::IniFile* file, const QString& portName);
void WriteLineControl(platform::IniFile& file, const QString& portName,
                      const platform::LineControl& control);
int ReadPulseMilliseconds(const platform::IniFile* file, const QString& portName);
int ReadBreakMilliseconds(const platform::IniFile* file, const QString& portName);

// The encoding of the port's text; GB18030 without a file, or for a name that is no encoding's.
encoding::Encoding ReadEncoding(const platform::IniFile* file, const QString& portName);
void WriteEncoding(platform::IniFile& file, const QString& portName, encoding::Encoding chosen);

// The words of the flow control in the file.
QString FlowControlName(platform::FlowControl flow);

// The longest pulse, break and RS-485 delay the settings take, and the highest rate.
inline constexpr int kMostLineMilliseconds = 60000;
inline constexpr int kMostBaudRate = 100000000;

}  // namespace settings

#pragma once

#include <QString>
#include <vector>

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
Setting LineResetSequence(const QString& portName);     // the steps of "Reset Device", as text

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

// One step of the reset sequence: DTR and RTS set so (true: raised, as the driver's TIOCM bit
// set), then held for the time before the next step.
struct LineStep {
    bool dtr = false;
    bool rts = false;
    int milliseconds = 0;
    bool operator==(const LineStep&) const = default;
};

// The reset sequence in words, as the settings file and the dialog have it: steps apart by `;`,
// each giving both lines and, but for the last, how long they are held:
//     dtr=0 rts=1 100ms; dtr=0 rts=0
// A line's state is 0 or 1 (also off or on), a time a whole number of ms up to
// kMostLineMilliseconds (`100ms` or `100 ms`); upper or lower case, any spaces. The last step
// takes no time: the lines stay so until the next change.
struct ParsedSteps {
    std::vector<LineStep> steps;
    QString error;  // why the text is no sequence; empty when it is one
};
ParsedSteps ParseResetSequence(const QString& text);
QString FormatResetSequence(const std::vector<LineStep>& steps);
// DTR low and RTS high for 100 ms, then both low: the reset of a board whose DTR and RTS drive
// its boot and enable pins through two transistors (ESP8266 and ESP32 boards).
inline constexpr int kResetMilliseconds = 100;
std::vector<LineStep> DefaultResetSequence();
// The port's sequence; a file without one, or with an empty one, gives the default. A sequence
// the file has that is no sequence is not replaced by the default: its error says why.
ParsedSteps ReadResetSequence(const platform::IniFile* file, const QString& portName);
inline constexpr int kMostResetSteps = 32;

// The longest pulse, break and RS-485 delay the settings take, and the highest rate.
inline constexpr int kMostLineMilliseconds = 60000;
inline constexpr int kMostBaudRate = 100000000;

}  // namespace settings

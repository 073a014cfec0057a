#pragma once

#include <QString>

namespace platform {
class IniFile;
}

// Every section and key that comterm owns in its settings file, each with what it reads as while
// the file has no line for it. Every reader and writer goes through these names, and through
// IniFile, which keeps every line that is not ours.
namespace settings {

struct Setting {
    QString section;
    QString key;
    QString fallback;
};

// [serial port]: the settings strip.
extern const Setting kTransmitPrefix;
extern const Setting kTransmitSuffix;
extern const Setting kWaitForReply;
extern const Setting kWaitReplyText;
extern const Setting kPort;
extern const Setting kBaud;
extern const Setting kParity;
extern const Setting kDataBits;
extern const Setting kStopBits;
// The order of the strip's keys in a file written on a first start.
inline constexpr const Setting* kSerialPort[] = {&kTransmitPrefix, &kTransmitSuffix, &kWaitForReply,
                                                 &kWaitReplyText,  &kPort,           &kBaud,
                                                 &kParity,         &kDataBits,       &kStopBits};

// [arrival times]: the gutters shown ("1") and the format of their labels (0 to 3).
extern const Setting kArrivalTimesShown;
extern const Setting kArrivalTimeFormat;

// [view]: the hex views ("1"), the panes' font (the panes' own by default) and the zoom in pixels.
extern const Setting kReceiveHex;
extern const Setting kTransmitHex;
extern const Setting kFontFamily;
extern const Setting kFontSize;
extern const Setting kZoom;
extern const Setting kAnsiColours;

// [recording]: the last recording's folder (none of its own: the reader gives the save dialog's),
// its form (1 exact bytes, 2 stamped text) and whether it was added to a file's end ("1").
extern const Setting kRecordingFolder;
extern const Setting kRecordingForm;
extern const Setting kRecordingAppend;

// [history]: how many megabytes of the panes' history stay in memory before the oldest goes to a
// file in the cache folder (a whole number, at least 1).
extern const Setting kHistoryMemory;

// [device return]: whether a port whose device hung up opens it again when it is back.
extern const Setting kOpenAgain;
// On unless the file turns it off; without a settings file, on.
bool OpensDevicesAgain(const platform::IniFile* file);

// [port devices]: the device a port name opens, keyed by the name. Without an entry COM1 to COM9
// open /dev/ttyS0 to /dev/ttyS8, and any other name nothing.
QString DefaultPortDevice(const QString& portName);
// The name of the port list's entry at the index: COM1 for 0.
QString PortName(int index);
Setting PortDevice(const QString& portName);

// The setting's value, or its fallback (or `fallback`) while the file has no line for it.
QString Read(const platform::IniFile& file, const Setting& setting);
QString Read(const platform::IniFile& file, const Setting& setting, const QString& fallback);
void Write(platform::IniFile& file, const Setting& setting, const QString& value);

}  // namespace settings

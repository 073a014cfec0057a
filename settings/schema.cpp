/*
 * Defines the settings as constants of section, key and default, and passes reads and writes on to
 * the settings file by those names. Values and defaults are text throughout; turning them into
 * numbers or switches is left to whoever reads them. Port devices are the exception among the
 * constants, since their key is the port's name and the setting is built at each call.
 */
#include "settings/schema.h"

#include "platform/inifile.h"
#include "platform/panefont.h"

namespace settings {
namespace {

// These stay above the settings that copy them: globals of one source file are initialised from
// top to bottom, so a setting placed earlier would copy a string not yet built.
const QString kSerialPortSection = QStringLiteral("serial port");
const QString kArrivalTimes = QStringLiteral("arrival times");
const QString kView = QStringLiteral("view");
const QString kRecording = QStringLiteral("recording");
const QString kPortDevices = QStringLiteral("port devices");

}  // namespace

const Setting kTransmitPrefix{kSerialPortSection, QStringLiteral("Transmit Prefix string"),
                              QStringLiteral("<1/")};
// The default is two characters, a backslash and an "r", not a carriage return.
const Setting kTransmitSuffix{kSerialPortSection, QStringLiteral("Transmit Suffix string"),
                              QStringLiteral("\\r")};
const Setting kWaitForReply{kSerialPortSection, QStringLiteral("Wait for reply"),
                            QStringLiteral("0")};
const Setting kWaitReplyText{kSerialPortSection, QStringLiteral("Wait reply text"),
                             QStringLiteral("]")};
const Setting kPort{kSerialPortSection, QStringLiteral("Port"), QStringLiteral("0")};
const Setting kBaud{kSerialPortSection, QStringLiteral("Baud"), QStringLiteral("6")};
const Setting kParity{kSerialPortSection, QStringLiteral("Parity"), QStringLiteral("0")};
const Setting kDataBits{kSerialPortSection, QStringLiteral("DataBits"), QStringLiteral("3")};
const Setting kStopBits{kSerialPortSection, QStringLiteral("Stopbits"), QStringLiteral("0")};

const Setting kArrivalTimesShown{kArrivalTimes, QStringLiteral("Shown"), QStringLiteral("0")};
const Setting kArrivalTimeFormat{kArrivalTimes, QStringLiteral("Format"), QStringLiteral("0")};

const Setting kReceiveHex{kView, QStringLiteral("ReceiveHex"), QStringLiteral("0")};
const Setting kTransmitHex{kView, QStringLiteral("TransmitHex"), QStringLiteral("0")};
const Setting kFontFamily{kView, QStringLiteral("FontFamily"), platform::kPaneFontFamily};
const Setting kFontSize{kView, QStringLiteral("FontSize"),
                        QString::number(platform::kPaneFontPixels)};
const Setting kZoom{kView, QStringLiteral("Zoom"), QStringLiteral("0")};
const Setting kAnsiColours{QStringLiteral("ansi colours"), QStringLiteral("Shown"),
                           QStringLiteral("0")};

const Setting kRecordingFolder{kRecording, QStringLiteral("Folder"), QString()};
const Setting kRecordingForm{kRecording, QStringLiteral("Form"), QStringLiteral("1")};
const Setting kRecordingAppend{kRecording, QStringLiteral("Append"), QStringLiteral("0")};

const Setting kHistoryMemory{QStringLiteral("history"), QStringLiteral("Memory MB"),
                             QStringLiteral("256")};
const Setting kOpenAgain{QStringLiteral("device return"), QStringLiteral("Open again"),
                         QStringLiteral("1")};

bool OpensDevicesAgain(const platform::IniFile* file) {
    // Only an exact "0" turns it off; the text is not trimmed here, and an empty value counts as
    // on.
    return !file || Read(*file, kOpenAgain) != QLatin1String("0");
}

QString DefaultPortDevice(const QString& portName) {
    // The length check keeps out "COM10", and the digit range "COM0". "COM3" gives /dev/ttyS2, as
    // the device numbers start at 0. The prefix is matched in upper case only.
    if (portName.size() == 4 && portName.startsWith(QLatin1String("COM")) &&
        portName[3] >= QLatin1Char('1') && portName[3] <= QLatin1Char('9'))
        return QStringLiteral("/dev/ttyS%1").arg(portName[3].digitValue() - 1);
    return QString();
}

QString PortName(int index) {
    // The index is not checked: 9 gives "COM10", a name without a default device.
    return QStringLiteral("COM%1").arg(index + 1);
}

Setting PortDevice(const QString& portName) {
    return {kPortDevices, portName, DefaultPortDevice(portName)};
}

QString Read(const platform::IniFile& file, const Setting& setting) {
    return Read(file, setting, setting.fallback);
}

QString Read(const platform::IniFile& file, const Setting& setting, const QString& fallback) {
    // The caller's fallback takes the place of setting.fallback, which is not looked at here.
    return file.ReadString(setting.section, setting.key, fallback);
}

void Write(platform::IniFile& file, const Setting& setting, const QString& value) {
    // The value is passed on even where it equals the fallback.
    file.WriteString(setting.section, setting.key, value);
}

}  // namespace settings

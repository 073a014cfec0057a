#include "settings/linecontrol.h"

#include "platform/inifile.h"
#include "platform/modemlines.h"

namespace settings {
namespace {

Setting LineSetting(const QString& portName, const QString& key, const QString& fallback) {
    return {QStringLiteral("line ") + portName, key, fallback};
}

QString Value(const platform::IniFile* file, const Setting& setting) {
    return file ? Read(*file, setting) : setting.fallback;
}

// A whole number from `low` to `high`, or the setting's default.
int Number(const platform::IniFile* file, const Setting& setting, int low, int high) {
    bool ok = false;
    const int value = Value(file, setting).trimmed().toInt(&ok);
    return ok && value >= low && value <= high ? value : setting.fallback.toInt();
}

QString OnOff(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

}  // namespace

Setting LineBaudRate(const QString& portName) {
    return LineSetting(portName, QStringLiteral("Baud rate"), QStringLiteral("0"));
}
Setting LineFlowControl(const QString& portName) {
    return LineSetting(portName, QStringLiteral("Flow control"), QStringLiteral("none"));
}
Setting LineDtrAtOpen(const QString& portName) {
    return LineSetting(portName, QStringLiteral("DTR at open"), QStringLiteral("1"));
}
Setting LineRtsAtOpen(const QString& portName) {
    return LineSetting(portName, QStringLiteral("RTS at open"), QStringLiteral("1"));
}
Setting LineRs485(const QString& portName) {
    return LineSetting(portName, QStringLiteral("RS-485"), QString());
}
Setting LineRs485RtsOnSend(const QString& portName) {
    return LineSetting(portName, QStringLiteral("RS-485 RTS on send"), QStringLiteral("1"));
}
Setting LineRs485DelayBefore(const QString& portName) {
    return LineSetting(portName, QStringLiteral("RS-485 delay before send"), QStringLiteral("0"));
}
Setting LineRs485DelayAfter(const QString& portName) {
    return LineSetting(portName, QStringLiteral("RS-485 delay after send"), QStringLiteral("0"));
}
Setting LinePulse(const QString& portName) {
    return LineSetting(portName, QStringLiteral("Pulse ms"), QStringLiteral("100"));
}
Setting LineBreak(const QString& portName) {
    return LineSetting(portName, QStringLiteral("Break ms"), QStringLiteral("250"));
}

Setting LineEncoding(const QString& portName) {
    return LineSetting(portName, QStringLiteral("Encoding"), QStringLiteral("GB18030"));
}

encoding::Encoding ReadEncoding(const platform::IniFile* file, const QString& portName) {
    return encoding::FromName(Value(file, LineEncoding(portName)))
        .value_or(encoding::Encoding::Gb18030);
}

void WriteEncoding(platform::IniFile& file, const QString& portName, encoding::Encoding chosen) {
    Write(file, LineEncoding(portName), encoding::Name(chosen));
}

QString FlowControlName(platform::FlowControl flow) {
    switch (flow) {
        case platform::FlowControl::None:
            break;
        case platform::FlowControl::RtsCts:
            return QStringLiteral("rts/cts");
        case platform::FlowControl::XonXoff:
            return QStringLiteral("xon/xoff");
    }
    return QStringLiteral("none");
}

platform::LineControl ReadLineControl(const platform::IniFile* file, const QString& portName) {
    platform::LineControl control;
    control.customBaudRate = Number(file, LineBaudRate(portName), 0, kMostBaudRate);
    const QString flow = Value(file, LineFlowControl(portName)).trimmed().toLower();
    for (platform::FlowControl choice :
         {platform::FlowControl::RtsCts, platform::FlowControl::XonXoff})
        if (flow == FlowControlName(choice))
            control.flow = choice;
    control.dtr = Value(file, LineDtrAtOpen(portName)).trimmed() != QLatin1String("0");
    control.rts = Value(file, LineRtsAtOpen(portName)).trimmed() != QLatin1String("0");
    const QString rs485 = Value(file, LineRs485(portName)).trimmed();
    if (rs485 == QLatin1String("0") || rs485 == QLatin1String("1")) {
        platform::Rs485Settings mode;
        mode.enabled = rs485 == QLatin1String("1");
        mode.rtsHighOnSend =
            Value(file, LineRs485RtsOnSend(portName)).trimmed() != QLatin1String("0");
        mode.delayBeforeSendMs =
            Number(file, LineRs485DelayBefore(portName), 0, kMostLineMilliseconds);
        mode.delayAfterSendMs =
            Number(file, LineRs485DelayAfter(portName), 0, kMostLineMilliseconds);
        control.rs485 = mode;
    }
    return control;
}

void WriteLineControl(platform::IniFile& file, const QString& portName,
                      const platform::LineControl& control) {
    Write(file, LineBaudRate(portName), QString::number(control.customBaudRate));
    Write(file, LineFlowControl(portName), FlowControlName(control.flow));
    Write(file, LineDtrAtOpen(portName), OnOff(control.dtr));
    Write(file, LineRtsAtOpen(portName), OnOff(control.rts));
    Write(file, LineRs485(portName), control.rs485 ? OnOff(control.rs485->enabled) : QString());
    if (control.rs485) {
        Write(file, LineRs485RtsOnSend(portName), OnOff(control.rs485->rtsHighOnSend));
        Write(file, LineRs485DelayBefore(portName),
              QString::number(control.rs485->delayBeforeSendMs));
        Write(file, LineRs485DelayAfter(portName),
              QString::number(control.rs485->delayAfterSendMs));
    }
}

int ReadPulseMilliseconds(const platform::IniFile* file, const QString& portName) {
    return Number(file, LinePulse(portName), 1, kMostLineMilliseconds);
}

int ReadBreakMilliseconds(const platform::IniFile* file, const QString& portName) {
    return Number(file, LineBreak(portName), 1, kMostLineMilliseconds);
}

}  // namespace settings

// The window's section of the settings file: the settings strip in [serial port].
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "app/mainwindow.h"
#include "platform/inifile.h"
#include "platform/strtoint.h"
#include "settings/schema.h"

namespace {

// A list position outside the list leaves the box with nothing selected.
void SelectPosition(QComboBox* box, int position) {
    box->setCurrentIndex(position >= 0 && position < box->count() ? position : -1);
}

}  // namespace

void TMainForm::WriteDefaultSettings() {
    for (const settings::Setting* setting : settings::kSerialPort)
        settings::Write(*IniFile, *setting, setting->fallback);
}

// Each key is applied before the next is read, so a bad number stops the loading at its key with
// the keys before it loaded.
void TMainForm::LoadSettings() {
    auto read = [this](const settings::Setting& setting) {
        return settings::Read(*IniFile, setting);
    };
    auto readNumber = [&read](const settings::Setting& setting) {
        return platform::StrToInt(read(setting));
    };
    TransPrefix->setText(read(settings::kTransmitPrefix));
    TransSuffix->setText(read(settings::kTransmitSuffix));
    Wait->setChecked(readNumber(settings::kWaitForReply) != 0);
    WaitingText->setText(read(settings::kWaitReplyText));
    SelectPosition(Port, readNumber(settings::kPort));
    SelectPosition(Baud, readNumber(settings::kBaud));
    SelectPosition(Parity, readNumber(settings::kParity));
    SelectPosition(DataBits, readNumber(settings::kDataBits));
    SelectPosition(StopBits, readNumber(settings::kStopBits));
}

void TMainForm::SaveSettings() {
    auto write = [this](const settings::Setting& setting, const QString& value) {
        settings::Write(*IniFile, setting, value);
    };
    write(settings::kTransmitPrefix, TransPrefix->text());
    write(settings::kTransmitSuffix, TransSuffix->text());
    write(settings::kWaitForReply, Wait->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    write(settings::kWaitReplyText, WaitingText->text());
    write(settings::kPort, QString::number(Port->currentIndex()));
    write(settings::kBaud, QString::number(Baud->currentIndex()));
    write(settings::kParity, QString::number(Parity->currentIndex()));
    write(settings::kDataBits, QString::number(DataBits->currentIndex()));
    write(settings::kStopBits, QString::number(StopBits->currentIndex()));
}

// The settings file operations of the main window: the nine keys of section "serial port".
#include "app/mainwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "platform/inifile.h"
#include "platform/strtoint.h"

namespace {

const QString kSection = QStringLiteral("serial port");

// A key of the section with its default value.
struct Setting {
    QString key;
    QString fallback;
};

const Setting kPrefix{QStringLiteral("Transmit Prefix string"), QStringLiteral("<1/")};
const Setting kSuffix{QStringLiteral("Transmit Suffix string"), QStringLiteral("\\r")};
const Setting kWait{QStringLiteral("Wait for reply"), QStringLiteral("0")};
const Setting kWaitText{QStringLiteral("Wait reply text"), QStringLiteral("]")};
const Setting kPort{QStringLiteral("Port"), QStringLiteral("0")};
const Setting kBaud{QStringLiteral("Baud"), QStringLiteral("6")};
const Setting kParity{QStringLiteral("Parity"), QStringLiteral("0")};
const Setting kDataBits{QStringLiteral("DataBits"), QStringLiteral("3")};
const Setting kStopBits{QStringLiteral("Stopbits"), QStringLiteral("0")};

// The order in which the keys are written.
const Setting* const kAllSettings[] = {&kPrefix, &kSuffix, &kWait,     &kWaitText, &kPort,
                                       &kBaud,   &kParity, &kDataBits, &kStopBits};

// A list position outside the list leaves the box with nothing selected.
void SelectPosition(QComboBox* box, int position) {
    box->setCurrentIndex(position >= 0 && position < box->count() ? position : -1);
}

}  // namespace

void TMainForm::WriteDefaultSettings() {
    for (const Setting* setting : kAllSettings)
        IniFile->WriteString(kSection, setting->key, setting->fallback);
}

// Each key is applied before the next is read, so a bad number stops the loading at its key with
// the keys before it loaded.
void TMainForm::LoadSettings() {
    auto read = [this](const Setting& setting) {
        return IniFile->ReadString(kSection, setting.key, setting.fallback);
    };
    auto readNumber = [&read](const Setting& setting) { return platform::StrToInt(read(setting)); };
    TransPrefix->setText(read(kPrefix));
    TransSuffix->setText(read(kSuffix));
    Wait->setChecked(readNumber(kWait) != 0);
    WaitingText->setText(read(kWaitText));
    SelectPosition(Port, readNumber(kPort));
    SelectPosition(Baud, readNumber(kBaud));
    SelectPosition(Parity, readNumber(kParity));
    SelectPosition(DataBits, readNumber(kDataBits));
    SelectPosition(StopBits, readNumber(kStopBits));
}

void TMainForm::SaveSettings() {
    auto write = [this](const Setting& setting, const QString& value) {
        IniFile->WriteString(kSection, setting.key, value);
    };
    write(kPrefix, TransPrefix->text());
    write(kSuffix, TransSuffix->text());
    write(kWait, Wait->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    write(kWaitText, WaitingText->text());
    write(kPort, QString::number(Port->currentIndex()));
    write(kBaud, QString::number(Baud->currentIndex()));
    write(kParity, QString::number(Parity->currentIndex()));
    write(kDataBits, QString::number(DataBits->currentIndex()));
    write(kStopBits, QString::number(StopBits->currentIndex()));
}

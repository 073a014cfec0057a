#pragma once

#include <QDialog>
#include <array>
#include <vector>

#include "platform/serialport.h"
#include "settings/linecontrol.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

namespace platform {
class IniFile;
}

// The line beyond the strip's four settings, for each port name COM1 to COM4: a rate not in the
// list, flow control, DTR and RTS at the open, the driver's RS-485 mode, the lengths of a pulse
// and a break, and the steps of "Reset Device". The line's settings take effect at the next open,
// the pulse, the break and the reset the next time they are asked for. What the user confirms is
// written to the port's own section of the settings file.
class LineDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPorts = 4;

    // Shows the settings of `portName` first.
    LineDialog(platform::IniFile* file, const QString& portName, QWidget* parent = nullptr);

    // Writes every port's settings; every other line of the settings file stays.
    void Save();

    QComboBox* ForPort;
    QLineEdit* BaudRate;  // empty: the list's rate
    QComboBox* FlowControl;
    QComboBox* DtrAtOpen;
    QComboBox* RtsAtOpen;
    QComboBox* Rs485;  // as the driver has it, on, off
    QCheckBox* Rs485RtsOnSend;
    QSpinBox* Rs485DelayBefore;
    QSpinBox* Rs485DelayAfter;
    QSpinBox* PulseLength;
    QSpinBox* BreakLength;
    QLineEdit* ResetSequence;  // as settings::ParseResetSequence reads it; empty: the default

    void accept() override;

private:
    struct PortChoices {
        platform::LineControl control;
        platform::Rs485Settings rs485;  // kept while RS-485 is left as the driver has it
        int pulse = 0;
        int breakLength = 0;
        QString resetText;                      // as shown
        std::vector<settings::LineStep> reset;  // as the text reads, if it does
        bool resetRead = false;
    };
    void Show(int port);
    // The controls into the port's choices; false, with a box, when the rate is no rate or the
    // reset sequence no sequence.
    bool Take(int port);
    void EnableRs485();

    platform::IniFile* settings_;
    std::array<PortChoices, kPorts> ports_;
    std::array<PortChoices, kPorts> read_;  // as the file had them: only a change is written
    int shown_ = 0;
};

#pragma once

#include <QDialog>
#include <array>
#include <vector>

#include "serial/devices.h"

class QCheckBox;
class QComboBox;
class QTableWidget;

namespace platform {
class IniFile;
}

// The system's serial devices, live, and the device each port name opens. What the user confirms
// is written to the settings file: [port devices] by the device's stable name where it has one,
// and the switch for opening a device again when it comes back in a section of its own.
class DeviceDialog : public QDialog {
    Q_OBJECT
public:
    DeviceDialog(platform::IniFile* file, QWidget* parent = nullptr);

    // Writes what changed; every other line of the settings file stays.
    void Save();

    static constexpr int kPorts = 4;
    QTableWidget* DeviceList;
    std::array<QComboBox*, kPorts> PortDevice;  // COM1 to COM4: none, a device or a typed path
    QCheckBox* OpenAgain;

private:
    void Refresh();
    // What a choice writes: empty for none.
    QString ChosenPath(int port) const;

    platform::IniFile* settings_;
    std::vector<SerialDevice> devices_;
    DeviceMonitor monitor_;
};

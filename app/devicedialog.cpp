/*
 * Shows the serial devices present in a table and lets the user choose, for four port names, the
 * device or typed path to open. The constructor builds the widgets, fills them through Refresh and
 * then sets the stored choices; from then on the monitor's signals run Refresh again when a device
 * comes or goes. Refresh keeps devices_, the table and the drop-down lists in step, and ChosenPath
 * looks the chosen text up in that same devices_. Closing the dialog writes nothing: Save, a
 * separate call, turns the choices into settings.
 */
#include "app/devicedialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/inifile.h"
#include "settings/schema.h"

namespace {

// The device a port name opens without an entry.
QString DefaultDevice(int port) {
    return settings::DefaultPortDevice(settings::PortName(port));
}

// Shown as entry 0 of a port's box and compared in ChosenPath to recognise the choice of no
// device, so both must get the text from here.
QString NoneItem(int port) {
    return QStringLiteral("None (%1)").arg(DefaultDevice(port));
}

}  // namespace

DeviceDialog::DeviceDialog(platform::IniFile* file, QWidget* parent)
    : QDialog(parent), settings_(file) {
    setObjectName(QStringLiteral("DeviceDialog"));
    setWindowTitle(QStringLiteral("Port Devices"));
    auto* layout = new QVBoxLayout(this);

    layout->addWidget(new QLabel(QStringLiteral("Serial Devices Present"), this));
    DeviceList = new QTableWidget(0, 7, this);
    DeviceList->setObjectName(QStringLiteral("DeviceList"));
    DeviceList->setHorizontalHeaderLabels(
        {QStringLiteral("Stable Name"), QStringLiteral("Kernel Name"), QStringLiteral("What It Is"),
         QStringLiteral("VID:PID"), QStringLiteral("Serial Number"), QStringLiteral("Driver"),
         QStringLiteral("Held By")});
    DeviceList->verticalHeader()->hide();
    DeviceList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DeviceList->setSelectionBehavior(QAbstractItemView::SelectRows);
    DeviceList->horizontalHeader()->setStretchLastSection(true);
    DeviceList->setTextElideMode(Qt::ElideMiddle);
    DeviceList->setWordWrap(false);
    layout->addWidget(DeviceList);

    auto* ports = new QGridLayout;
    for (int port = 0; port < kPorts; ++port) {
        auto* label = new QLabel(settings::PortName(port), this);
        PortDevice[port] = new QComboBox(this);
        PortDevice[port]->setObjectName(settings::PortName(port));
        PortDevice[port]->setEditable(true);
        // Without this, Enter in the edit field would add the typed text to the list.
        PortDevice[port]->setInsertPolicy(QComboBox::NoInsert);
        PortDevice[port]->addItem(NoneItem(port));
        label->setBuddy(PortDevice[port]);
        ports->addWidget(label, port, 0);
        ports->addWidget(PortDevice[port], port, 1);
    }
    ports->setColumnStretch(1, 1);
    layout->addLayout(ports);

    OpenAgain = new QCheckBox(QStringLiteral("Open the device again when it is back"), this);
    OpenAgain->setObjectName(QStringLiteral("OpenAgain"));
    layout->addWidget(OpenAgain);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    Refresh();
    for (int port = 0; port < kPorts; ++port) {
        const settings::Setting device = settings::PortDevice(settings::PortName(port));
        const QString mapped = settings_ ? settings::Read(*settings_, device) : device.fallback;
        // An entry that names the default looks the same as no entry: both show the none item, as
        // does a dialog without a settings file.
        if (mapped == device.fallback)
            PortDevice[port]->setCurrentIndex(0);
        else
            PortDevice[port]->setEditText(mapped);
    }
    OpenAgain->setChecked(settings::OpensDevicesAgain(settings_));
    // Devices plugged in or pulled out while the dialog is open show at once.
    connect(&monitor_, &DeviceMonitor::Added, this, &DeviceDialog::Refresh);
    connect(&monitor_, &DeviceMonitor::Removed, this, &DeviceDialog::Refresh);
    // Wide enough for every column of the list, within reason.
    int columns = 0;
    for (int column = 0; column < DeviceList->columnCount(); ++column)
        columns += DeviceList->columnWidth(column);
    // Columns adding up to 700 give a width of 760; 500 give 640, the least, and 1200 give 1000,
    // the most.
    resize(std::clamp(columns + 60, 640, 1000), 380);
}

void DeviceDialog::Refresh() {
    devices_ = ListSerialDevices();
    DeviceList->setRowCount(int(devices_.size()));
    for (int row = 0; row < int(devices_.size()); ++row) {
        const SerialDevice& device = devices_[row];
        // The order is that of the header labels set in the constructor; a column added here needs
        // a label there and a higher column count.
        const QStringList cells = {device.StableName(), device.kernelName, device.WhatItIs(),
                                   device.VidPid(),     device.serial,     device.driver,
                                   device.holders};
        for (int column = 0; column < cells.size(); ++column)
            DeviceList->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    DeviceList->resizeColumnsToContents();
    // A by-id name is long: it is shortened in its middle, and whole in its tooltip.
    DeviceList->setColumnWidth(0, std::min(DeviceList->columnWidth(0), 280));
    for (int row = 0; row < DeviceList->rowCount(); ++row)
        DeviceList->item(row, 0)->setToolTip(DeviceList->item(row, 0)->text());
    // The choices follow the list; what the user typed or picked stays.
    for (int port = 0; port < kPorts; ++port) {
        QComboBox* box = PortDevice[port];
        const QSignalBlocker blocker(box);
        // Read before the entries go, since removing the current one changes the text in the edit
        // field. Entry 0, the none item, stays.
        const QString text = box->currentText();
        while (box->count() > 1)
            box->removeItem(1);
        for (const SerialDevice& device : devices_) {
            box->addItem(device.StableName());
            box->setItemData(box->count() - 1,
                             QStringLiteral("%1 %2").arg(device.kernelName, device.WhatItIs()),
                             Qt::ToolTipRole);
        }
        const int index = box->findText(text);
        // A name still in the list becomes the current entry again. The name of a device just
        // pulled out, or a typed path that is no entry, goes back as plain text.
        if (index >= 0)
            box->setCurrentIndex(index);
        else
            box->setEditText(text);
    }
}

// Blanks around the text do not count. An empty box, the none item and the default device typed
// out all mean no choice.
QString DeviceDialog::ChosenPath(int port) const {
    const QString text = PortDevice[port]->currentText().trimmed();
    if (text.isEmpty() || text == NoneItem(port) || text == DefaultDevice(port))
        return QString();
    // Text that matches a device of the last refresh is stored under that device's stable name,
    // even if another of its paths was typed.
    if (const SerialDevice* device = DeviceAtPath(devices_, text))
        return device->StableName();
    // No listed device matches: the text is kept, so a device that is not plugged in can be chosen
    // too.
    return text;
}

void DeviceDialog::Save() {
    if (!settings_)
        return;
    for (int port = 0; port < kPorts; ++port) {
        const settings::Setting device = settings::PortDevice(settings::PortName(port));
        QString chosen = ChosenPath(port);
        if (chosen.isEmpty())
            chosen = device.fallback;  // none: an entry that is there names the default
        // Comparing first leaves unchanged settings alone. Choosing none writes nothing where the
        // default is read already, and writes the default over another device.
        if (chosen != settings::Read(*settings_, device))
            settings::Write(*settings_, device, chosen);
    }
    const QString follow = OpenAgain->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    if (settings::Read(*settings_, settings::kOpenAgain) != follow)
        settings::Write(*settings_, settings::kOpenAgain, follow);
}

#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "formfixture.h"
#include "pty.h"

// A settings file of defaults whose COM1 opens the device.
QByteArray SettingsWithDevice(const QString& device, const QByteArray& serialPortLines = {});

// A window whose COM1 is the slave of a pseudo-terminal that the test holds as the device.
struct PortFixture {
    // Extra lines for section [serial port] (they come first, so they win over the defaults).
    explicit PortFixture(const QByteArray& serialPortLines = {});
    // Opens the port with ConfigPort.
    void Open();
    // Maps COM1 to another device in the settings file.
    void MapTo(const QString& device);

    PtyPair pty;
    FormFixture fixture;
    TMainForm& form;
};

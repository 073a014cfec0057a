/*
 * Joins a pseudo-terminal to a main window by writing the slave's path into the settings as COM1
 * before the window is built.
 */
#include "portfixture.h"

#include <QFile>
#include <QPushButton>
#include <QTest>

QByteArray SettingsWithDevice(const QString& device, const QByteArray& serialPortLines) {
    QByteArray defaults = DefaultSettingsFile();
    // Inserts right below the section header: its line feed is at index 14, so the lines start at
    // 15.
    defaults.insert(defaults.indexOf('\n') + 1, serialPortLines);
    return defaults + "[port devices]\r\nCOM1=" + device.toLocal8Bit() + "\r\n";
}

PortFixture::PortFixture(const QByteArray& serialPortLines)
    : fixture(SettingsWithDevice(pty.SlavePath(), serialPortLines)), form(fixture.Open()) {}

void PortFixture::Open() {
    form.ConfigPort->click();
    QVERIFY(form.PortHandle != INVALID_HANDLE_VALUE);
}

void PortFixture::MapTo(const QString& device) {
    // Opening truncates the file, so extra lines given to the constructor are dropped.
    QFile settings(fixture.IniPath());
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(SettingsWithDevice(device));
}

/*
 * Sets up a main window whose program path lies in a temporary folder. The constructor prepares
 * path and settings, Open builds the window, and the destructor closes it if still visible.
 */
#include "formfixture.h"

#include <QFile>
#include <QTest>

#include "platform/application.h"

FormFixture::FormFixture(std::optional<QByteArray> settings) {
    platform::SetProgramPath(dir_.path() + QStringLiteral("/comterm"));
    if (settings) {
        QFile file(IniPath());
        if (file.open(QIODevice::WriteOnly))
            file.write(*settings);
    }
}

FormFixture::~FormFixture() {
    // Null if Open was never called. The members still exist here, so boxes can answer what
    // closing asks.
    if (form_ && form_->isVisible())
        form_->close();
}

TMainForm& FormFixture::Open() {
    form_ = std::make_unique<TMainForm>();
    form_->show();
    form_->activateWindow();
    (void)QTest::qWaitForWindowActive(form_.get());
    return *form_;
}

bool FormFixture::Close() {
    return form_->close();
}

QByteArray FormFixture::IniBytes() const {
    QFile file(IniPath());
    // A missing file and an empty one both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray DefaultSettingsFile() {
    // The doubled backslash in the suffix line stores a backslash and an r, not a carriage return.
    return "[serial port]\r\n"
           "Transmit Prefix string=<1/\r\n"
           "Transmit Suffix string=\\r\r\n"
           "Wait for reply=0\r\n"
           "Wait reply text=]\r\n"
           "Port=0\r\n"
           "Baud=6\r\n"
           "Parity=0\r\n"
           "DataBits=3\r\n"
           "Stopbits=0\r\n";
}

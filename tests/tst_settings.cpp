// The settings file through the real window: defaults on a first start, loading with every kind
// of bad content, saving at close, and the failure paths.
#include <sys/stat.h>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "formfixture.h"
#include "pane/textpane.h"
#include "platform/application.h"
#include "platform/simplecombo.h"
#include "settings/paths.h"

namespace {

// What the settings strip shows.
struct Strip {
    // These two hold the text exactly as the line edits show it, so a backslash followed by r
    // counts as two characters and not as a carriage return.
    QString prefix, suffix;
    bool wait;
    QString waitText;
    // These are combo box indexes, not the values shown; -1 means that no item is selected.
    int port, baud, parity, dataBits, stopBits;
    // The memberwise comparison lets one QCOMPARE check the whole strip at once.
    bool operator==(const Strip&) const = default;
};

// The braces fill Strip by position, so the controls must stay in the order of its members; the
// five indexes are all int, and two of them swapped would still compile.
Strip Read(const TMainForm& form) {
    return {
        form.TransPrefix->text(),    form.TransSuffix->text(),      form.Wait->isChecked(),
        form.WaitingText->text(),    form.Port->currentIndex(),     form.Baud->currentIndex(),
        form.Parity->currentIndex(), form.DataBits->currentIndex(), form.StopBits->currentIndex()};
}

// Index 6 of the baud list is 9600 and index 3 of the data bits list is 7, as
// firstStartWritesDefaults checks by text.
const Strip kDefaults{"<1/", "\\r", false, "]", 0, 6, 0, 3, 0};
// The controls before any setting reaches them: a load that stops early leaves these values in
// whatever it did not get to.
const Strip kAsCreated{"", "", false, "", -1, -1, -1, -1, -1};

// QCOMPARE finds this overload through the namespace of Strip and prints both sides with it when
// they differ. For kDefaults the text is {<1/|\r|-|]|0,6,0,3,0}. The array is allocated by
// QTest::toString, and the test library frees it.
char* toString(const Strip& s) {
    return QTest::toString(QStringLiteral("{%1|%2|%3|%4|%5,%6,%7,%8,%9}")
                               .arg(s.prefix, s.suffix, s.wait ? "wait" : "-", s.waitText)
                               .arg(s.port)
                               .arg(s.baud)
                               .arg(s.parity)
                               .arg(s.dataBits)
                               .arg(s.stopBits));
}

// The layout that the window has whatever happened at its creation.
void VerifyLayout(const TMainForm& form) {
    const QSize client = form.ClientArea()->size();
    // Both divisions are integer ones and drop the remainder: a client height of 403 expects a
    // command area 80 pixels high.
    QCOMPARE(form.Command->geometry(), QRect(0, 57, client.width(), client.height() / 5));
    QCOMPARE(form.Receive->width(), client.width() / 2);
}

}  // namespace

// QTest columns carry their values as QVariant, so Strip needs a metatype for addColumn and
// QFETCH. The macro has to stand outside the unnamed namespace and before the first use.
Q_DECLARE_METATYPE(Strip)

class SettingsTest : public QObject {
    Q_OBJECT
private slots:
    void firstStartWritesDefaults();
    // QTest pairs a slot with its data by name: load_data fills the table, then load runs once for
    // each row. A renamed slot needs its _data partner renamed too.
    void load_data();
    void load();
    void saveAtClose();
    void roundTrip();
    void saveKeepsOtherLines();
    void settingsPathIsAFolder();
    void readOnlySettingsAtClose();
    void settingsFileRefused_data();
    void settingsFileRefused();
    void installedProgramUsesConfigFolder();
};

void SettingsTest::firstStartWritesDefaults() {
    FormFixture fixture;
    // This has to come before Open, which creates the file.
    QVERIFY(!QFile::exists(fixture.IniPath()));
    TMainForm& form = fixture.Open();
    QCOMPARE(fixture.IniBytes(), DefaultSettingsFile());
    QCOMPARE(Read(form), kDefaults);
    // The texts tie the indexes in kDefaults to what the user sees, so a reordered list fails here
    // even if the indexes still match.
    QCOMPARE(form.Port->currentText(), QStringLiteral("COM1"));
    QCOMPARE(form.Baud->currentText(), QStringLiteral("9600"));
    QCOMPARE(form.Parity->currentText(), QStringLiteral("None"));
    QCOMPARE(form.DataBits->currentText(), QStringLiteral("7"));
    QCOMPARE(form.StopBits->currentText(), QStringLiteral("1"));
    QVERIFY(!form.WaitingText->isEnabled());
    QVERIFY(fixture.boxes.boxes.isEmpty());
}

// Each row is a file, the strip it must lead to and the text of the error box, where an empty text
// means that no box may appear. Keys that a row leaves out are expected to take their defaults, so
// most rows start from kDefaults and change one member.
void SettingsTest::load_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Strip>("expected");
    QTest::addColumn<QString>("error");
    const QByteArray h = "[serial port]\r\n";
    Strip port2 = kDefaults;
    port2.port = 2;
    QTest::newRow("only Port=2") << h + "Port=2\r\n" << port2 << "";
    // Any number other than zero checks the box, so 5 and -1 give the same strip.
    Strip waiting = kDefaults;
    waiting.wait = true;
    QTest::newRow("wait 5") << h + "Wait for reply=5\r\n" << waiting << "";
    QTest::newRow("wait -1") << h + "Wait for reply=-1\r\n" << waiting << "";
    // A valid number that fits no item is not an error: the list is left without a selection and
    // the loading goes on to the next keys.
    Strip noBaud = kDefaults;
    noBaud.baud = -1;
    QTest::newRow("baud out of range") << h + "Baud=20\r\n" << noBaud << "";
    QTest::newRow("baud -1") << h + "Baud=-1\r\n" << noBaud << "";
    Strip noStop = kDefaults;
    noStop.stopBits = -1;
    QTest::newRow("stop bits past the list") << h + "Stopbits=3\r\n" << noStop << "";
    Strip last{"<1/", "\\r", false, "]", 3, 14, 4, 4, 2};
    QTest::newRow("last items")
        << h + "Port=3\r\nBaud=14\r\nParity=4\r\nDataBits=4\r\nStopbits=2\r\n"
        << last << "";

    // A bad number stops the loading at its key: the keys before it are loaded, the rest keep
    // the state the controls were created with.
    Strip stopsAtBaud = kDefaults;
    // The rows with bad numbers fix the loading order: prefix, suffix, wait, wait text, port,
    // baud, parity, data bits, stop bits. Here the port is already loaded as 0, while baud and the
    // three keys after it stay at -1.
    stopsAtBaud.baud = stopsAtBaud.parity = stopsAtBaud.dataBits = stopsAtBaud.stopBits = -1;
    QTest::newRow("baud abc") << h + "Baud=abc\r\n"
                              << stopsAtBaud << "'abc' is not a valid integer value.";
    // A key with nothing after the equals sign is a bad number, unlike a missing key, which takes
    // its default.
    Strip stopsAtPort = stopsAtBaud;
    stopsAtPort.port = -1;
    QTest::newRow("empty port") << h + "Port=\r\n"
                                << stopsAtPort << "'' is not a valid integer value.";
    // Only the two strings come before the wait key, so this row starts from the untouched
    // controls instead of the defaults.
    Strip stopsAtWait = kAsCreated;
    stopsAtWait.prefix = "<1/";
    stopsAtWait.suffix = "\\r";
    QTest::newRow("wait in hexadecimal") << h + "Wait for reply=0x1\r\n"
                                         << stopsAtWait << "'0x1' is not a valid integer value.";
    // 99999999999 does not fit a 32-bit integer, so it is reported, while the 3 in an earlier row
    // is merely past the list. Stop bits are loaded last, so everything else is in place.
    Strip stopsAtStop = kDefaults;
    stopsAtStop.stopBits = -1;
    QTest::newRow("stop bits too large")
        << h + "Stopbits=99999999999\r\n"
        << stopsAtStop << "'99999999999' is not a valid integer value.";

    // An empty string that is present in the file counts as the user's choice; the default is only
    // for a missing key.
    Strip emptyPrefix = kDefaults;
    emptyPrefix.prefix = "";
    QTest::newRow("empty prefix is no default") << h + "Transmit Prefix string=\r\n"
                                                << emptyPrefix << "";
    // The file holds Chinese text as GBK, where CD EA B3 C9 are the two characters expected here.
    // The backslash and n stay two characters: loading does not turn them into a line feed.
    Strip escapes = kDefaults;
    escapes.suffix = "\\n";
    escapes.waitText = QString::fromUtf8("完成]");
    QTest::newRow("escapes and chinese")
        << h + "Transmit Suffix string=\\n\r\nWait reply text=\xCD\xEA\xB3\xC9]\r\n"
        << escapes << "";
    // An existing empty file shows the defaults, but load also checks that it stays empty, unlike
    // a missing file, which is created with them.
    QTest::newRow("empty file") << QByteArray() << kDefaults << "";
    // Keys ahead of any section header belong to no section, so neither the 2 nor the 1 is used.
    QTest::newRow("no section") << QByteArray("Port=2\r\nBaud=1\r\n") << kDefaults << "";
    // The length is passed because the data contains zero bytes; without it the array would end at
    // the first one and this row would repeat the empty file.
    QTest::newRow("binary") << QByteArray("\x00\x01\xff\xfe\r\n\x80[\n=\x00", 12) << kDefaults
                            << "";
    // The first of two equal keys wins. In the next row a bare Port line does not count as that
    // first one, because it has no equals sign.
    Strip firstDuplicate = kDefaults;
    firstDuplicate.port = 1;
    QTest::newRow("duplicate keys") << h + "Port=1\r\nPort=3\r\n" << firstDuplicate << "";
    QTest::newRow("lines without equals") << h + "Port\r\ngarbage\r\nPort=1\r\n"
                                          << firstDuplicate << "";
    // Section and key names match in any case, blanks around the key and the value are dropped,
    // and a bare line feed ends a line as well.
    QTest::newRow("other case and blanks")
        << QByteArray("[SERIAL PORT]\nport = 1 \n") << firstDuplicate << "";
    // Of the 5000 bytes written, the first 2047 are kept and the rest is cut off without an error.
    Strip longPrefix = kDefaults;
    longPrefix.prefix = QString(2047, QLatin1Char('p'));
    QTest::newRow("value over 2047 bytes")
        << h + "Transmit Prefix string=" + QByteArray(5000, 'p') + "\r\n"
        << longPrefix << "";
}

void SettingsTest::load() {
    QFETCH(QByteArray, file);
    QFETCH(Strip, expected);
    QFETCH(QString, error);
    FormFixture fixture(file);
    TMainForm& form = fixture.Open();
    QCOMPARE(Read(form), expected);
    // The wait text can be edited only while the wait box is checked. This holds for the failed
    // rows too, where the box was never checked.
    QCOMPARE(form.WaitingText->isEnabled(), expected.wait);
    if (error.isEmpty()) {
        QVERIFY(fixture.boxes.boxes.isEmpty());
    } else {
        // The count is checked first because a failed QCOMPARE returns, which keeps the index
        // below from reaching into an empty list.
        QCOMPARE(fixture.boxes.boxes.size(), 1);
        QCOMPARE(fixture.boxes.boxes[0].text, error);
        QCOMPARE(fixture.boxes.boxes[0].caption, QStringLiteral("comterm"));
        QCOMPARE(fixture.boxes.boxes[0].icon, platform::BoxIcon::Error);
    }
    // Whatever failed, no reply is outstanding and the window is laid out.
    QVERIFY(form.ReplyReceived);
    VerifyLayout(form);
    // Loading never rewrites the file.
    QCOMPARE(fixture.IniBytes(), file);
}

void SettingsTest::saveAtClose() {
    FormFixture fixture("[serial port]\r\nPort=2\r\nBaud=20\r\nWait for reply=5\r\n");
    fixture.Open();
    QVERIFY(fixture.Close());
    // The save writes what the controls hold, not what was read: baud 20 selected nothing and
    // becomes -1, and wait 5 became a checked box and is written as 1. Keys already in the file
    // keep their places, and the missing ones follow in loading order.
    QCOMPARE(fixture.IniBytes(), QByteArray("[serial port]\r\n"
                                            "Port=2\r\n"
                                            "Baud=-1\r\n"
                                            "Wait for reply=1\r\n"
                                            "Transmit Prefix string=<1/\r\n"
                                            "Transmit Suffix string=\\r\r\n"
                                            "Wait reply text=]\r\n"
                                            "Parity=0\r\n"
                                            "DataBits=3\r\n"
                                            "Stopbits=0\r\n"));
    QVERIFY(!fixture.form().IniFile);
    QVERIFY(fixture.boxes.boxes.isEmpty());
}

void SettingsTest::roundTrip() {
    // The values all differ from kDefaults, so a setting that was not saved or not loaded shows up
    // as a mismatch after the second start.
    Strip changed{"\\x02AT", "\\n", true, QString::fromUtf8("完成\\r"), 3, 12, 2, 4, 1};
    {
        FormFixture fixture;
        TMainForm& form = fixture.Open();
        form.TransPrefix->setText(changed.prefix);
        form.TransSuffix->setText(changed.suffix);
        form.Wait->setChecked(true);
        form.WaitingText->setText(changed.waitText);
        form.Port->setCurrentIndex(3);
        form.Baud->setCurrentIndex(12);
        form.Parity->setCurrentIndex(2);
        form.DataBits->setCurrentIndex(4);
        form.StopBits->setCurrentIndex(1);
        QVERIFY(fixture.Close());
        // The reload alone would pass with any encoding that reads back its own output, so the
        // bytes in the file are checked as well.
        QVERIFY(fixture.IniBytes().contains("Wait reply text=\xCD\xEA\xB3\xC9\\r\r\n"));
        QVERIFY(fixture.IniBytes().contains("Transmit Suffix string=\\n\r\n"));

        // The next start in the same folder shows what was saved.
        TMainForm again;
        // The strip is read straight after construction, so the settings have to be loaded by
        // then.
        QCOMPARE(Read(again), changed);
        QVERIFY(again.WaitingText->isEnabled());
        again.close();
    }
}

void SettingsTest::saveKeepsOtherLines() {
    const QByteArray before =
        "; comterm settings\r\n"
        "[port devices]\r\n"
        "COM1=/dev/serial/by-id/usb-x\r\n"
        "\r\n"
        "[serial port]\r\n"
        "Port=1\r\n"
        "Extra=keep me\r\n"
        "\r\n"
        "[other]\r\n"
        "Baud=99\r\n";
    FormFixture fixture(before);
    TMainForm& form = fixture.Open();
    form.Port->setCurrentIndex(2);
    QVERIFY(fixture.Close());
    // Port is replaced where it stood, and the missing keys go after the last line of their
    // section, ahead of the blank line. Baud=99 belongs to another section, so it neither changes
    // nor stands in for the missing Baud=6.
    QCOMPARE(fixture.IniBytes(), QByteArray("; comterm settings\r\n"
                                            "[port devices]\r\n"
                                            "COM1=/dev/serial/by-id/usb-x\r\n"
                                            "\r\n"
                                            "[serial port]\r\n"
                                            "Port=2\r\n"
                                            "Extra=keep me\r\n"
                                            "Transmit Prefix string=<1/\r\n"
                                            "Transmit Suffix string=\\r\r\n"
                                            "Wait for reply=0\r\n"
                                            "Wait reply text=]\r\n"
                                            "Baud=6\r\n"
                                            "Parity=0\r\n"
                                            "DataBits=3\r\n"
                                            "Stopbits=0\r\n"
                                            "\r\n"
                                            "[other]\r\n"
                                            "Baud=99\r\n"));
}

// A folder where the settings file should be: the first write of the defaults fails, so nothing
// is loaded; the window still opens and still closes.
void SettingsTest::settingsPathIsAFolder() {
    FormFixture fixture;
    // The folder has to be there before Open, so that the window meets it on its first attempt to
    // write.
    QVERIFY(QDir().mkdir(fixture.IniPath()));
    TMainForm& form = fixture.Open();
    const QString message = QStringLiteral("Unable to write to %1.").arg(fixture.IniPath());
    QCOMPARE(fixture.boxes.boxes.size(), 1);
    QCOMPARE(fixture.boxes.boxes[0].text, message);
    QCOMPARE(Read(form), kAsCreated);
    QVERIFY(form.ReplyReceived);
    VerifyLayout(form);
    QVERIFY(form.isVisible());

    // The close reports the failed save once and closes all the same.
    QVERIFY(fixture.Close());
    // The list of boxes keeps growing over the life of the fixture: one from the opening and one
    // from the close.
    QCOMPARE(fixture.boxes.boxes.size(), 2);
    QCOMPARE(fixture.boxes.boxes[1].text, message);
    QVERIFY(!form.isVisible());
    QVERIFY(QFileInfo(fixture.IniPath()).isDir());
}

void SettingsTest::readOnlySettingsAtClose() {
    FormFixture fixture(DefaultSettingsFile());
    TMainForm& form = fixture.Open();
    form.Port->setCurrentIndex(3);
    // The permissions change only after the window has loaded the file, so the save at close is
    // the one step that can fail.
    QVERIFY(QFile::setPermissions(fixture.IniPath(), QFileDevice::ReadOwner));
    QVERIFY(fixture.Close());
    QCOMPARE(fixture.boxes.boxes.size(), 1);
    QCOMPARE(fixture.boxes.boxes[0].text,
             QStringLiteral("Unable to write to %1.").arg(fixture.IniPath()));
    // The failed save leaves the old contents whole, without the new port 3 and without a
    // truncated file.
    QCOMPARE(fixture.IniBytes(), DefaultSettingsFile());
    QVERIFY(!form.isVisible());
}

void SettingsTest::settingsFileRefused_data() {
    QTest::addColumn<QString>("kind");
    // The reason is the part of the message that differs between the rows; the test builds the
    // rest around it.
    QTest::addColumn<QString>("reason");
    QTest::newRow("a FIFO") << "fifo"
                            << "is not a regular file";
    QTest::newRow("a link to an endless device") << "zero"
                                                 << "is not a regular file";
    QTest::newRow("a file over 1 MB") << "large"
                                      << "is larger than 1 MB";
}

// What is not a regular file, or is too large to be one of ours, is never read: one box, the
// defaults, and the file left as it is through changes and the close.
void SettingsTest::settingsFileRefused() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    FormFixture fixture;
    const QByteArray path = QFile::encodeName(fixture.IniPath());
    // Lines that would load if the file were read, then enough to pass the bound.
    QByteArray large = "[serial port]\r\nPort=3\r\nBaud=12\r\n";
    // The filler brings the file to 1048577 bytes, one more than 1 MB: the lines above take 32
    // bytes and 1048545 semicolons follow. A smaller file would be within the bound and would load
    // port 3.
    large += QByteArray((1 << 20) + 1 - large.size(), ';');
    if (kind == "fifo")
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    else if (kind == "zero")
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), fixture.IniPath()));
    else {
        // The file object ends with this block, which flushes and closes it before the window
        // looks at the file.
        QFile file(fixture.IniPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(large), large.size());
    }

    TMainForm& form = fixture.Open();
    QCOMPARE(fixture.boxes.boxes.size(), 1);
    QCOMPARE(fixture.boxes.boxes[0].text,
             QStringLiteral("The settings file %1 %2: comterm starts with its default settings "
                            "and does not save them.")
                 .arg(fixture.IniPath(), reason));
    QCOMPARE(fixture.boxes.boxes[0].icon, platform::BoxIcon::Error);
    // Unlike the folder case, a refused file still gives the defaults on screen, not the controls
    // as created; port 3 and baud 12 from the large file must not appear.
    QCOMPARE(Read(form), kDefaults);
    VerifyLayout(form);

    // A change that is saved at once, and the close: nothing written, nothing more reported.
    form.HexReceiveView->trigger();
    form.Port->setCurrentIndex(2);
    QVERIFY(fixture.Close());
    // Still the one box from the start: neither the change nor the close adds another.
    QCOMPARE(fixture.boxes.boxes.size(), 1);
    const QFileInfo info(fixture.IniPath());
    struct stat status {};
    // lstat looks at the path itself and does not follow a link. The contents are compared only
    // for the large file, since reading a FIFO could block and the device never ends.
    QCOMPARE(::lstat(path.constData(), &status), 0);
    if (kind == "fifo")
        QVERIFY(S_ISFIFO(status.st_mode));
    else if (kind == "zero")
        QCOMPARE(info.symLinkTarget(), QStringLiteral("/dev/zero"));
    else
        QCOMPARE(fixture.IniBytes(), large);
}

// A program in a folder it may not write keeps its settings in the user's configuration folder
// and proposes saves in the home folder.
void SettingsTest::installedProgramUsesConfigFolder() {
    QTemporaryDir home;
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldHome = qgetenv("HOME");
    const QString config = home.filePath(QStringLiteral("config/comterm/comterm.ini"));
    // A folder it may not write, and a bin folder it may write (as root may /usr/bin).
    QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("prefix/bin"))));
    // The first folder does not exist, so nothing can be written there; the second is writable but
    // is named bin, and it must lead to the same configuration folder.
    for (const char* program : {"no/such/folder/comterm", "prefix/bin/comterm"}) {
        platform::SetProgramPath(home.filePath(QLatin1String(program)));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
        qputenv("HOME", QFile::encodeName(home.path()));
        // Both results are taken first and compared only after the environment is restored,
        // because a failed QCOMPARE returns at once and would leave later code with the temporary
        // folders.
        const QString settings = SettingsPath();
        const QString saveFolder = SaveDialogFolder();
        qputenv("XDG_CONFIG_HOME", oldConfig);
        qputenv("HOME", oldHome);
        QCOMPARE(settings, config);
        // The test itself created only prefix/bin, so this folder has to come from the calls
        // above.
        QVERIFY(QFileInfo(home.filePath(QStringLiteral("config/comterm"))).isDir());
        QCOMPARE(saveFolder, home.path() + QLatin1Char('/'));
    }

    // A program in a writable folder that is not a bin folder keeps its settings beside itself and
    // proposes saves there too.
    platform::SetProgramPath(home.filePath(QStringLiteral("comterm")));
    QCOMPARE(SettingsPath(), home.filePath(QStringLiteral("comterm.ini")));
    QCOMPARE(SaveDialogFolder(), home.path() + QLatin1Char('/'));
}

// The macro supplies a main with the application object that widgets need. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(SettingsTest)
#include "tst_settings.moc"

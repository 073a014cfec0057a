// The settings file on disk: what a read finds, what a write keeps and changes, and that a write
// that fails or is cut short never leaves a damaged file.
#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>

#include "platform/encoding.h"
#include "platform/exceptions.h"
#include "platform/inifile.h"

namespace {

// WriteOnly cuts an existing file to nothing first and writes into the same file, so earlier
// content is gone. The bytes are flushed when the QFile is destroyed at the end, before the caller
// reads them. A failed QVERIFY marks the test as failed but returns from this helper alone.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The marker text keeps a file that could not be opened apart from an empty one, so a comparison
// fails with a readable reason.
QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

}  // namespace

// Qt Test runs the private slots in their declared order, with init before and cleanup after each
// test function and each data row. The folder and path are shared by all of them, so whatever a
// test leaves at the path has to go before the next one starts.
class IniFileTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        QVERIFY(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("t.ini"));
    }
    // A test may leave a read-only file, a folder or a FIFO at the path. The permissions come back
    // first; then the folder is removed if there is one, and otherwise the plain remove takes the
    // file. A step that does not apply does nothing, and its result is not checked.
    void cleanup() {
        QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QDir(path_).removeRecursively();
        QFile::remove(path_);
    }
    void read_data();
    void read();
    void readMissingOrUnreadable();
    void readCutsLongValues();
    void cutKeepsCharactersWhole_data();
    void cutKeepsCharactersWhole();
    void write_data();
    void write();
    void writeCreatesFile();
    void writeFailures_data();
    void writeFailures();
    void writeLeavesNoTemporaryFile();
    void unchangedWriteLeavesTheFile();
    void interruptedWriteLeavesWholeFile();
    void refusedFilesNeverReadNorWritten();

private:
    // Made once for the test object and deleted with its contents when that object goes, so it
    // outlives the single tests.
    QTemporaryDir dir_;
    QString path_;
};

// Each row is a whole file, the key asked for in section "serial port", and the text the read must
// give. "default" is the fallback that read() passes in, so a row expecting it says that the key
// was not found.
void IniFileTest::read_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    const QByteArray header = "[serial port]\r\n";
    QTest::newRow("value") << header + "Port=2\r\n"
                           << "Port"
                           << "2";
    // A key with nothing after its "=" is found and empty; the fallback is for a missing key
    // alone.
    QTest::newRow("empty value") << header + "Port=\r\n"
                                 << "Port"
                                 << "";
    QTest::newRow("missing key") << header + "Baud=2\r\n"
                                 << "Port"
                                 << "default";
    QTest::newRow("missing section") << QByteArray("[other]\r\nPort=2\r\n") << "Port"
                                     << "default";
    // A key above the first header belongs to no section, so asking for it in "serial port" finds
    // nothing.
    QTest::newRow("key before any section") << QByteArray("Port=2\r\n") << "Port"
                                            << "default";
    QTest::newRow("empty file") << QByteArray() << "Port"
                                << "default";
    QTest::newRow("case of names") << QByteArray("[SERIAL Port]\r\nport=3\r\n") << "PORT"
                                   << "3";
    // Blanks are dropped inside the brackets, round the key and round the value, tabs included.
    QTest::newRow("blanks") << QByteArray(" [ serial port ] \r\n  Port \t=  4 \r\n") << "Port"
                            << "4";
    // One pair of quotes is taken off after the trimming, so the blanks inside them survive: the
    // value is x with a blank on each side.
    QTest::newRow("double quotes") << header + "Port=\" x \"\r\n"
                                   << "Port"
                                   << " x ";
    QTest::newRow("single quotes") << header + "Port='y'\r\n"
                                   << "Port"
                                   << "y";
    // Quotes go only as a pair; a lone one is part of the value.
    QTest::newRow("unbalanced quote") << header + "Port=\"z\r\n"
                                      << "Port"
                                      << "\"z";
    QTest::newRow("first of duplicates") << header + "Port=1\r\nPort=2\r\n"
                                         << "Port"
                                         << "1";
    QTest::newRow("line without equals") << header + "Port\r\nnoise\r\nPort=5\r\n"
                                         << "Port"
                                         << "5";
    // The first "=" ends the key, and later ones belong to the value.
    QTest::newRow("equals in value") << header + "Port=a=b\r\n"
                                     << "Port"
                                     << "a=b";
    QTest::newRow("line feeds only") << QByteArray("[serial port]\nPort=6\n") << "Port"
                                     << "6";
    QTest::newRow("no final line end") << header + "Port=7"
                                       << "Port"
                                       << "7";
    // The section appears twice and its first part has no Port. The search must pass over the
    // Port=1 of section x and go on into the second part, which gives 8.
    QTest::newRow("other section between")
        << QByteArray("[serial port]\r\nBaud=1\r\n[x]\r\nPort=1\r\n[serial port]\r\nPort=8\r\n")
        << "Port"
        << "8";
    QTest::newRow("chinese value") << header + "Wait reply text=\xD6\xD0\r\n"
                                   << "Wait reply text" << QString::fromUtf8("中");
    // The length is given because the bytes hold NULs: built from the bare pointer, the array
    // would end at the first one and be empty. The 11 bytes are the ten written here and the
    // literal's own closing NUL.
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe[\x01=\x02\n\x00\x00", 11) << "Port"
                            << "default";
    // Bytes that are no text before and after the section must not hide it. The length of 28 again
    // counts the closing NUL of the literal.
    QTest::newRow("binary around section")
        << QByteArray("\xff\xfe\x00\n[serial port]\nPort=9\n\x00\x01", 28) << "Port"
        << "9";
}

void IniFileTest::read() {
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    WriteBytes(path_, content);
    // Declared const, so reading must be possible without a change to the object.
    const platform::IniFile file(path_);
    QCOMPARE(file.ReadString(QStringLiteral("serial port"), key, QStringLiteral("default")),
             expected);
}

// One object is asked twice, first with nothing at the path and then with a folder there. Both
// give the fallback and neither throws, so a caller needs no check of its own before reading.
void IniFileTest::readMissingOrUnreadable() {
    const platform::IniFile file(path_);
    QCOMPARE(file.ReadString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("d")),
             QStringLiteral("d"));
    QVERIFY(QDir().mkdir(path_));
    QCOMPARE(file.ReadString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("d")),
             QStringLiteral("d"));
}

// The cut parses the value as the decoder does: a four-byte character stays whole, and a byte that
// starts no valid character is one character by itself.
void IniFileTest::cutKeepsCharactersWhole_data() {
    // "value" is the raw bytes after "k=", and "kept" is how many of them a read may use. The
    // limit is 2047 bytes, less whatever is needed to avoid splitting a character.
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("kept");
    // 600 characters make 2400 bytes. 511 of them fill 2044; the next would end at 2048, one byte
    // past the limit, so it is left out whole.
    QTest::newRow("four-byte characters") << QByteArray("\x81\x30\x81\x30").repeated(600) << 2044;
    // The character after the 2045 letters would end at byte 2049, so the value stops at 2045 and
    // not at 2047.
    QTest::newRow("four-byte character at the cut")
        << QByteArray(2045, 'a') + QByteArray("\x81\x30\x81\x30").repeated(2) << 2045;
    // 0x81 and "0" could begin a four-byte character, but "!" cannot continue it. The 0x81 then
    // counts alone, and "0" and the first "!" still fit: 2044 + 3 = 2047. A cut that looked only
    // at the first two bytes would stop too early.
    QTest::newRow("lead and digit, then no lead")
        << QByteArray(2044, 'a') + QByteArray("\x81\x30!!") << 2047;
    // Here the limit falls between the two bytes of a character, which would end at 2048, so 2046
    // bytes are kept.
    QTest::newRow("two-byte character at the cut")
        << QByteArray(2046, 'a') + QByteArray("\xD6\xD0\xD6\xD0") << 2046;
}

void IniFileTest::cutKeepsCharactersWhole() {
    QFETCH(QByteArray, value);
    QFETCH(int, kept);
    const platform::IniFile file(path_);
    // The file is written after the object was made, so the read has to take what is on disk at
    // the time of the call.
    WriteBytes(path_, "[s]\r\nk=" + value + "\r\n");
    // The expected text is the kept bytes put through FromAnsi, so this checks where the cut falls
    // and not how the bytes are decoded.
    QCOMPARE(file.ReadString(QStringLiteral("s"), QStringLiteral("k"), {}),
             platform::FromAnsi(value.left(kept)));
}

void IniFileTest::readCutsLongValues() {
    const platform::IniFile file(path_);
    WriteBytes(path_, "[s]\r\nk=" + QByteArray(3000, 'a') + "\r\n");
    // 3000 letters in, 2047 out: with one byte to a character the limit is met exactly.
    QCOMPARE(file.ReadString(QStringLiteral("s"), QStringLiteral("k"), {}), QString(2047, 'a'));
    // A two-byte character is never split: 1023 of them fill 2046 bytes.
    QByteArray chinese;
    for (int i = 0; i < 1500; ++i)
        chinese += "\xD6\xD0";
    // 1500 characters are 3000 bytes. The limit of 2047 is odd, so its last byte would be half of
    // a character, and 2046 bytes remain.
    WriteBytes(path_, "[s]\r\nk=" + chinese + "\r\n");
    QCOMPARE(file.ReadString(QStringLiteral("s"), QStringLiteral("k"), {}),
             QString(1023, QChar(0x4E2D)));
    // A value exactly as long as the limit loses nothing.
    WriteBytes(path_, "[s]\r\nk=" + QByteArray(2047, 'b') + "\r\n");
    QCOMPARE(file.ReadString(QStringLiteral("s"), QStringLiteral("k"), {}).size(), 2047);
    // A four-byte character across the cut is left out whole; one that ends at the cut stays.
    const QByteArray fourBytes = "\x94\x39\xFC\x36";  // U+1F600
    // 2045 + 4 = 2049 goes past the limit, so the character is dropped. The "d" behind it must not
    // move up into the free space.
    WriteBytes(path_, "[s]\r\nk=" + QByteArray(2045, 'c') + fourBytes + "d\r\n");
    QCOMPARE(file.ReadString(QStringLiteral("s"), QStringLiteral("k"), {}), QString(2045, 'c'));
    // 2043 + 4 = 2047 just fits, and only the "d" is lost.
    WriteBytes(path_, "[s]\r\nk=" + QByteArray(2043, 'c') + fourBytes + "d\r\n");
    QCOMPARE(file.ReadString(QStringLiteral("s"), QStringLiteral("k"), {}),
             QString(2043, 'c') + QString::fromUcs4(U"\U0001F600"));
}

// Each row gives the file before, one write, and the exact bytes the file must hold after it. Line
// ends, blanks and order count as much as the value does.
void IniFileTest::write_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");
    // The line ends are mixed on purpose. The replaced line keeps its own lone line feed, "B = 2"
    // keeps its blanks because it is not the line written, and the similar section name "port
    // devices" is left alone.
    QTest::newRow("replace, other lines kept byte for byte")
        << QByteArray(
               "; note\n[serial port]\r\nA=1\r\nPort=0\nB = 2\r\n[port devices]\r\nCOM1=/dev/x\r\n")
        << "serial port"
        << "Port"
        << "3"
        << QByteArray(
               "; note\n[serial port]\r\nA=1\r\nPort=3\nB = 2\r\n[port "
               "devices]\r\nCOM1=/dev/x\r\n");
    // The line is built anew from the key as the file spells it, "=" and the value, so the indent
    // and the blanks round the old value go while "pORt" stays.
    QTest::newRow("replace keeps the file's spelling of the key")
        << QByteArray("[S]\r\n  pORt  =  0  \r\n") << "s"
        << "Port"
        << "1" << QByteArray("[S]\r\npORt=1\r\n");
    // A read takes the first of duplicates, so changing that one is enough for the new value to be
    // found.
    QTest::newRow("replace only the first of duplicates")
        << QByteArray("[s]\r\nk=1\r\nk=2\r\n") << "s"
        << "k"
        << "3" << QByteArray("[s]\r\nk=3\r\nk=2\r\n");
    // The new key goes after the last line that is not blank, so the empty line still separates
    // the two sections.
    QTest::newRow("add at the end of the section, before blank lines")
        << QByteArray("[s]\r\na=1\r\n\r\n[t]\r\nb=2\r\n") << "s"
        << "k"
        << "v" << QByteArray("[s]\r\na=1\r\nk=v\r\n\r\n[t]\r\nb=2\r\n");
    QTest::newRow("add to a section without keys") << QByteArray("[s]\r\n[t]\r\n") << "s"
                                                   << "k"
                                                   << "v" << QByteArray("[s]\r\nk=v\r\n[t]\r\n");
    // The missing line end has to be added first; without it the result would be the single line
    // "a=1k=v".
    QTest::newRow("add to a last line without line end")
        << QByteArray("[s]\r\na=1") << "s"
        << "k"
        << "v" << QByteArray("[s]\r\na=1\r\nk=v\r\n");
    // Found by fuzzing: the CR that ends a last line is the first half of its line end.
    QTest::newRow("add to a section whose header ends in a lone CR")
        << QByteArray("[x]\n[s]\r") << "s"
        << "k"
        << "v" << QByteArray("[x]\n[s]\r\nk=v\r\n");
    // The CR needs only its line feed to become a whole line end. Adding a full CR LF behind it
    // would leave a stray CR in the file.
    QTest::newRow("add a section after a lone CR")
        << QByteArray("[t]\r\nb=2\r") << "s"
        << "k"
        << "v" << QByteArray("[t]\r\nb=2\r\n[s]\r\nk=v\r\n");
    QTest::newRow("add a section at the end") << QByteArray("[t]\r\nb=2") << "s"
                                              << "k"
                                              << "v" << QByteArray("[t]\r\nb=2\r\n[s]\r\nk=v\r\n");
    // Writing an empty value keeps the key with nothing after "="; it does not delete the line.
    QTest::newRow("empty value") << QByteArray("[s]\r\nk=old\r\n") << "s"
                                 << "k"
                                 << "" << QByteArray("[s]\r\nk=\r\n");
    QTest::newRow("chinese value as GB18030")
        << QByteArray("[s]\r\n") << "s"
        << "k" << QString::fromUtf8("中文") << QByteArray("[s]\r\nk=\xD6\xD0\xCE\xC4\r\n");
    QTest::newRow("binary lines kept") << QByteArray("\x01\xff\r\n[s]\r\nk=1\r\n", 14) << "s"
                                       << "k"
                                       << "2" << QByteArray("\x01\xff\r\n[s]\r\nk=2\r\n", 14);
}

void IniFileTest::write() {
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    WriteBytes(path_, before);
    platform::IniFile file(path_);
    file.WriteString(section, key, value);
    // The bytes are compared before the value is read back: a read alone would not notice damage
    // to other lines.
    QCOMPARE(ReadBytes(path_), after);
    QCOMPARE(file.ReadString(section, key, QStringLiteral("default")), value);
}

// The first write has to make the file and the section; the second must find that section and add
// to it, so the header stands there once. A missing file is no error, unlike the missing folder in
// writeFailures.
void IniFileTest::writeCreatesFile() {
    platform::IniFile file(path_);
    file.WriteString(QStringLiteral("serial port"), QStringLiteral("Port"), QStringLiteral("0"));
    file.WriteString(QStringLiteral("serial port"), QStringLiteral("Baud"), QStringLiteral("6"));
    QCOMPARE(ReadBytes(path_), QByteArray("[serial port]\r\nPort=0\r\nBaud=6\r\n"));
}

void IniFileTest::writeFailures_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("a folder") << "folder";
    QTest::newRow("a read-only file") << "read-only";
    QTest::newRow("a path under a file") << "under-file";
    QTest::newRow("a missing folder") << "missing-folder";
}

// Each of these fails for root too: a read-only settings file is never replaced.
void IniFileTest::writeFailures() {
    QFETCH(QString, kind);
    // The path written to; the "under-file" and "missing-folder" kinds move it away from path_.
    QString target = path_;
    const QByteArray before = "[s]\r\nk=1\r\n";
    if (kind == "folder") {
        QVERIFY(QDir().mkdir(path_));
    } else if (kind == "read-only") {
        WriteBytes(path_, before);
        QVERIFY(QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    } else if (kind == "under-file") {
        // A regular file stands where the path needs a folder, so no file can be made below it.
        WriteBytes(path_, before);
        target = path_ + QStringLiteral("/x.ini");
    } else {
        target = dir_.filePath(QStringLiteral("nowhere/x.ini"));
    }
    platform::IniFile file(target);
    try {
        file.WriteString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("2"));
        // Reached only if the write returned without throwing.
        QFAIL("no error");
    } catch (const platform::EIniFileException& error) {
        // The message must name the path that was asked for, not that of a temporary file.
        QCOMPARE(error.Message(), QStringLiteral("Unable to write to %1").arg(target));
    }
    // The two kinds left out have no file at path_ to compare. For "under-file" the file checked
    // is the one standing in the folder's place.
    if (kind != "folder" && kind != "missing-folder")
        QCOMPARE(ReadBytes(path_), before);
}

// Hidden files are listed too, so a temporary file with a leading dot would show. The folder is
// shared by the whole class, so a regular file left there by an earlier test would fail this as
// well.
void IniFileTest::writeLeavesNoTemporaryFile() {
    platform::IniFile file(path_);
    for (int i = 0; i < 5; ++i)
        file.WriteString(QStringLiteral("s"), QStringLiteral("k%1").arg(i), QStringLiteral("v"));
    QCOMPARE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("t.ini")});
}

// A write of what the file already holds leaves the file itself in place (no new file takes its
// place), and a read-only file still refuses it; a changed value is written.
void IniFileTest::unchangedWriteLeavesTheFile() {
    WriteBytes(path_, "; kept\r\n[view]\r\nhex = 1\r\n[serial port]\r\nPort=0\r\n");
    platform::IniFile file(path_);
    // The blanks round the "=" go: that is a write.
    file.WriteString(QStringLiteral("VIEW"), QStringLiteral("Hex"), QStringLiteral("1"));
    const QByteArray written = "; kept\r\n[view]\r\nhex=1\r\n[serial port]\r\nPort=0\r\n";
    QCOMPARE(ReadBytes(path_), written);
    // The file as it is now, held open so that its inode stays its own: a file that took its
    // place would have another.
    QFile held(path_);
    // While the handle is open the old inode cannot be given to a new file, which would otherwise
    // make a replaced file look like the same one.
    QVERIFY(held.open(QIODevice::ReadOnly));
    // Compares the inode now at the path with that of the open handle. A stat that fails counts as
    // replaced, so a vanished file cannot pass as an untouched one.
    auto replaced = [&] {
        struct stat now {};
        struct stat then {};
        return ::stat(path_.toLocal8Bit().constData(), &now) != 0 ||
               ::fstat(held.handle(), &then) != 0 || now.st_ino != then.st_ino;
    };
    // The names differ from the file's in case only, and the line to be written equals the one
    // there, so there is nothing to save.
    file.WriteString(QStringLiteral("VIEW"), QStringLiteral("Hex"), QStringLiteral("1"));
    file.WriteString(QStringLiteral("serial port"), QStringLiteral("Port"), QStringLiteral("0"));
    QVERIFY(!replaced());
    QCOMPARE(ReadBytes(path_), written);
    file.WriteString(QStringLiteral("serial port"), QStringLiteral("Port"), QStringLiteral("1"));
    // A changed value is saved as a new file put in the old one's place. The open handle still
    // refers to the old file.
    QVERIFY(replaced());
    QCOMPARE(ReadBytes(path_),
             QByteArray("; kept\r\n[view]\r\nhex=1\r\n[serial port]\r\nPort=1\r\n"));
    // A read-only file refuses a write, of the value it holds too.
    QFile::setPermissions(path_, QFileDevice::ReadOwner);
    // The value equals the one in the file, so the permission has to be checked even when there is
    // nothing to save.
    QVERIFY_THROWS_EXCEPTION(platform::EIniFileException,
                             file.WriteString(QStringLiteral("serial port"), QStringLiteral("Port"),
                                              QStringLiteral("1")));
}

// A writer killed at any moment leaves the file as one whole version: the one saved last or the
// one being saved. The moments come from a fixed seed; the rounds go on until several kills have
// cut a save short, as the writer's last line shows, so that the test proves what it claims.
void IniFileTest::interruptedWriteLeavesWholeFile() {
    // Large, to make a save take a while, and within the bound of a settings file.
    const int size = (1 << 20) - 64;
    {
        // A whole first version must exist before any kill, or a writer cut off in its first save
        // would have no older version to leave. With the header, key and line end the file has
        // 1,048,533 bytes, 43 less than 1 MiB.
        platform::IniFile file(path_);
        file.WriteString(QStringLiteral("serial port"), QStringLiteral("big"),
                         QString(size, QLatin1Char('z')));
    }
    const QByteArray head = "[serial port]\r\nbig=";
    const quint32 seed = 20261216;
    // The fixed seed repeats the delays, but not how far the writer gets in each, which is why the
    // cut saves are counted.
    QRandomGenerator moments(seed);
    // The letter the file held at the end of the last round. Each writer starts from the file that
    // the previous kill left.
    char saved = 'z';
    int cutShort = 0;
    int rounds = 0;
    // At least 15 rounds are run. If fewer than three kills have cut a save by then, it goes on
    // until the third, giving up at 300.
    for (; rounds < 15 || (cutShort < 3 && rounds < 300); ++rounds) {
        QProcess writer;
        writer.start(QStringLiteral(INI_WRITER), {path_, QString::number(size)});
        QVERIFY(writer.waitForStarted());
        // Killed at a moment after the writer has started saving, however slow its start.
        QByteArray output;
        // The wait also ends when the writer exits or stays silent for a minute, so a broken
        // writer cannot hang the test here.
        while (!output.contains("saving 0\n") && writer.waitForReadyRead(60000))
            output += writer.readAllStandardOutput();
        // A delay from 0 to 39 ms, the upper bound not included.
        QThread::msleep(moments.bounded(0, 40));
        ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished());
        // Collects what the writer printed between the last read and its death. Without it the
        // last line would be out of date and the wrong letter expected.
        output += writer.readAllStandardOutput();

        // "saving N" last: the kill came during save N. "saved N" last: between saves.
        const QList<QByteArray> lines = output.trimmed().split('\n');
        const QByteArray last = lines.last();
        const bool duringASave = last.startsWith("saving ");
        const int lastRound = last.mid(last.indexOf(' ') + 1).toInt();
        // Has to match the letters the writer saves: round 0 is "a", round 25 "z", and round 26
        // "a" again.
        const auto letterOf = [](int round) { return char('a' + round % 26); };
        QList<char> whole{saved};  // nothing saved by this writer
        if (duringASave) {
            ++cutShort;
            // Either version is right when the kill came during a save. After "saving 3" that is
            // "c" or "d"; after "saving 0" the older version is the one from the round before.
            whole = {lastRound == 0 ? saved : letterOf(lastRound - 1), letterOf(lastRound)};
        } else if (!last.isEmpty()) {
            whole = {letterOf(lastRound)};
        }

        const QByteArray bytes = ReadBytes(path_);
        // The head, the value and the final CR LF. A shortened file fails here before its bytes
        // are looked at.
        QCOMPARE(bytes.size(), head.size() + size + 2);
        QVERIFY(bytes.startsWith(head));
        QVERIFY(bytes.endsWith("\r\n"));
        const char letter = bytes[head.size()];
        QVERIFY2(whole.contains(letter), qPrintable(QStringLiteral("found %1 after \"%2\"")
                                                        .arg(QLatin1Char(letter))
                                                        .arg(QString::fromLatin1(last))));
        // The first letter stands for the version, and every other byte of the value must agree
        // with it, so a mixture of two versions fails even at the right length.
        QCOMPARE(bytes.mid(head.size(), size), QByteArray(size, letter));
        saved = letter;
    }
    // Without this check the test could pass with each kill falling between two saves, which would
    // show nothing.
    QVERIFY2(cutShort >= 3, qPrintable(QStringLiteral("%1 of %2 kills cut a save short (seed %3)")
                                           .arg(cutShort)
                                           .arg(rounds)
                                           .arg(seed)));
}

// A file of exactly 1 MiB is read; one byte more, and it is neither read nor written, as a FIFO
// (which would block the open) is not: reads give the default, writes fail, the file stays.
void IniFileTest::refusedFilesNeverReadNorWritten() {
    QByteArray content = "[s]\r\nk=1\r\n";
    // Fills the file to exactly the limit with one long comment line; the key stays in front of
    // it.
    content += QByteArray(platform::IniFile::kMaxFileBytes - content.size(), ';');
    WriteBytes(path_, content);
    platform::IniFile file(path_);
    QCOMPARE(file.ReadString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("d")),
             QStringLiteral("1"));
    // An empty text means that the file is accepted.
    QCOMPARE(file.Refusal(), QString());

    content += ';';
    WriteBytes(path_, content);
    QCOMPARE(file.ReadString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("d")),
             QStringLiteral("d"));
    // The reason depends on the file as it is now: the same object accepted it one byte ago.
    QCOMPARE(file.Refusal(), QStringLiteral("is larger than 1 MB"));
    QVERIFY_THROWS_EXCEPTION(
        platform::EIniFileException,
        file.WriteString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("2")));
    QCOMPARE(ReadBytes(path_), content);

    // mkfifo fails if anything exists at the path.
    QVERIFY(QFile::remove(path_));
    QCOMPARE(::mkfifo(QFile::encodeName(path_).constData(), 0600), 0);
    QCOMPARE(file.ReadString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("d")),
             QStringLiteral("d"));
    QCOMPARE(file.Refusal(), QStringLiteral("is not a regular file"));
    QVERIFY_THROWS_EXCEPTION(
        platform::EIniFileException,
        file.WriteString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("2")));
    struct stat status {};
    // Looks at the entry without opening it, since opening a FIFO to read would wait for a writer.
    QCOMPARE(::lstat(QFile::encodeName(path_).constData(), &status), 0);
    // Still a FIFO, so the refused write did not put a regular file in its place.
    QVERIFY(S_ISFIFO(status.st_mode));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(IniFileTest)
#include "tst_inifile.moc"

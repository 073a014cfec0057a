// Command lists: reading a list file, writing the history as one, and running lists through the
// real window against a device played on a pty that answers after a delay.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStringEncoder>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "pane/textpane.h"
#include "platform/encoding.h"
#include "platform/serialport.h"
#include "platform/simplecombo.h"
#include "portfixture.h"
#include "pty.h"
#include "scripteddialog.h"
#include "serial/workers.h"
#include "session/listrunner.h"
#include "session/statusboard.h"
#include "text/command.h"
#include "text/commandlist.h"
#include "text/escapes.h"

namespace {

// A reply as the device sends it: pieces, each after a delay.
struct Piece {
    int delayMs;
    QByteArray bytes;
};
using Answer = std::function<QList<Piece>(const QByteArray& command)>;

// The device on the master side of the pty, on a thread of its own: it takes what the program
// writes, splits it into commands at each carriage return, and answers each as the test says. It
// notes every command that arrived while the reply to the one before was not yet wholly sent.
class Device {
public:
    using Clock = std::chrono::steady_clock;

    Device(int master, Answer answer) : master_(master), answer_(std::move(answer)) {
        thread_ = std::thread([this] { Run(); });
    }
    ~Device() {
        running_ = false;
        thread_.join();
    }

    QList<QByteArray> Commands() {
        std::lock_guard<std::mutex> lock(mutex_);
        return commands_;
    }
    QByteArray Bytes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return bytes_;
    }
    int Overlaps() {
        std::lock_guard<std::mutex> lock(mutex_);
        return overlaps_;
    }
    // When the read that brought each command's first byte returned.
    QList<Clock::time_point> CommandStarts() {
        std::lock_guard<std::mutex> lock(mutex_);
        return commandStarts_;
    }
    // When each piece of the replies began to be written: no byte of it was on the line before.
    QList<Clock::time_point> PieceStarts() {
        std::lock_guard<std::mutex> lock(mutex_);
        return pieceStarts_;
    }
    // A device that reads slowly: nothing is read until Read() is called.
    void HoldReading() { reading_ = false; }
    void Read() { reading_ = true; }
    // Sends the bytes on the device's thread, after the replies before them.
    void Send(const QByteArray& bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        queued_.append({0, bytes});
    }

private:
    void Run() {
        QByteArray partial;
        Clock::time_point partialStart;
        while (running_) {
            SendDue();
            if (!reading_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            pollfd wait{master_, POLLIN, 0};
            if (::poll(&wait, 1, 2) <= 0)
                continue;
            char buffer[65536];
            const ssize_t got = ::read(master_, buffer, sizeof buffer);
            if (got <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            const Clock::time_point readAt = Clock::now();
            std::lock_guard<std::mutex> lock(mutex_);
            bytes_.append(buffer, got);
            if (partial.isEmpty())
                partialStart = readAt;
            partial.append(buffer, got);
            qsizetype end;
            while ((end = partial.indexOf('\r')) >= 0) {
                const QByteArray command = partial.left(end);
                partial.remove(0, end + 1);
                if (!queued_.isEmpty())
                    ++overlaps_;
                commands_.append(command);
                commandStarts_.append(partialStart);
                partialStart = readAt;
                QList<Piece> reply = answer_(command);
                if (!reply.isEmpty()) {
                    dueAt_ = std::chrono::steady_clock::now() +
                             std::chrono::milliseconds(reply.first().delayMs);
                    queued_ += reply;
                }
            }
        }
    }

    // Sends the pieces whose time has come, one after another.
    void SendDue() {
        for (;;) {
            Piece piece;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (queued_.isEmpty() || std::chrono::steady_clock::now() < dueAt_)
                    return;
                piece = queued_.first();
                pieceStarts_.append(Clock::now());
            }
            qsizetype done = 0;
            while (done < piece.bytes.size()) {
                const ssize_t count =
                    ::write(master_, piece.bytes.constData() + done, piece.bytes.size() - done);
                if (count > 0)
                    done += count;
                else if (errno == EAGAIN || errno == EINTR)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                else
                    break;  // the program has let the line go
            }
            std::lock_guard<std::mutex> lock(mutex_);
            queued_.removeFirst();  // the reply is wholly sent once its last piece is
            if (!queued_.isEmpty())
                dueAt_ = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(queued_.first().delayMs);
        }
    }

    const int master_;
    Answer answer_;
    std::thread thread_;
    std::atomic<bool> running_{true};
    std::atomic<bool> reading_{true};
    std::mutex mutex_;
    QByteArray bytes_;
    QList<QByteArray> commands_;
    QList<Clock::time_point> commandStarts_;
    QList<Clock::time_point> pieceStarts_;
    QList<Piece> queued_;
    std::chrono::steady_clock::time_point dueAt_;
    int overlaps_ = 0;
};

// Answers every command with "OK]" after a short delay.
QList<Piece> AnswerOk(const QByteArray&) {
    return {{5, "OK]"}};
}

// The items as "line kind text-or-ms", for comparing in a table.
QStringList Describe(const CommandListContent& list) {
    QStringList described;
    for (const CommandListItem& item : list.items) {
        switch (item.kind) {
            case CommandListItem::Kind::Command:
                described << QStringLiteral("%1 command [%2]").arg(item.line).arg(item.text);
                break;
            case CommandListItem::Kind::Pause:
                described << QStringLiteral("%1 pause %2").arg(item.line).arg(item.milliseconds);
                break;
            case CommandListItem::Kind::Timeout:
                described << QStringLiteral("%1 timeout %2").arg(item.line).arg(item.milliseconds);
                break;
            case CommandListItem::Kind::Ending:
                described << QStringLiteral("%1 ending [%2]").arg(item.line).arg(item.text);
                break;
            case CommandListItem::Kind::Dtr:
            case CommandListItem::Kind::Rts:
                described << QStringLiteral("%1 %2 %3")
                                 .arg(item.line)
                                 .arg(item.kind == CommandListItem::Kind::Dtr ? "dtr" : "rts")
                                 .arg(item.on ? "on" : "off");
                break;
            case CommandListItem::Kind::Break:
                described << QStringLiteral("%1 break %2").arg(item.line).arg(item.milliseconds);
                break;
            case CommandListItem::Kind::Baud:
                described << QStringLiteral("%1 baud %2").arg(item.line).arg(item.baudRate);
                break;
        }
    }
    return described;
}

QByteArray Gb18030(const QString& text) {
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

// The bytes a command puts on the line with the default prefix <1/ and suffix \r.
QByteArray OnTheLine(const QString& command) {
    return "<1/" + DecodeEscapes(platform::ToAnsi(command)) + "\r";
}

// A window whose COM1 is the pty, a device on its master, a folder for list files, and the
// scripted open dialog.
struct ListBench {
    explicit ListBench(const QByteArray& serialPortLines = {}, Answer answer = AnswerOk)
        : port(serialPortLines), form(port.form) {
        port.Open();
        device = std::make_unique<Device>(port.pty.Master(), std::move(answer));
    }

    QString WriteList(const QString& name, const QByteArray& bytes) {
        const QString path = port.fixture.Folder() + u'/' + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write the list");
        return path;
    }
    // Runs the list from the menu, as the user does.
    void Run(const QString& path) {
        openDialog.choose = path;
        form.RunCommandList->trigger();
    }
    bool Running() const { return form.Session.ListRunner->Running(); }

    PortFixture port;
    TMainForm& form;
    std::unique_ptr<Device> device;
    ScriptedOpenDialog openDialog;
};

// Another program that opens a FIFO for writing, but only after a while, and closes it again: a
// window that waited for it in open() goes on then, and the test can tell that it had waited.
class FifoWriter {
public:
    explicit FifoWriter(const QString& path) : path_(QFile::encodeName(path)) {
        thread_ = std::thread([this] { Run(); });
    }
    ~FifoWriter() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    bool Came() const { return came_; }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        // Far longer than a window that does not wait takes to refuse the FIFO.
        if (wake_.wait_for(lock, std::chrono::seconds(10), [this] { return ended_; }))
            return;
        while (!ended_) {
            // Without a reader this fails; with one (the window, waiting) it opens.
            const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                came_ = true;
                ::close(fd);
                return;
            }
            wake_.wait_for(lock, std::chrono::milliseconds(20));
        }
    }

    const QByteArray path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool ended_ = false;
    std::atomic<bool> came_{false};
    std::thread thread_;
};

// The link without a window, as the session gives it to a list: a transmitter and a receiver on
// the device's pty, the received bytes kept as the receive store keeps them, and a command sent as
// the window sends a typed one with the prefix "<" and the suffix "\r".
class BarePort : public ListPort {
public:
    explicit BarePort(const QString& device)
        : fd_(platform::OpenSerialDevice(device, {115200, 0, 8, 0}).fd),
          transmitter_(fd_),
          receiver_(fd_, ReceiveSink{[this](const QByteArray& batch, const std::vector<ReadTime>&) {
                                         stored += batch;
                                         if (runner)
                                             runner->Received(batch);
                                     },
                                     {}}) {}
    ~BarePort() override {
        runner = nullptr;  // gone before the port
        transmitter_.Stop();
        receiver_.Stop();
        transmitter_.WaitFor();
        receiver_.WaitFor();
        receiver_.DeliverQueued();
        platform::CloseSerialDevice(fd_);
    }

    bool Open() const override { return fd_ >= 0; }
    bool TransmitterIdle() const override { return transmitter_.Idle(); }
    void SetFinishedReport(std::function<void(bool)> report) override {
        transmitter_.SetFinishedReport(std::move(report));
    }
    QByteArray SendCommand(const QString& command) override {
        const QByteArray composed = ComposeCommand("<", command.toLatin1(), "\\r");
        sent << command;
        transmitter_.Send(composed);
        return composed;
    }
    QByteArray AwaitedEnding() const override { return "OK]"; }
    bool WaitsForReplies() const override { return true; }

    QByteArray stored;
    QStringList sent;
    CommandListRunner* runner = nullptr;

private:
    int fd_;
    mutable TFileWriteThread transmitter_;
    TFileReadThread receiver_;
};

QByteArray Numbered(int count, const QByteArray& stem, int width = 0) {
    QByteArray list;
    for (int i = 1; i <= count; ++i)
        list += stem + QByteArray::number(i) + QByteArray(width, 'x') + '\n';
    return list;
}

}  // namespace

class CommandListTest : public QObject {
    Q_OBJECT
private slots:
    void readsLines_data();
    void readsLines();
    void refusesWithTheLine_data();
    void refusesWithTheLine();
    void historyReadsBackToTheSameBytes_data();
    void historyReadsBackToTheSameBytes();

    void menus();
    void hundredCommandsWithWaits();
    void runsOverABarePort();
    void slowDeviceLosesNothing();
    void waitsForTheUsersCommandToLeave();
    void replySplitAcrossReads();
    void timeoutStopsAtItsLine();
    void directivesFromTheirLineOn();
    void pausesNeverEndEarly();
    void runEndsInTheStatusLabel_data();
    void runEndsInTheStatusLabel();
    void secondRunForgetsTheFirstsEnding();
    void stops_data();
    void stops();
    void escapeInABoxOnlyAnswersIt();
    void gb18030AndUtf8ListsSameBytes();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void historySavedAndRunAgain();
};

void CommandListTest::readsLines_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("skips blank lines and comments, keeps line numbers")
        << QByteArray("# setup\n\nA\n  \t\nB\n#\n")
        << QStringList{"3 command [A]", "5 command [B]"};
    QTest::newRow("CR LF ends, nothing trimmed")
        << QByteArray(" A \r\n\tB\r\nC")
        << QStringList{"1 command [ A ]", "2 command [\tB]", "3 command [C]"};
    QTest::newRow("# or @ only at the start")
        << QByteArray(" #A\nB@C\n") << QStringList{"1 command [ #A]", "2 command [B@C]"};
    QTest::newRow("directives") << QByteArray(
                                       "@pause 250\n@TIMEOUT  0 \n@ending \\r\\n]\n@ending\n")
                                << QStringList{"1 pause 250", "2 timeout 0", "3 ending [\\r\\n]]",
                                               "4 ending []"};
    QTest::newRow("the longest pause and timeout")
        << QByteArray("@pause 86400000\n@timeout 86400000\n")
        << QStringList{"1 pause 86400000", "2 timeout 86400000"};
    QTest::newRow("line control directives")
        << QByteArray(
               "A\n@dtr on\n@DTR Off\n# x\n@rts\tOFF \r\n@rts on\n\n@break 250\n@baud "
               "115200\n@Baud 250000\nB\n")
        << QStringList{"1 command [A]", "2 dtr on",       "3 dtr off",
                       "5 rts off",     "6 rts on",       "8 break 250",
                       "9 baud 115200", "10 baud 250000", "11 command [B]"};
    QTest::newRow("the shortest and longest break, the lowest and highest rate")
        << QByteArray("@break 1\n@break 86400000\n@baud 1\n@baud 2147483647\n@baud 0009600\n")
        << QStringList{"1 break 1", "2 break 86400000", "3 baud 1", "4 baud 2147483647",
                       "5 baud 9600"};
    QTest::newRow("escapes stay as typed")
        << QByteArray("AT\\r\\x41\n") << QStringList{"1 command [AT\\r\\x41]"};
    QTest::newRow("UTF-8 with a byte order mark")
        << QByteArray("\xEF\xBB\xBF\xE4\xB8\xAD\xE6\x96\x87\n")
        << QStringList{QStringLiteral("1 command [中文]")};
    QTest::newRow("not UTF-8: GB18030")
        << QByteArray("\xD6\xD0\xCE\xC4\n@ending \xA3\xA1\n")
        << QStringList{QStringLiteral("1 command [中文]"), QStringLiteral("2 ending [！]")};
}

void CommandListTest::readsLines() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, items);
    const CommandListContent list = ReadCommandList(file);
    QCOMPARE(list.errorLine, 0);
    QCOMPARE(Describe(list), items);
}

void CommandListTest::refusesWithTheLine_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown directive")
        << QByteArray("A\n# x\n\n@wait 5\nB\n") << 4 << QStringLiteral("unknown directive @wait");
    QTest::newRow("pause without a time")
        << QByteArray("@pause\n") << 1
        << QStringLiteral("@pause needs a time in milliseconds, 0 to 86400000");
    QTest::newRow("timeout not a number")
        << QByteArray("A\r\n@timeout 5s\r\n") << 2
        << QStringLiteral("@timeout needs a time in milliseconds, 0 to 86400000");
    QTest::newRow("pause too long")
        << QByteArray("@pause 86400001\n") << 1
        << QStringLiteral("@pause needs a time in milliseconds, 0 to 86400000");
    QTest::newRow("a lone @") << QByteArray("@\n") << 1 << QStringLiteral("unknown directive @");
    const QString baud = QStringLiteral("@baud needs a rate in bits per second, 1 to 2147483647");
    const QString breakTime = QStringLiteral("@break needs a time in milliseconds, 1 to 86400000");
    QTest::newRow("baud not a number") << QByteArray("A\n@baud abc\n") << 2 << baud;
    QTest::newRow("baud 0") << QByteArray("@baud 0\n") << 1 << baud;
    QTest::newRow("baud without a rate") << QByteArray("@baud\n") << 1 << baud;
    QTest::newRow("baud with more after the rate") << QByteArray("@baud 9600 8N1\n") << 1 << baud;
    QTest::newRow("baud too high") << QByteArray("@baud 2147483648\n") << 1 << baud;
    QTest::newRow("baud far too high, past any 64-bit number")
        << QByteArray("@baud 99999999999999999999999\n") << 1 << baud;
    QTest::newRow("break negative") << QByteArray("A\r\nB\r\n@break -1\r\n") << 3 << breakTime;
    QTest::newRow("break without a time") << QByteArray("@break\n") << 1 << breakTime;
    QTest::newRow("break of no time") << QByteArray("@break 0\n") << 1 << breakTime;
    QTest::newRow("break too long") << QByteArray("@break 86400001\n") << 1 << breakTime;
    QTest::newRow("dtr maybe") << QByteArray("@dtr on\n@dtr maybe\n") << 2
                               << QStringLiteral("@dtr needs on or off");
    QTest::newRow("dtr without a state")
        << QByteArray("@dtr\n") << 1 << QStringLiteral("@dtr needs on or off");
    QTest::newRow("RTS on and off at once, named as written")
        << QByteArray("@RTS on off\n") << 1 << QStringLiteral("@RTS needs on or off");
    QTest::newRow("rts 1") << QByteArray("@rts 1\n") << 1 << QStringLiteral("@rts needs on or off");
    QTest::newRow("a directive name that only begins like one")
        << QByteArray("@dtron\n") << 1 << QStringLiteral("unknown directive @dtron");
    const QString byte0 = QStringLiteral("a byte 0, which no text file holds");
    const QString neither = QStringLiteral("bytes that are neither UTF-8 nor GB18030 text");
    QTest::newRow("a byte 0") << QByteArray("A\nB\0C\n\xFF\n", 8) << 2 << byte0;
    QTest::newRow("a byte 0 in a UTF-8 file") << QByteArray("\xE4\xB8\xAD\n\0\n", 6) << 2 << byte0;
    QTest::newRow("neither UTF-8 nor GB18030, after a GB18030 line")
        << QByteArray("A\n\xD6\xD0\n\xFF\xFE\n") << 3 << neither;
    QTest::newRow("a character cut off at the end") << QByteArray("A\n\xD6") << 2 << neither;
    QTest::newRow("GB18030's own U+FFFD, then bytes that are no text")
        << QByteArray("A\n\x84\x31\xA4\x37\n\xFF\n") << 3 << neither;
    QTest::newRow("UTF-8 and GB18030 lines mixed")
        << QByteArray("A\n\xE4\xB8\xAD\n\xD6\xD0\n") << 2
        << QStringLiteral("UTF-8 text, where other lines are GB18030: a list is one or the other");
}

void CommandListTest::refusesWithTheLine() {
    QFETCH(QByteArray, file);
    QFETCH(int, line);
    QFETCH(QString, error);
    const CommandListContent list = ReadCommandList(file);
    QCOMPARE(list.errorLine, line);
    QCOMPARE(list.error, error);
}

void CommandListTest::historyReadsBackToTheSameBytes_data() {
    QTest::addColumn<QStringList>("commands");
    QTest::newRow("plain") << QStringList{"AT", "AT\\r\\n", "\\x41B"};
    QTest::newRow("would read as comment or directive") << QStringList{"#1", "@pause 5", "@", "#"};
    QTest::newRow("would read as blank, or trimmed")
        << QStringList{" ", "\t \t", " lead", "trail  "};
    QTest::newRow("line breaks inside") << QStringList{"a\rb", "\nx", "c\r\n"};
    QTest::newRow("Chinese first, and a byte order mark") << QStringList{
        QStringLiteral("\uFEFF#x"), QStringLiteral("中文"), QStringLiteral("\uFEFF")};
    QTest::newRow("empty command") << QStringList{"", "A"};
}

// A history written as a list reads back to commands that put the same bytes on the line.
void CommandListTest::historyReadsBackToTheSameBytes() {
    QFETCH(QStringList, commands);
    const QByteArray file = WriteCommandList(commands);
    const CommandListContent list = ReadCommandList(file);
    QCOMPARE(list.errorLine, 0);
    QCOMPARE(qsizetype(list.items.size()), commands.size());
    for (qsizetype i = 0; i < commands.size(); ++i) {
        QCOMPARE(list.items[i].kind, CommandListItem::Kind::Command);
        QCOMPARE(DecodeEscapes(platform::ToAnsi(list.items[i].text)),
                 DecodeEscapes(platform::ToAnsi(commands[i])));
    }
}

// A menu of its own after "ClearDisplay", and the history's entry at the end of "SaveData".
void CommandListTest::menus() {
    FormFixture fixture;
    TMainForm& form = fixture.Open();
    const QList<QAction*> menus = form.MainMenu1->actions();
    const qsizetype clearDisplay = menus.indexOf(form.ClearDisplay->menuAction());
    QVERIFY(clearDisplay >= 0);
    QVERIFY(menus.indexOf(form.CommandList->menuAction()) > clearDisplay);
    QCOMPARE(form.CommandList->title(), QStringLiteral("CommandList"));
    QCOMPARE(form.CommandList->actions(),
             (QList<QAction*>{form.RunCommandList, form.StopCommandList}));
    QCOMPARE(form.RunCommandList->text(), QStringLiteral("Run Command List..."));
    QCOMPARE(form.StopCommandList->text().section(u'\t', 0, 0), QStringLiteral("Stop"));
    QVERIFY(form.RunCommandList->isEnabled());
    QVERIFY(!form.StopCommandList->isEnabled());
    QCOMPARE(form.SaveData->actions().last(), form.SaveCommandHistory);
    QCOMPARE(form.SaveCommandHistory->text(), QStringLiteral("Save Command History..."));

    // Without an open port, the window's own box, and no dialog.
    ScriptedOpenDialog openDialog;
    form.RunCommandList->trigger();
    QCOMPARE(fixture.boxes.boxes.size(), 1);
    QCOMPARE(fixture.boxes.boxes[0].text, QStringLiteral("你必须首先配置串行口"));
    QVERIFY(openDialog.offered.isEmpty());
}

void CommandListTest::hundredCommandsWithWaits() {
    ListBench bench("Wait for reply=1\r\n");
    TMainForm& form = bench.form;
    form.Command->setFocus();
    form.Command->SetText(QStringLiteral("typing"));
    const QString path = bench.WriteList(QStringLiteral("hundred.txt"), Numbered(100, "CMD"));
    bench.Run(path);
    QVERIFY(bench.Running());
    QTRY_VERIFY(form.StatusLabel->isVisible());
    QVERIFY(form.StatusLabel->text().contains(QStringLiteral(" of 100")));
    QVERIFY(!form.RunCommandList->isEnabled());
    QVERIFY(form.StopCommandList->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!bench.Running(), 120000);

    QByteArray expected;
    QStringList history;
    for (int i = 1; i <= 100; ++i) {
        expected += "<1/CMD" + QByteArray::number(i) + "\r";
        history << QStringLiteral("CMD%1").arg(i);
    }
    QCOMPARE(bench.device->Bytes(), expected);
    QCOMPARE(bench.device->Overlaps(), 0);
    QCOMPARE(form.Command->ItemCount(), 100);
    QCOMPARE(form.Command->Item(99), history.last());
    QCOMPARE(form.Trans->Bytes(), QByteArray(expected).replace('\r', "\r\n"));
    // Each echo has the time its command's last byte left, as a typed command's has.
    QTRY_COMPARE(form.Session.Sent.Count(), size_t(100));
    std::int64_t previous = 0;
    for (int line = 0; line < 100; ++line) {
        const std::int64_t sent = form.Trans->Times().At(line);
        QVERIFY(sent != pane::ArrivalTimes::kNone);
        QVERIFY(sent >= previous);
        previous = sent;
    }
    // The user's text, focus and reply state are as they were.
    QCOMPARE(form.Command->Text(), QStringLiteral("typing"));
    QCOMPARE(QApplication::focusWidget(), form.Command->Edit());
    QVERIFY(form.ReplyReceived);
    // The run's end stays in the status label.
    QVERIFY(form.StatusLabel->isVisible());
    QCOMPARE(form.StatusLabel->toolTip(), QStringLiteral("hundred.txt: done, 100 commands"));
    QVERIFY(form.RunCommandList->isEnabled());
    QVERIFY(!form.StopCommandList->isEnabled());
    QVERIFY(bench.port.fixture.boxes.boxes.isEmpty());
}

// The runner needs no window: over a bare transmitter and receiver, each command goes out composed
// once the reply to the one before has come, and the status board says how the run ended.
void CommandListTest::runsOverABarePort() {
    PtyPair pty;
    Device device(pty.Master(), AnswerOk);
    BarePort port(pty.SlavePath());
    QVERIFY(port.Open());
    StatusBoard status;
    CommandListRunner runner(port, status, [&](std::uint64_t begin, std::uint64_t end) {
        return port.stored.mid(qsizetype(begin), qsizetype(end - begin));
    });
    port.runner = &runner;
    runner.Start(QStringLiteral("bare.txt"), ReadCommandList(Numbered(20, "Q")).items);
    QVERIFY(runner.Running());
    QTRY_VERIFY_WITH_TIMEOUT(!runner.Running(), 30000);
    QByteArray expected;
    for (int i = 1; i <= 20; ++i)
        expected += "<Q" + QByteArray::number(i) + "\r";
    QCOMPARE(device.Bytes(), expected);
    QCOMPARE(device.Overlaps(), 0);
    QCOMPARE(port.sent.size(), 20);
    QCOMPARE(status.Details(), QStringLiteral("bare.txt: done, 20 commands"));
}

// Without waits the commands go one interval apart, but never before the one before has left:
// a device that reads nothing for a while loses none.
void CommandListTest::slowDeviceLosesNothing() {
    ListBench bench;
    bench.device->HoldReading();
    // Far more than the pty holds, so the transmitter is held back.
    const QString path = bench.WriteList(QStringLiteral("slow.txt"), Numbered(40, "BULK", 4000));
    bench.Run(path);
    QTest::qWait(1500);
    // The line was full: the run was held back, not finished.
    QVERIFY(bench.Running());
    QVERIFY(bench.form.Command->ItemCount() < 40);
    bench.device->Read();
    QTRY_VERIFY_WITH_TIMEOUT(!bench.Running(), 60000);
    QByteArray expected;
    for (int i = 1; i <= 40; ++i)
        expected += "<1/BULK" + QByteArray::number(i) + QByteArray(4000, 'x') + "\r";
    QTRY_COMPARE_WITH_TIMEOUT(bench.device->Bytes().size(), expected.size(), 20000);
    QCOMPARE(bench.device->Bytes(), expected);
}

// The user's own commands keep going out while a list runs: the list hands its next command on
// only when the transmitter holds none, so neither replaces the other.
void CommandListTest::waitsForTheUsersCommandToLeave() {
    ListBench bench;
    TMainForm& form = bench.form;
    bench.device->HoldReading();
    const QByteArray big = "BIG" + QByteArray(300000, 'b');
    form.Command->setFocus();
    form.Command->SetText(QString::fromLatin1(big));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // The transmitter has taken it and is held back by the full line.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            int waiting = 0;
            return ::ioctl(bench.port.pty.Master(), FIONREAD, &waiting) == 0 && waiting > 0;
        }(),
        20000);
    bench.Run(bench.WriteList(QStringLiteral("behind.txt"), "L1\nL2\n"));
    form.Command->SetText(QStringLiteral("MINE"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    bench.device->Read();
    QTRY_VERIFY_WITH_TIMEOUT(!bench.Running(), 30000);
    const QByteArray expected = "<1/" + big + "\r<1/MINE\r<1/L1\r<1/L2\r";
    QTRY_COMPARE_WITH_TIMEOUT(bench.device->Bytes().size(), expected.size(), 20000);
    QCOMPARE(bench.device->Bytes(), expected);
}

// The list's ending arrives in pieces; the next command waits for its last byte.
void CommandListTest::replySplitAcrossReads() {
    ListBench bench({}, [](const QByteArray&) {
        return QList<Piece>{{5, "O"}, {60, "K\r"}, {60, "\n"}};
    });
    const QString path =
        bench.WriteList(QStringLiteral("split.txt"), "@ending OK\\r\\n\n" + Numbered(5, "Q"));
    bench.Run(path);
    QTRY_VERIFY_WITH_TIMEOUT(!bench.Running(), 30000);
    QCOMPARE(bench.device->Commands(),
             (QList<QByteArray>{"<1/Q1", "<1/Q2", "<1/Q3", "<1/Q4", "<1/Q5"}));
    QCOMPARE(bench.device->Overlaps(), 0);
    QVERIFY(bench.port.fixture.boxes.boxes.isEmpty());
}

void CommandListTest::timeoutStopsAtItsLine() {
    ListBench bench("Wait for reply=1\r\n", [](const QByteArray& command) {
        return command.endsWith("SILENT") ? QList<Piece>{} : QList<Piece>{{5, "OK]"}};
    });
    const QString path =
        bench.WriteList(QStringLiteral("quiet.txt"), "A\nB\n@timeout 300\n\nSILENT\nC\n");
    bench.Run(path);
    QTRY_COMPARE_WITH_TIMEOUT(bench.port.fixture.boxes.boxes.size(), 1, 30000);
    const platform::BoxRequest box = bench.port.fixture.boxes.boxes.first();
    QCOMPARE(box.text, QStringLiteral("No reply within 300 ms to line 5 of quiet.txt:\nSILENT\n"
                                      "The list was stopped there."));
    QCOMPARE(box.caption, QStringLiteral("Command List"));
    QVERIFY(!bench.Running());
    bench.device->Send("late]");
    QTest::qWait(500);
    QCOMPARE(bench.device->Commands(), (QList<QByteArray>{"<1/A", "<1/B", "<1/SILENT"}));
    QVERIFY(bench.port.form.StatusLabel->isVisible());
    QCOMPARE(bench.port.form.StatusLabel->toolTip(),
             QStringLiteral("quiet.txt: stopped at 3 of 4"));
}

// @ending binds from its line on: nobody answers A, yet B follows; C goes only after B's reply,
// split across reads, has ended in !!; the last @ending gives the wait back to the window, whose
// "Wait for replay" is off, so D is not awaited either. (@timeout is generous: no slow machine
// reaches it.)
void CommandListTest::directivesFromTheirLineOn() {
    ListBench bench({}, [](const QByteArray& command) {
        if (command.endsWith("B"))
            return QList<Piece>{{200, "x!"}, {50, "!"}};
        if (command.endsWith("C"))
            return QList<Piece>{{5, "!!"}};
        return QList<Piece>{};
    });
    const QString path = bench.WriteList(QStringLiteral("directives.txt"),
                                         "A\n@ending !!\n@timeout 600000\nB\nC\n@ending\nD\n");
    bench.Run(path);
    QTRY_VERIFY_WITH_TIMEOUT(!bench.Running(), 30000);
    QCOMPARE(bench.device->Commands(), (QList<QByteArray>{"<1/A", "<1/B", "<1/C", "<1/D"}));
    QCOMPARE(bench.device->Overlaps(), 0);  // C came after B's reply, D after C's
    QVERIFY(bench.port.fixture.boxes.boxes.isEmpty());
    // The window's own wait and ending are as the user set them.
    QVERIFY(!bench.form.Wait->isChecked());
    QCOMPARE(bench.form.WaitingText->text(), QStringLiteral("]"));
}

// A pause lasts at least as long as written, from the reply's last byte on the line to the next
// command's first: never the few per cent early of a coarse timer. (Only the lower bound counts.)
void CommandListTest::pausesNeverEndEarly() {
    constexpr int kPauses = 6;
    constexpr int kPauseMs = 300;
    ListBench bench("Wait for reply=1\r\n");
    QByteArray list = "C0\n";
    for (int i = 1; i <= kPauses; ++i)
        list += "@pause " + QByteArray::number(kPauseMs) + "\nC" + QByteArray::number(i) + "\n";
    bench.Run(bench.WriteList(QStringLiteral("pauses.txt"), list));
    QTRY_VERIFY_WITH_TIMEOUT(!bench.Running(), 60000);
    QVERIFY(bench.port.fixture.boxes.boxes.isEmpty());
    const QList<Device::Clock::time_point> commands = bench.device->CommandStarts();
    const QList<Device::Clock::time_point> replies = bench.device->PieceStarts();
    QCOMPARE(commands.size(), kPauses + 1);
    QCOMPARE(replies.size(), kPauses + 1);
    for (int i = 1; i <= kPauses; ++i) {
        const auto paused =
            std::chrono::duration_cast<std::chrono::microseconds>(commands[i] - replies[i - 1]);
        QVERIFY2(paused >= std::chrono::milliseconds(kPauseMs),
                 qPrintable(QStringLiteral("pause %1: %2 us").arg(i).arg(paused.count())));
    }
}

// A run starts with the window's reply ending again: the @ending of the run before is gone.
void CommandListTest::secondRunForgetsTheFirstsEnding() {
    ListBench bench({}, [](const QByteArray& command) {
        return command.endsWith("A") ? QList<Piece>{{5, "OK"}} : QList<Piece>{};
    });
    bench.Run(bench.WriteList(QStringLiteral("first.txt"), "@ending OK\nA\n"));
    QTRY_VERIFY_WITH_TIMEOUT(!bench.Running(), 20000);
    // "Wait for replay" is off: nothing of the second list awaits a reply.
    bench.Run(bench.WriteList(QStringLiteral("second.txt"), "B\nC\n"));
    QTRY_VERIFY_WITH_TIMEOUT(!bench.Running(), 30000);
    QCOMPARE(bench.device->Commands(), (QList<QByteArray>{"<1/A", "<1/B", "<1/C"}));
    QVERIFY(bench.port.fixture.boxes.boxes.isEmpty());
}

void CommandListTest::stops_data() {
    QTest::addColumn<QString>("how");
    for (const char* how : {"menu", "Esc in the command box", "Esc in the receive pane",
                            "ReleasePort", "hang-up", "closing the window"})
        QTest::newRow(how) << QString::fromLatin1(how);
}

// Each way of stopping, while the reply to the second command is awaited: the reply comes after
// the stop, and no further command goes out.
void CommandListTest::stops() {
    QFETCH(QString, how);
    ListBench bench("Wait for reply=1\r\n", [](const QByteArray& command) {
        return command.endsWith("HOLD") ? QList<Piece>{} : QList<Piece>{{5, "OK]"}};
    });
    TMainForm& form = bench.form;
    const QString path =
        bench.WriteList(QStringLiteral("stops.txt"), "@timeout 0\nONE\nHOLD\nTHREE\nFOUR\n");
    bench.Run(path);
    QTRY_COMPARE_WITH_TIMEOUT(bench.device->Commands().size(), 2, 20000);
    QVERIFY(bench.Running());

    if (how == "menu") {
        form.StopCommandList->trigger();
    } else if (how.startsWith("Esc")) {
        QWidget* target = how.endsWith("box") ? static_cast<QWidget*>(form.Command->Edit())
                                              : static_cast<QWidget*>(form.Receive);
        target->setFocus();
        QCOMPARE(QApplication::focusWidget(), target);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    } else if (how == "ReleasePort") {
        form.ReleasePort->click();
    } else if (how == "hang-up") {
        bench.device.reset();
        bench.port.pty.CloseMaster();
        QTRY_COMPARE_WITH_TIMEOUT(bench.port.fixture.boxes.boxes.size(), 1, 20000);
        QCOMPARE(bench.port.fixture.boxes.boxes.first().text,
                 QStringLiteral("Error on read file 5"));
    } else {
        QVERIFY(bench.port.fixture.Close());
    }
    QVERIFY(!bench.Running());
    // The list's progress has given way to where it stopped (a hang-up adds the device's word).
    QVERIFY(!form.StatusLabel->isHidden());
    const QStringList status = form.StatusLabel->toolTip().split(u'\n');
    QVERIFY2(status.contains(QStringLiteral("stops.txt: stopped at 2 of 4")),
             qPrintable(status.join(u'|')));
    QVERIFY(!form.StatusLabel->toolTip().contains(QStringLiteral("stops.txt 2 of 4")));
    if (how == "hang-up")
        return;  // the line is gone: nothing can go out on it
    if (how == "ReleasePort")
        form.ConfigPort->click();  // open again: still nothing of the list goes out
    bench.device->Send("]");
    QTest::qWait(500);
    QCOMPARE(bench.device->Commands(), (QList<QByteArray>{"<1/ONE", "<1/HOLD"}));
    QCOMPARE(form.Command->ItemCount(), 2);
}

// While a list runs, Enter asks as ever when a reply is outstanding; Esc on that box answers the
// box only, and the list goes on.
void CommandListTest::escapeInABoxOnlyAnswersIt() {
    ListBench bench("Wait for reply=1\r\n", [](const QByteArray& command) {
        return command.endsWith("HOLD") ? QList<Piece>{} : QList<Piece>{{5, "OK]"}};
    });
    TMainForm& form = bench.form;
    const QString path = bench.WriteList(QStringLiteral("box.txt"), "@timeout 0\nHOLD\nNEXT\n");
    bench.Run(path);
    QTRY_COMPARE_WITH_TIMEOUT(bench.device->Commands().size(), 1, 20000);
    struct RealBoxes {
        platform::BoxPresenter scripted = platform::SetBoxPresenter({});
        ~RealBoxes() { platform::SetBoxPresenter(scripted); }
    } realBoxes;
    QString asked;
    QTimer escape;
    QObject::connect(&escape, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        asked = box->text();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    escape.start(20);
    form.ReplyReceived = false;  // the user's own command still awaits its reply
    form.Command->setFocus();
    form.Command->SetText(QStringLiteral("MINE"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    escape.stop();
    QCOMPARE(asked, QStringLiteral("上一条命令尚未收到回应,继续发送吗"));
    QVERIFY(bench.Running());
    bench.device->Send("]");
    QTRY_VERIFY_WITH_TIMEOUT(!bench.Running(), 20000);
    QCOMPARE(bench.device->Commands(), (QList<QByteArray>{"<1/HOLD", "<1/NEXT"}));
}

void CommandListTest::gb18030AndUtf8ListsSameBytes() {
    ListBench bench;
    const QString text = QStringLiteral("读取温度\n设定 25℃\\r\n@ending\n€ ÄÖ\n");
    bench.Run(bench.WriteList(QStringLiteral("utf8.txt"), text.toUtf8()));
    QTRY_VERIFY_WITH_TIMEOUT(!bench.Running(), 20000);
    const QByteArray fromUtf8 = bench.device->Bytes();
    bench.Run(bench.WriteList(QStringLiteral("gb.txt"), Gb18030(text)));
    QTRY_VERIFY_WITH_TIMEOUT(!bench.Running(), 20000);
    const QByteArray expected = OnTheLine(QStringLiteral("读取温度")) +
                                OnTheLine(QStringLiteral("设定 25℃\\r")) +
                                OnTheLine(QStringLiteral("€ ÄÖ"));
    QTRY_COMPARE_WITH_TIMEOUT(bench.device->Bytes().size(), 2 * expected.size(), 20000);
    QCOMPARE(fromUtf8, expected);
    QCOMPARE(bench.device->Bytes(), expected + expected);
}

void CommandListTest::refusedBeforeSending_data() {
    QTest::addColumn<QString>("kind");  // a file with the bytes, a FIFO, a device, a large file
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("box");  // %1 stands for the path
    QTest::newRow("unknown directive")
        << "file" << QByteArray("A\nB\n\n@wiat 100\nC\n")
        << "Line 4 of list.txt: unknown directive @wiat.\nNothing was sent.";
    QTest::newRow("a rate that is no number")
        << "file" << QByteArray("A\n@baud abc\nB\n")
        << "Line 2 of list.txt: @baud needs a rate in bits per second, 1 to 2147483647.\nNothing "
           "was sent.";
    QTest::newRow("a break of a negative time")
        << "file" << QByteArray("A\n@dtr off\n@break -1\nB\n")
        << "Line 3 of list.txt: @break needs a time in milliseconds, 1 to 86400000.\nNothing was "
           "sent.";
    QTest::newRow("a program, not a list")
        << "file"
        << QByteArray(
               "\x7F"
               "ELF\x02\x01\x01\0\0\0\0\0\n\x03\0>\0",
               17)
        << "Line 1 of list.txt: a byte 0, which no text file holds.\nNothing was sent.";
    QTest::newRow("bytes that are no text")
        << "file" << QByteArray("AT\n\xFF\xFE\xFD\nAT\n")
        << "Line 2 of list.txt: bytes that are neither UTF-8 nor GB18030 text.\nNothing was sent.";
    QTest::newRow("a FIFO") << "fifo" << QByteArray() << "Cannot read %1: not a regular file";
    QTest::newRow("a device") << "device" << QByteArray() << "Cannot read %1: not a regular file";
    QTest::newRow("over 64 MiB") << "large" << QByteArray() << "Cannot read %1: larger than 64 MiB";
}

// What is not a list is refused with one box, before anything goes out, and never waits: not for
// a writer to a FIFO, not for the end of an endless device.
void CommandListTest::refusedBeforeSending() {
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, box);
    ListBench bench;
    QString path = bench.port.fixture.Folder() + QStringLiteral("/list.txt");
    std::optional<FifoWriter> writer;
    if (kind == "file") {
        bench.WriteList(QStringLiteral("list.txt"), bytes);
    } else if (kind == "fifo") {
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        writer.emplace(path);
    } else if (kind == "device") {
        path = QStringLiteral("/dev/zero");
    } else {
        QFile large(path);
        QVERIFY(large.open(QIODevice::WriteOnly));
        QVERIFY(large.resize((qint64(64) << 20) + 1));  // sparse: nothing is written
    }
    bench.Run(path);
    QCOMPARE(bench.port.fixture.boxes.boxes.size(), 1);
    QCOMPARE(bench.port.fixture.boxes.boxes.first().text,
             QString(box).replace(QStringLiteral("%1"), path));
    QVERIFY(!bench.Running());
    if (writer)
        QVERIFY2(!writer->Came(), "the window waited for a writer to the FIFO");
    QTest::qWait(300);
    QCOMPARE(bench.device->Bytes(), QByteArray());
    QCOMPARE(bench.form.Command->ItemCount(), 0);
    QCOMPARE(bench.form.Trans->Length(), pane::TextPane::Offset(0));
}

void CommandListTest::runEndsInTheStatusLabel_data() {
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("status");
    QTest::newRow("one command") << QByteArray("A\n") << "ends.txt: done, 1 command";
    QTest::newRow("an empty file") << QByteArray() << "ends.txt: no commands in it, nothing sent";
    QTest::newRow("comments and blank lines")
        << QByteArray("# setup\n\n \t\n#\n") << "ends.txt: no commands in it, nothing sent";
    QTest::newRow("directives only")
        << QByteArray("@timeout 100\n@pause 10\n") << "ends.txt: no commands in it, nothing sent";
    // A pty has no modem lines: DTR and RTS are passed over; it takes the break and the rate.
    QTest::newRow("line directives among the commands")
        << QByteArray("@dtr on\nA\n@break 10\n@baud 9600\n@rts off\nB\n@dtr off\n")
        << "ends.txt: done, 2 commands";
    QTest::newRow("line directives only")
        << QByteArray("@dtr off\n@rts on\n@break 5\n@baud 115200\n")
        << "ends.txt: no commands in it, nothing sent";
}

// The status label tells how a run ended, also that a list had nothing to send.
void CommandListTest::runEndsInTheStatusLabel() {
    QFETCH(QByteArray, list);
    QFETCH(QString, status);
    ListBench bench;
    bench.Run(bench.WriteList(QStringLiteral("ends.txt"), list));
    QTRY_VERIFY_WITH_TIMEOUT(!bench.Running(), 20000);
    QTRY_VERIFY(bench.form.StatusLabel->isVisible());
    QCOMPARE(bench.form.StatusLabel->toolTip(), status);
    QVERIFY(bench.form.StatusLabel->text().startsWith(QStringLiteral("ends.txt: ")));
    QVERIFY(bench.port.fixture.boxes.boxes.isEmpty());
}

// Commands typed by hand, the history saved as a list, the list run: the same bytes again.
void CommandListTest::historySavedAndRunAgain() {
    ListBench bench;
    TMainForm& form = bench.form;
    const QStringList typed{"#not a comment",       "@pause 10", "  ",    " lead", "trail ",
                            QStringLiteral("中文"), "AT\\r",     "\\x41B"};
    QByteArray expected;
    for (const QString& command : typed) {
        form.Command->setFocus();
        form.Command->SetText(command);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // One at a time: a command sent before the last has left would replace it.
        expected += OnTheLine(command);
        QTRY_COMPARE_WITH_TIMEOUT(bench.device->Bytes(), expected, 20000);
    }

    ScriptedSaveDialog saveDialog;
    const QString path = bench.port.fixture.Folder() + QStringLiteral("/history.txt");
    saveDialog.script = ScriptedSaveDialog::Choose(path);
    form.SaveCommandHistory->trigger();
    QCOMPARE(saveDialog.offered.size(), 1);
    QVERIFY(QFile::exists(path));

    bench.Run(path);
    QTRY_VERIFY_WITH_TIMEOUT(!bench.Running(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(bench.device->Bytes(), expected + expected, 20000);
    QVERIFY(bench.port.fixture.boxes.boxes.isEmpty());
}

QTEST_MAIN(CommandListTest)
#include "tst_commandlist.moc"

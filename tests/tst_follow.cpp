// A port whose device hung up stays open in the window and waits for its path to lead to a device
// again (a symlink to a pty, removed and made again to a new pty, stands for a virtual port), then
// opens it with the current line settings; ReleasePort and the switch stop it.
#include <dirent.h>
#include <fcntl.h>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "linkhost.h"
#include "pane/arrivaltimes.h"
#include "pane/textpane.h"
#include "platform/serialport.h"
#include "platform/simplecombo.h"
#include "portfixture.h"
#include "serial/workers.h"
#include "session/devicefollow.h"
#include "session/portlink.h"
#include "session/statusboard.h"

namespace {

int OpenDescriptors() {
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)
                   .size());
}

// COM1 opens a symlink in the window's folder that leads to the device's pty.
struct LinkBench {
    explicit LinkBench(const QByteArray& extraSettings = {})
        : first(std::make_unique<PtyPair>()),
          fixture(std::nullopt),
          link(fixture.Folder() + QStringLiteral("/port")) {
        QVERIFY(QFile::link(first->SlavePath(), link));
        QFile settings(fixture.IniPath());
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(SettingsWithDevice(link, "Baud=12\r\n") + extraSettings);
        settings.close();
        fixture.Open();
    }
    TMainForm& form() { return fixture.form(); }

    // The device hangs up and its link goes; the hang-up box is answered.
    void HangUp() {
        first->CloseMaster();
        QTRY_COMPARE(fixture.boxes.boxes.size(), 1);
        QCOMPARE(fixture.boxes.boxes[0].text, QStringLiteral("Error on read file 5"));
        QVERIFY(QFile::remove(link));
    }

    std::unique_ptr<PtyPair> first;
    FormFixture fixture;
    QString link;
};

void VerifyCountsAsOpen(TMainForm& form) {
    QVERIFY(form.PortHandle != INVALID_HANDLE_VALUE);
    for (QWidget* control : {(QWidget*)form.ConfigPort, (QWidget*)form.Port, (QWidget*)form.Baud})
        QVERIFY(!control->isEnabled());
    QVERIFY(form.ReleasePort->isEnabled());
}

}  // namespace

class FollowTest : public QObject {
    Q_OBJECT
private slots:
    void pathBackOpensAgain();
    void returnWhileTheBoxIsUp();
    void noOpenUnderTheWriteFailureBox();
    void releaseStopsWaiting();
    void switchedOffDoesNotWait();
    void openTriedAgainBriefly();
    void opensOnlyWhenTheOldLinkCanClose();
    void linkWithoutAWindow();
};

void FollowTest::pathBackOpensAgain() {
    LinkBench bench;
    TMainForm& form = bench.form();
    form.ConfigPort->click();
    QVERIFY(form.PortHandle != INVALID_HANDLE_VALUE);
    bench.first->Write("before\n");
    QTRY_COMPARE(form.Receive->Bytes(), QByteArray("before\n"));
    const int descriptors = OpenDescriptors();

    bench.HangUp();
    VerifyCountsAsOpen(form);
    QVERIFY(form.StatusLabel->isVisible());
    QCOMPARE(form.StatusLabel->toolTip(), QStringLiteral("COM1 device gone, waiting for it"));
    // A command meanwhile meets the write failure box.
    form.Command->setFocus();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("lost"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(bench.fixture.boxes.boxes.size(), 2);
    QCOMPARE(bench.fixture.boxes.boxes[1].text, QStringLiteral("Error on write file 5"));
    // Still waiting; nothing opened while the path leads nowhere.
    QTest::qWait(300);
    VerifyCountsAsOpen(form);

    PtyPair second;
    QVERIFY(QFile::link(second.SlavePath(), bench.link));
    QTRY_COMPARE(form.StatusLabel->toolTip(), QStringLiteral("COM1 device back, open again"));
    VerifyCountsAsOpen(form);
    // With the line settings of the window, and bytes both ways; the panes keep their contents.
    QCOMPARE(platform::BaudRateOf(second.Master()), 115200);
    second.Write("after");
    QTRY_COMPARE(form.Receive->Bytes(), QByteArray("before\nafter"));
    form.WriteThread->Send("ping");
    QCOMPARE(second.Read(4), QByteArray("ping"));
    // The dead link went the way a release takes it: no descriptor is left behind.
    QCOMPARE(OpenDescriptors(), descriptors);
    QCOMPARE(bench.fixture.boxes.boxes.size(), 2);

    form.ReleasePort->click();
    QVERIFY(!form.StatusLabel->isVisible());
    QCOMPARE(form.PortHandle, INVALID_HANDLE_VALUE);
}

// The device is back before the hang-up box is answered: it is opened under the box, and its bytes
// flow into the pane while the box is up, so an unattended port goes on.
void FollowTest::returnWhileTheBoxIsUp() {
    LinkBench bench;
    TMainForm& form = bench.form();
    form.ConfigPort->click();
    const int deadHandle = form.PortHandle;
    PtyPair second;
    int handleUnderTheBox = -2;
    QByteArray receivedUnderTheBox;
    bench.fixture.boxes.answerer = [&](const platform::BoxRequest&) {
        QFile::remove(bench.link);
        QFile::link(second.SlavePath(), bench.link);
        (void)QTest::qWaitFor([&] { return form.PortHandle != deadHandle; });
        handleUnderTheBox = form.PortHandle;
        second.Write("back");
        (void)QTest::qWaitFor([&] { return !form.Receive->Bytes().isEmpty(); });
        receivedUnderTheBox = form.Receive->Bytes();
        return int(platform::IDOK);
    };
    bench.first->CloseMaster();
    QTRY_COMPARE(bench.fixture.boxes.boxes.size(), 1);
    QCOMPARE(bench.fixture.boxes.boxes[0].text, QStringLiteral("Error on read file 5"));
    QTRY_VERIFY(handleUnderTheBox != -2);
    QVERIFY(handleUnderTheBox != deadHandle);
    QVERIFY(handleUnderTheBox != INVALID_HANDLE_VALUE);
    QCOMPARE(receivedUnderTheBox, QByteArray("back"));
    QCOMPARE(form.StatusLabel->toolTip(), QStringLiteral("COM1 device back, open again"));
    form.WriteThread->Send("ping");
    QCOMPARE(second.Read(4), QByteArray("ping"));
    QCOMPARE(bench.fixture.boxes.boxes.size(), 1);
}

// A command met the write failure and its box is up: its worker waits for the answer, so the
// device that is back is opened only once the box is answered.
void FollowTest::noOpenUnderTheWriteFailureBox() {
    LinkBench bench;
    TMainForm& form = bench.form();
    form.ConfigPort->click();
    const int deadHandle = form.PortHandle;
    bench.HangUp();
    PtyPair second;
    int handleUnderTheBox = -2;
    bench.fixture.boxes.answerer = [&](const platform::BoxRequest& box) {
        if (box.text != QStringLiteral("Error on write file 5"))
            return int(platform::IDOK);
        QFile::link(second.SlavePath(), bench.link);
        QTest::qWait(600);
        handleUnderTheBox = form.PortHandle;
        return int(platform::IDOK);
    };
    form.Command->setFocus();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("lost"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(bench.fixture.boxes.boxes.size(), 2);
    QTRY_VERIFY(handleUnderTheBox != -2);
    QCOMPARE(handleUnderTheBox, deadHandle);
    QTRY_COMPARE(form.StatusLabel->toolTip(), QStringLiteral("COM1 device back, open again"));
    QVERIFY(form.PortHandle != deadHandle);
    second.Write("back");
    QTRY_COMPARE(form.Receive->Bytes(), QByteArray("back"));
}

void FollowTest::releaseStopsWaiting() {
    LinkBench bench;
    TMainForm& form = bench.form();
    form.ConfigPort->click();
    bench.HangUp();
    QVERIFY(form.Session.Link.Follower());
    form.ReleasePort->click();
    QCOMPARE(form.PortHandle, INVALID_HANDLE_VALUE);
    QVERIFY(!form.Session.Link.Follower());
    QVERIFY(!form.StatusLabel->isVisible());
    PtyPair second;
    QVERIFY(QFile::link(second.SlavePath(), bench.link));
    QTest::qWait(300);
    QCOMPARE(form.PortHandle, INVALID_HANDLE_VALUE);
    QVERIFY(form.ConfigPort->isEnabled());
}

// With the switch off, the label says the device is gone, and its return opens nothing.
void FollowTest::switchedOffDoesNotWait() {
    LinkBench bench("[device return]\r\nOpen again=0\r\n");
    TMainForm& form = bench.form();
    form.ConfigPort->click();
    const int deadHandle = form.PortHandle;
    bench.HangUp();
    QCOMPARE(form.StatusLabel->toolTip(), QStringLiteral("COM1 device gone"));
    QVERIFY(!form.Session.Link.Follower());
    PtyPair second;
    QVERIFY(QFile::link(second.SlavePath(), bench.link));
    QTest::qWait(300);
    QCOMPARE(form.PortHandle, deadHandle);
    VerifyCountsAsOpen(form);
}

// The system sets a returning device's permissions a moment after it appears: a failed open is
// tried again, a few times and not at once, and then given up with the last reason until the next
// return. The path is a file in a folder of the test's own, which nothing else changes.
void FollowTest::openTriedAgainBriefly() {
    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/port");
    int calls = 0;
    int failures = 2;
    QString givenUp;
    QElapsedTimer sinceFirst;
    qint64 firstToThird = -1;
    DeviceFollower follower(
        DeviceWait(path, std::nullopt, false),
        [&](const QString& opened, QString& reason) {
            if (++calls == 1)
                sinceFirst.start();
            if (calls == 3)
                firstToThird = sinceFirst.elapsed();
            if (opened != path || failures-- > 0) {
                reason = QStringLiteral("Permission denied");
                return false;
            }
            return true;
        },
        [] { return true; }, [&](const QString& reason) { givenUp = reason; });
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QTRY_COMPARE(calls, 3);
    // Two pauses, less the 5 % that a coarse timer may fire early.
    QVERIFY2(firstToThird >= 2 * DeviceFollower::kAttemptPause * 95 / 100,
             qPrintable(QString::number(firstToThird)));
    QTest::qWait(300);
    QCOMPARE(calls, 3);
    QCOMPARE(givenUp, QString());

    // Never opened: given up after the last attempt, and nothing more is tried.
    calls = 0;
    failures = 1000;
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile(path).open(QIODevice::WriteOnly));
    QTRY_COMPARE_WITH_TIMEOUT(givenUp, QStringLiteral("Permission denied"), 30000);
    QCOMPARE(calls, DeviceFollower::kOpenAttempts);
    QTest::qWait(300);
    QCOMPARE(calls, DeviceFollower::kOpenAttempts);
}

// While the old link cannot be closed, a return that has been seen waits, without counting as an
// attempt; once it can, the device is opened by itself, with no further event. The folder is the
// test's own, so that no other file appearing stands in for the missing step.
void FollowTest::opensOnlyWhenTheOldLinkCanClose() {
    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/port");
    int calls = 0;
    bool ready = false;
    DeviceFollower follower(
        DeviceWait(path, std::nullopt, false),
        [&](const QString&, QString&) {
            ++calls;
            return true;
        },
        [&] { return ready; }, [](const QString&) {});
    QVERIFY(QFile(path).open(QIODevice::WriteOnly));
    // Longer than all the attempts would take: waiting is not giving up.
    QTest::qWait(DeviceFollower::kOpenAttempts * DeviceFollower::kAttemptPause + 500);
    QCOMPARE(calls, 0);
    ready = true;
    QTRY_COMPARE(calls, 1);
    QTest::qWait(300);
    QCOMPARE(calls, 1);
}

// The link's life needs no window: it opens the device on the fields it is given, hands the bytes
// to its host, and on a hang-up ends what depends on it before the host's box; the device, a pty
// reached by its own path, is not awaited. Closing leaves no descriptor and no worker.
void FollowTest::linkWithoutAWindow() {
    PtyPair device;
    int portHandle = INVALID_HANDLE_VALUE;
    std::unique_ptr<TFileWriteThread> writeThread;
    std::unique_ptr<TFileReadThread> readThread;
    StatusBoard status;
    NotingLinkHost host;
    PortLink link({portHandle, writeThread, readThread}, status, host);
    QObject::connect(&link, &PortLink::Failing, [&] { host.told << QStringLiteral("failing"); });
    link.Open(device.SlavePath(), {QStringLiteral("COM1"), 115200, 0, 8, 0}, QString());
    const int descriptor = portHandle;
    QVERIFY(descriptor != INVALID_HANDLE_VALUE);
    QVERIFY(writeThread && readThread);
    QVERIFY(link.OpenedAt() != pane::ArrivalTimes::kNone);
    device.Write("hello\r\n");
    QTRY_COMPARE(host.received, QByteArray("hello\r\n"));
    writeThread->Send("ping");
    QCOMPARE(device.Read(4), QByteArray("ping"));

    device.CloseMaster();
    QTRY_COMPARE(host.told, QStringList({"failing", "box Error on read file 5"}));
    QVERIFY(!link.Follower());
    QCOMPARE(status.Details(), QStringLiteral("COM1 device gone"));
    link.Close();
    QCOMPARE(portHandle, INVALID_HANDLE_VALUE);
    QVERIFY(!writeThread && !readThread);
    QVERIFY(status.IsEmpty());
    QCOMPARE(::fcntl(descriptor, F_GETFD), -1);
}

QTEST_MAIN(FollowTest)
#include "tst_follow.moc"

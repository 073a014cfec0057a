// Profiles: a settings file of its own beside the default one, a name that cannot lead it
// elsewhere, the name in the window title, and the lock that tells a second program on the same
// settings file that it shares it.
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "platform/application.h"
#include "settings/paths.h"

class ProfileTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { SetProfile(QString()); }
    void settingsFileBesideTheDefault();
    void installedProfileInTheConfigFolder();
    void names_data();
    void names();
    void title();
    void secondHolderSeesTheLock();
};

void ProfileTest::settingsFileBesideTheDefault() {
    QTemporaryDir folder;
    platform::SetProgramPath(folder.filePath(QStringLiteral("comterm")));
    QCOMPARE(SettingsPath(), folder.filePath(QStringLiteral("comterm.ini")));
    SetProfile(QStringLiteral("lab-2"));
    QCOMPARE(Profile(), QStringLiteral("lab-2"));
    QCOMPARE(SettingsPath(), folder.filePath(QStringLiteral("comterm-lab-2.ini")));
    SetProfile(QString());
    QCOMPARE(SettingsPath(), folder.filePath(QStringLiteral("comterm.ini")));
}

void ProfileTest::installedProfileInTheConfigFolder() {
    QTemporaryDir home;
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("usr/bin"))));
    platform::SetProgramPath(home.filePath(QStringLiteral("usr/bin/comterm")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    SetProfile(QStringLiteral("esp32"));
    const QString settings = SettingsPath();
    qputenv("XDG_CONFIG_HOME", oldConfig);
    QCOMPARE(settings, home.filePath(QStringLiteral("config/comterm/comterm-esp32.ini")));
}

void ProfileTest::names_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("letters") << "lab" << true;
    QTest::newRow("digits first") << "2nd" << true;
    QTest::newRow("dashes, dots, underscores") << "bench_a-1.2" << true;
    QTest::newRow("64 characters") << QString(64, u'a') << true;
    QTest::newRow("65 characters") << QString(65, u'a') << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("dot-dot") << ".." << false;
    QTest::newRow("dot-dot inside") << "a..b" << false;
    QTest::newRow("leading dot") << ".hidden" << false;
    QTest::newRow("leading dash") << "-x" << false;
    QTest::newRow("space") << "a b" << false;
    QTest::newRow("tilde") << "~" << false;
    QTest::newRow("non-ASCII") << QStringLiteral("lab\u00e9") << false;
    QTest::newRow("newline") << "a\nb" << false;
}

void ProfileTest::names() {
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(IsProfileName(name), valid);
}

void ProfileTest::title() {
    const QString title = QStringLiteral("Control Through Serial Port");
    QCOMPARE(TitleWithProfile(title), title);
    SetProfile(QStringLiteral("lab"));
    QCOMPARE(TitleWithProfile(title), QStringLiteral("Control Through Serial Port - lab"));
}

// The lock is an flock of an open file: a second holder, even in the same process, finds it
// taken, and once the first is gone the next one takes it.
void ProfileTest::secondHolderSeesTheLock() {
    QTemporaryDir folder;
    const QString settings = folder.filePath(QStringLiteral("comterm.ini"));
    const QString other = folder.filePath(QStringLiteral("comterm-lab.ini"));
    QCOMPARE(SettingsLock::LockPathFor(settings), settings + QStringLiteral(".lock"));
    {
        const SettingsLock first(settings);
        QVERIFY(!first.Shared());
        QVERIFY(QFileInfo(settings + QStringLiteral(".lock")).isFile());
        const SettingsLock second(settings);
        QVERIFY(second.Shared());
        const SettingsLock ofTheProfile(other);
        QVERIFY(!ofTheProfile.Shared());
    }
    const SettingsLock later(settings);
    QVERIFY(!later.Shared());
    // A folder that cannot hold the lock file tells nothing.
    const SettingsLock nowhere(folder.filePath(QStringLiteral("no/such/folder/comterm.ini")));
    QVERIFY(!nowhere.Shared());
}

QTEST_GUILESS_MAIN(ProfileTest)
#include "tst_profile.moc"

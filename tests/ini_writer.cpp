// Rewrites one large value of a settings file for ever, each time with another letter, until it
// is killed. The test of interrupted saves kills it at random moments; the lines it prints around
// each save tell the test whether the kill cut one short.
#include <QCoreApplication>
#include <QString>
#include <cstdio>

#include "platform/inifile.h"

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 3)
        return 2;
    platform::IniFile file(QString::fromLocal8Bit(argv[1]));
    const int size = QString::fromLocal8Bit(argv[2]).toInt();
    for (int round = 0;; ++round) {
        std::printf("saving %d\n", round);
        std::fflush(stdout);
        file.WriteString(QStringLiteral("serial port"), QStringLiteral("big"),
                         QString(size, QChar(u'a' + round % 26)));
        std::printf("saved %d\n", round);
        std::fflush(stdout);
    }
}

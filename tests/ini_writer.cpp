// Rewrites one large value of a settings file for ever, each time with another letter, until it
// is killed. The test of interrupted saves kills it at random moments.
#include <QCoreApplication>
#include <QString>

#include "platform/inifile.h"

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 3)
        return 2;
    platform::IniFile file(QString::fromLocal8Bit(argv[1]));
    const int size = QString::fromLocal8Bit(argv[2]).toInt();
    for (int round = 0;; ++round)
        file.WriteString(QStringLiteral("serial port"), QStringLiteral("big"),
                         QString(size, QChar(u'a' + round % 26)));
}

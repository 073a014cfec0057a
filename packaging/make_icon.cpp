// Writes the program's icon, as the program draws it, for desktop menus: one PNG file for each
// size of the hicolor theme, FOLDER/NxN/apps/comterm.png.
#include <QDir>
#include <QGuiApplication>

#include "platform/smiley.h"

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    if (argc != 2)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString apps = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
        if (!QDir().mkpath(apps) ||
            !platform::SmileyImage(size).save(apps + QStringLiteral("/comterm.png"), "PNG"))
            return 1;
    }
    return 0;
}

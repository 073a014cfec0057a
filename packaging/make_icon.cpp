// Writes the program's icon, as the program draws it, to a PNG file for desktop menus.
#include <QGuiApplication>

#include "platform/smiley.h"

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    if (argc != 2)
        return 2;
    return platform::SmileyImage().save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}

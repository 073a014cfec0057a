#include <QApplication>

#include "app/mainwindow.h"
#include "platform/application.h"
#include "platform/exceptions.h"
#include "platform/messagebox.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    platform::SetProgramPath(QCoreApplication::applicationFilePath());
    // An error outside every handler is shown and ends the program, still with exit code 0.
    try {
        TMainForm form;
        form.show();
        QApplication::exec();
    } catch (const platform::Exception& error) {
        platform::ShowException(error);
    }
    return 0;
}

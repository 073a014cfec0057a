#include "platform/messagebox.h"

#include <QApplication>
#include <QMessageBox>

#include "platform/application.h"
#include "platform/exceptions.h"

namespace platform {
namespace {

int ShowQtBox(const BoxRequest& request) {
    QMessageBox box(request.icon == BoxIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                    request.caption, request.text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    if (!request.informative.isEmpty())
        box.setInformativeText(request.informative);
    switch (request.buttons) {
        case Buttons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case Buttons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case Buttons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
    }
    box.exec();
    // Closing the box without a button answers like its "no" button.
    switch (box.standardButton(box.clickedButton())) {
        case QMessageBox::Ok:
            return IDOK;
        case QMessageBox::Yes:
            return IDYES;
        case QMessageBox::No:
            return IDNO;
        default:
            return request.buttons == Buttons::YesNo ? IDNO : IDCANCEL;
    }
}

BoxPresenter& Presenter() {
    static BoxPresenter presenter;
    return presenter;
}

int Present(const BoxRequest& request) {
    BoxPresenter& presenter = Presenter();
    return presenter ? presenter(request) : ShowQtBox(request);
}

}  // namespace

BoxPresenter SetBoxPresenter(BoxPresenter presenter) {
    return std::exchange(Presenter(), std::move(presenter));
}

int MessageBox(const QString& text, const QString& caption, Buttons buttons,
               const QString& informative) {
    return Present({text, caption, buttons, BoxIcon::None, informative});
}

QString ErrorBoxText(const QString& message) {
    if (message.isEmpty())
        return message;
    // Compared as the 8-bit text is: a character outside ASCII is two or four bytes in GB18030 and
    // counts as one character that compares greater than ".".
    const char32_t last = message.toUcs4().constLast();
    return last > U'.' ? message + QLatin1Char('.') : message;
}

void ShowException(const Exception& error) {
    Present({ErrorBoxText(error.Message()), ApplicationTitle(), Buttons::Ok, BoxIcon::Error, {}});
}

}  // namespace platform

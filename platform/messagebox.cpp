/*
 * Turns each box request into one answer code. MessageBox and ShowException both build a
 * BoxRequest and hand it to Present, which answers at once if the program is ending, and otherwise
 * counts the box as showing and calls the installed presenter or ShowQtBox. The ending flag, the
 * count and the presenter are function-local statics shared by these calls, with no lock around
 * them.
 */
#include "platform/messagebox.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>

#include "platform/application.h"
#include "platform/exceptions.h"

namespace platform {
namespace {

bool& Ending() {
    static bool ending = false;
    return ending;
}

int& Showing() {
    static int showing = 0;
    return showing;
}

// Yes/No leaves the switch for the final return, so a value outside the enum also gets IDNO.
int EscapeAnswer(Buttons buttons) {
    switch (buttons) {
        case Buttons::Ok:
            return IDOK;
        case Buttons::OkCancel:
        case Buttons::YesNoCancel:
            return IDCANCEL;
        case Buttons::YesNo:
            break;
    }
    return IDNO;
}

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
        case Buttons::YesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
    }
    box.exec();
    // EndModalBoxes may have run inside exec(). This test comes before the clicked button is read
    // because an Ok box closed with no button clicked would reach the default below and give
    // IDCANCEL instead of IDOK.
    if (Ending())
        return EscapeAnswer(request.buttons);
    // Closing the box without a button answers "no" where the box has Yes and No only, otherwise
    // Cancel.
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
    if (Ending())
        return EscapeAnswer(request.buttons);
    BoxPresenter& presenter = Presenter();
    // Counting down in the destructor keeps the count right even when a presenter throws.
    struct ShowingScope {
        ShowingScope() { ++Showing(); }
        ~ShowingScope() { --Showing(); }
    } scope;
    return presenter ? presenter(request) : ShowQtBox(request);
}

}  // namespace

void EndModalBoxes() {
    // Set before any dialog is rejected, so that a box whose exec() returns sees it and a handler
    // that then asks for another box gets its answer without showing one.
    Ending() = true;
    // Each dialog returns from its own event loop once the handler that showed it gets control.
    QDialog* last = nullptr;
    // Rejecting a dialog hides it, which makes the next modal one below it active. The same dialog
    // coming up twice running has refused to close, and without the break the loop would spin on
    // it.
    while (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        if (dialog == last)
            break;
        dialog->reject();
        last = dialog;
    }
}

int BoxesShowing() {
    return Showing();
}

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
    // "Done" becomes "Done." and "Done?" becomes "Done?.", since "?" (0x3F) is above "." (0x2E);
    // "Done!" (0x21) and "Done." stay as they are.
    return last > U'.' ? message + QLatin1Char('.') : message;
}

void ShowException(const Exception& error) {
    Present({ErrorBoxText(error.Message()), ApplicationTitle(), Buttons::Ok, BoxIcon::Error, {}});
}

}  // namespace platform

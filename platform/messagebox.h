#pragma once

#include <QString>
#include <functional>

namespace platform {

class Exception;

enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
enum class BoxIcon { None, Error };

// The answers a box can give.
enum Answer { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Everything a modal box shows.
struct BoxRequest {
    QString text;
    QString caption;
    Buttons buttons = Buttons::Ok;
    BoxIcon icon = BoxIcon::None;
    QString informative;  // an extra line under the text, adding no button
};

// Shows a box modally and returns the answer. The real presenter shows a QMessageBox; tests put
// in their own, which records every box and answers it.
using BoxPresenter = std::function<int(const BoxRequest&)>;

// Replaces the presenter and returns the one that was in place. An empty presenter restores the
// real one.
BoxPresenter SetBoxPresenter(BoxPresenter presenter);

// For a program that is ending: every box on screen is answered as by its escape button (OK, Cancel
// or No), and so is every box from now on, at once and without showing. Other modal dialogs on
// screen are cancelled.
void EndModalBoxes();

// How many boxes are up, one over another: a handler that showed one has not had its answer yet.
int BoxesShowing();

// The application's modal message box, without icon.
int MessageBox(const QString& text, const QString& caption, Buttons buttons,
               const QString& informative = QString());

// The text of the application's error box for an error message: a full stop is appended when the
// message is not empty and its last character compares greater than ".".
QString ErrorBoxText(const QString& message);

// The application's error box: the message under the application's title, an error icon, OK.
void ShowException(const Exception& error);

}  // namespace platform

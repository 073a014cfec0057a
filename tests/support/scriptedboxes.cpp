/*
 * Answers message boxes for a test by replacing the box presenter from construction to
 * destruction, recording each request before a modal dialog goes up.
 */
#include "scriptedboxes.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>

ScriptedBoxes::ScriptedBoxes()
    : previous_(platform::SetBoxPresenter(
          [this](const platform::BoxRequest& request) { return Present(request); })) {}

ScriptedBoxes::~ScriptedBoxes() {
    platform::SetBoxPresenter(previous_);
}

int ScriptedBoxes::Present(const platform::BoxRequest& request) {
    boxes.append(request);
    QPointer<QWidget> active = QApplication::activeWindow();
    QDialog blocker;
    blocker.setWindowTitle(request.caption);
    blocker.setWindowModality(Qt::ApplicationModal);
    blocker.show();

    const bool yes = request.buttons == platform::Buttons::YesNo ||
                     request.buttons == platform::Buttons::YesNoCancel;
    int answer = yes ? platform::IDYES : platform::IDOK;
    // An answerer takes precedence and leaves the list of answers untouched.
    if (answerer)
        answer = answerer(request);
    else if (!answers.isEmpty())
        answer = answers.takeFirst();

    blocker.hide();
    // The pointer is null if the window was deleted meanwhile.
    if (active) {
        active->activateWindow();
        (void)QTest::qWaitForWindowActive(active);
    }
    return answer;
}

#pragma once

#include <QList>
#include <functional>

#include "platform/messagebox.h"

// Stands in for the real message boxes while it lives. Every box is recorded and answered. While
// a box is "shown" a modal dialog blocks the window, as a real box does, and the event loop keeps
// running for as long as the answerer takes.
class ScriptedBoxes {
public:
    ScriptedBoxes();
    ~ScriptedBoxes();
    ScriptedBoxes(const ScriptedBoxes&) = delete;
    ScriptedBoxes& operator=(const ScriptedBoxes&) = delete;

    QList<platform::BoxRequest> boxes;

    // Answers the boxes in turn; when they run out, a box gets its first button (OK or Yes).
    QList<int> answers;

    // When set, runs while the box is up and gives the answer.
    std::function<int(const platform::BoxRequest&)> answerer;

private:
    int Present(const platform::BoxRequest& request);

    platform::BoxPresenter previous_;
};

#include "platform/buttons.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

namespace platform {
namespace {

class EnterClicks : public QObject {
public:
    explicit EnterClicks(QAbstractButton* button) : QObject(button), button_(button) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        // A held key clicks once, as Space does.
        if (!key->isAutoRepeat())
            button_->click();
        return true;
    }

private:
    QAbstractButton* button_;
};

class FocusHeir : public QObject {
public:
    FocusHeir(QWidget* control, QWidget* heir) : QObject(control), heir_(heir) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Qt moves the focus on to the next control while the control is being disabled; the heir
        // takes it once the handler that disabled the control has finished enabling the others.
        auto* control = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::FocusOut && !control->isEnabled()) {
            QTimer::singleShot(0, heir_, [heir = heir_, control = QPointer<QWidget>(control)] {
                if (heir && heir->isEnabled() && control && !control->isEnabled())
                    heir->setFocus(Qt::OtherFocusReason);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> heir_;
};

}  // namespace

void ClickOnEnter(QAbstractButton* button) {
    button->installEventFilter(new EnterClicks(button));
}

void PassFocusWhenDisabled(QWidget* control, QWidget* heir) {
    control->installEventFilter(new FocusHeir(control, heir));
}

}  // namespace platform

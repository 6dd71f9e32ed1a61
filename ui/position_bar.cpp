/*
 * Catches the scroll bar's key presses before the bar sees them and turns plain arrow and page
 * keys into slider actions; other events go on as usual.
 */
#include "position_bar.h"

#include <QEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <memory>

namespace positionbar {
namespace {

class StepKeys : public QObject {
public:
    explicit StepKeys(QScrollBar* bar) : QObject(bar), bar_(bar) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == bar_ && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Keys on the numeric pad carry KeypadModifier and count as plain; with Shift, Ctrl or
            // Alt held the press is left to the bar.
            if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
                const QAbstractSlider::SliderAction action = ActionOf(key->key());
                if (action != QAbstractSlider::SliderNoAction) {
                    // The action names the direction of the value itself, so the bar's inverted
                    // controls have no say in it.
                    bar_->triggerAction(action);
                    // Ends the event here; passed on, the bar would step a second time for the
                    // same key.
                    return true;
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static QAbstractSlider::SliderAction ActionOf(int key) {
        switch (key) {
            case Qt::Key_Left:
            case Qt::Key_Up: return QAbstractSlider::SliderSingleStepSub;
            case Qt::Key_Right:
            case Qt::Key_Down: return QAbstractSlider::SliderSingleStepAdd;
            case Qt::Key_PageUp: return QAbstractSlider::SliderPageStepSub;
            case Qt::Key_PageDown: return QAbstractSlider::SliderPageStepAdd;
            default: return QAbstractSlider::SliderNoAction;
        }
    }

    QScrollBar* bar_;
};

}  // namespace

void SetUp(QScrollBar* bar) {
    // The filter is a child of bar, which owns it from here on.
    bar->installEventFilter(std::make_unique<StepKeys>(bar).release());
}

}  // namespace positionbar

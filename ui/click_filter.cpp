/*
 * Turns raw Qt events into callbacks through filter objects that are children of the widget they
 * watch. Once installed, a filter sees the widget's events before the widget does: returning true
 * stops an event there, while the base class's false lets it go on.
 */
#include "click_filter.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <memory>

namespace {

class ClickFilter : public QObject {
public:
    ClickFilter(QWidget* widget, std::function<void()> onClick)
        : QObject(widget), widget_(widget), onClick_(std::move(onClick)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // Qt sends the release to the widget that took the press, even when the mouse has left
            // it, so the position check drops a press that was dragged away.
            if (mouse->button() == Qt::LeftButton && widget_->rect().contains(mouse->position().toPoint())) onClick_();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* widget_;
    std::function<void()> onClick_;
};

class EnterKeyFilter : public QObject {
public:
    EnterKeyFilter(QWidget* widget, std::function<void()> onEnter)
        : QObject(widget), widget_(widget), onEnter_(std::move(onEnter)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // A held key repeats as further KeyPress events, so onEnter_ runs for each repeat too.
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                onEnter_();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* widget_;
    std::function<void()> onEnter_;
};

}  // namespace

void OnEnterKey(QWidget* widget, std::function<void()> onEnter) {
    // The filter is a child of widget, which owns it from here on.
    widget->installEventFilter(std::make_unique<EnterKeyFilter>(widget, std::move(onEnter)).release());
}

void OnClick(QWidget* widget, std::function<void()> onClick) {
    // The filter is a child of widget, which owns it from here on.
    widget->installEventFilter(std::make_unique<ClickFilter>(widget, std::move(onClick)).release());
}

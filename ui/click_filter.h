// A click on a widget that has no click signal of its own (a label): the left button pressed and
// released over it. And the Enter key on a widget that has no signal for it.
#pragma once

#include <functional>

class QWidget;

// Calls onClick for every click on widget; the filter lives as long as widget.
void OnClick(QWidget* widget, std::function<void()> onClick);

// Calls onEnter for every press of Return or Enter (keypad) while widget has the focus; the key
// goes no further. The filter lives as long as widget.
void OnEnterKey(QWidget* widget, std::function<void()> onEnter);

// A click on a widget that has no click signal of its own (a label): the left button pressed and
// released over it.
#pragma once

#include <functional>

class QWidget;

// Calls onClick for every click on widget; the filter lives as long as widget.
void OnClick(QWidget* widget, std::function<void()> onClick);

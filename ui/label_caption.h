// Captions of the window's labels. A label marked "autoSize" in the form is sized to its text the
// way the form lays it out: a right-aligned one grows to the left, keeping its right edge, any
// other one grows to the right, keeping its left edge.
#pragma once

#include <QString>

class QLabel;

void SetCaption(QLabel* label, const QString& text);

// The caption of a label that shows a setting's value, and the name a screen reader says for it:
// "Volume 75", not the label's fixed name.
void SetValueCaption(QLabel* label, const QString& setting, const QString& value);

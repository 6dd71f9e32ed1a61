// The position bar's keys. Qt's scroll bar steps a horizontal bar backwards on the right arrow (its
// inverted controls serve the mouse wheel); the position bar steps as a horizontal scroll bar should:
// left and up back, right and down forward, page up back, page down forward.
#pragma once

class QScrollBar;

namespace positionbar {

void SetUp(QScrollBar* bar);

}  // namespace positionbar

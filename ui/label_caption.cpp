/*
 * Sets label texts, fitting the label's width to the text when its autoSize property is true.
 */
#include "label_caption.h"

#include <QLabel>

void SetCaption(QLabel* label, const QString& text) {
    label->setText(text);
    if (!label->property("autoSize").toBool()) return;
    const int width = label->fontMetrics().horizontalAdvance(text);
    QRect box = label->geometry();
    // Right-aligned labels keep their right edge: with right() 99 and width 30, left becomes 70.
    if (label->alignment() & Qt::AlignRight)
        box.setLeft(box.right() + 1 - width);
    else
        box.setWidth(width);
    label->setGeometry(box);
}

void SetValueCaption(QLabel* label, const QString& setting, const QString& value) {
    SetCaption(label, value);
    label->setAccessibleName(setting + QLatin1Char(' ') + value);
}

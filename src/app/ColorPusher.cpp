/*
 * Holds one colour, paints it as the fill of a sunken panel with a dotted frame when focused, and
 * lets a click replace it through the colour dialog.
 */
#include "ColorPusher.h"

#include <QColorDialog>
#include <QPainter>
#include <qdrawutil.h>

ColorPusher::ColorPusher(QWidget *parent) : QAbstractButton(parent) {
    connect(this, &QAbstractButton::clicked, this, &ColorPusher::choose);
}

void ColorPusher::setValue(const QColor &value) {
    colour = value;
    update();
}

void ColorPusher::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const QBrush fill(colour);
    qDrawWinPanel(&painter, rect(), palette(), true, &fill);
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(3, 3, -4, -4));
    }
}

void ColorPusher::choose() {
    // A cancelled dialog gives an invalid colour, which keeps the old one.
    const QColor chosen = QColorDialog::getColor(colour, this);
    if (chosen.isValid())
        setValue(chosen);
}

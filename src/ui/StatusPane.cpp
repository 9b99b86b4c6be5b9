/*
 * A label that draws its own one-pixel frame and reports a click when the left button goes down on
 * it and comes up inside it.
 */
#include "ui/StatusPane.h"

#include <QMouseEvent>
#include <QPainter>

namespace mirelo {

namespace {
constexpr int FrameWidth = 1;
constexpr int CaptionOffset = 2;
} // namespace

StatusPane::StatusPane(QWidget* parent) : QLabel(parent) {
    setContentsMargins(FrameWidth, FrameWidth, FrameWidth, FrameWidth);
    setIndent(CaptionOffset);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void StatusPane::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    // A one-pixel pen draws the right and bottom lines one pixel beyond the rectangle's size;
    // without the -1 they would be clipped.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void StatusPane::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void StatusPane::mouseReleaseEvent(QMouseEvent* event) {
    const bool click =
        m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click) {
        emit clicked();
    }
}

} // namespace mirelo

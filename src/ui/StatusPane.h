#pragma once

#include <QLabel>

namespace mirelo {

// A status bar pane: a thin flat frame, the caption left-aligned 2 pixels in, no background of its
// own. Emits clicked() on a left click released inside it.
class StatusPane : public QLabel {
    Q_OBJECT

public:
    explicit StatusPane(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_pressed = false;
};

} // namespace mirelo

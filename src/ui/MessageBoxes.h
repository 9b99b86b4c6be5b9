#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>
#include <memory>

class QWidget;

// Every modal box of the window goes through one presenter, so that tests can answer boxes
// instead of leaving them waiting.
namespace mirelo {

struct MessageBoxRequest {
    QMessageBox::Icon icon = QMessageBox::Information;
    QString caption;
    QString text; // line breaks may be CR LF
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    // The answer of Esc and of the box's close button.
    QMessageBox::StandardButton escapeButton = QMessageBox::NoButton;
    QWidget* owner = nullptr; // none: application-modal, centred on the screen
};

// Shows a box and returns the button chosen.
using MessageBoxPresenter = std::function<QMessageBox::StandardButton(const MessageBoxRequest&)>;

// The box a request describes, not yet shown.
std::unique_ptr<QMessageBox> BuildMessageBox(const MessageBoxRequest& request);

// The presenter of the running program: builds the box and runs it modally.
QMessageBox::StandardButton ExecMessageBox(const MessageBoxRequest& request);

} // namespace mirelo

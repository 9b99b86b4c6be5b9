#include "ui/MessageBoxes.h"

namespace mirelo {

std::unique_ptr<QMessageBox> BuildMessageBox(const MessageBoxRequest& request) {
    auto box = std::make_unique<QMessageBox>(request.owner);
    box->setIcon(request.icon);
    box->setWindowTitle(request.caption);
    // A label breaks lines at LF only; a CR left in would show up as a glyph.
    QString shown = request.text;
    shown.replace(u"\r\n"_qs, u"\n"_qs);
    box->setTextFormat(Qt::PlainText);
    box->setText(shown);
    box->setStandardButtons(request.buttons);
    if (request.defaultButton != QMessageBox::NoButton) {
        box->setDefaultButton(request.defaultButton);
    }
    if (request.escapeButton != QMessageBox::NoButton) {
        box->setEscapeButton(request.escapeButton);
    }
    return box;
}

QMessageBox::StandardButton ExecMessageBox(const MessageBoxRequest& request) {
    const std::unique_ptr<QMessageBox> box = BuildMessageBox(request);
    box->exec();
    // standardButton() of the clicked button: Esc and the close button click the escape button.
    QAbstractButton* clicked = box->clickedButton();
    return clicked != nullptr ? box->standardButton(clicked) : request.escapeButton;
}

} // namespace mirelo

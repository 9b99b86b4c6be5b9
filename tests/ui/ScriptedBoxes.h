#pragma once

#include "ui/MessageBoxes.h"

#include <QList>
#include <functional>

namespace mirelo::test {

// Stands in for the user at modal boxes: records every box and answers from a script. Without a
// scripted answer a box gets its Esc answer, so no test ever waits on a box.
struct ScriptedBoxes {
    QList<MessageBoxRequest> shown;
    QList<QMessageBox::StandardButton> answers;
    std::function<void(const MessageBoxRequest&)> onShow;

    MessageBoxPresenter Presenter();
};

} // namespace mirelo::test

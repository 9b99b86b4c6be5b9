/*
 * Supplies a presenter that records each request, runs onShow, and only then picks the answer, so
 * onShow can still add one.
 */
#include "ScriptedBoxes.h"

namespace mirelo::test {

MessageBoxPresenter ScriptedBoxes::Presenter() {
    // Captures this, so the ScriptedBoxes must outlive the presenter.
    return [this](const MessageBoxRequest& request) {
        shown.append(request);
        if (onShow) {
            onShow(request);
        }
        return answers.isEmpty() ? request.escapeButton : answers.takeFirst();
    };
}

} // namespace mirelo::test

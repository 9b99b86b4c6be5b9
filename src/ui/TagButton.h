#pragma once

#include <QPushButton>

namespace mirelo {

// A push button with an integer the window keeps its state in.
class TagButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(int Tag MEMBER Tag)

public:
    using QPushButton::QPushButton;

    int Tag = 0;
};

} // namespace mirelo

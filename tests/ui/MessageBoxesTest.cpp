#include "ui/MessageBoxes.h"

#include "ui/TMainForm.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace mirelo {
namespace {

TEST(MessageBoxesTest, CompletionPromptIsBuiltAsAsked) {
    const std::unique_ptr<QMessageBox> box = BuildMessageBox(TMainForm::OpenPrompt(u"6843221"_qs));
    EXPECT_EQ(box->windowTitle(), u"Mirelo1.0.0 提醒您"_qs);
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
    EXPECT_EQ(box->escapeButton(), box->button(QMessageBox::Cancel));
    // Two lines on screen; no CR left over to show as a glyph.
    EXPECT_EQ(box->text(), u"视频 6843221.mp4 下载完毕！\n是否打开？"_qs);
    EXPECT_EQ(box->parentWidget(), nullptr);
}

// Answers the box that is about to run modally, the way a user would; closes any box still open after
// a while so that a failing test cannot hang.
class BoxAnswerer {
public:
    explicit BoxAnswerer(std::function<void(QMessageBox*)> answer) : m_answer(std::move(answer)) {
        QTimer::singleShot(0, &m_context, [this] { Answer(); });
        m_safety.setSingleShot(true);
        QObject::connect(&m_safety, &QTimer::timeout, [] {
            if (QWidget* open = QApplication::activeModalWidget()) {
                open->close();
            }
        });
        m_safety.start(10000);
    }

    bool found = false;

private:
    void Answer() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            QTimer::singleShot(10, &m_context, [this] { Answer(); });
            return;
        }
        found = true;
        m_answer(box);
    }

    std::function<void(QMessageBox*)> m_answer;
    QObject m_context;
    QTimer m_safety;
};

TEST(MessageBoxesTest, ModalBoxReturnsWhatTheUserChose) {
    const struct {
        const char* label;
        std::function<void(QMessageBox*)> answer;
        QMessageBox::StandardButton expected;
    } rows[] = {
        {"Esc is Cancel", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); },
         QMessageBox::Cancel},
        {"Enter takes the default button, Cancel",
         [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, QMessageBox::Cancel},
        {"closing the box is Cancel", [](QMessageBox* box) { box->close(); }, QMessageBox::Cancel},
        {"clicking OK", [](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); }, QMessageBox::Ok},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        BoxAnswerer answerer(row.answer);
        EXPECT_EQ(ExecMessageBox(TMainForm::OpenPrompt(u"1"_qs)), row.expected);
        EXPECT_TRUE(answerer.found);
    }
}

} // namespace
} // namespace mirelo

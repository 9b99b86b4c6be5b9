/*
 * Checks the real message boxes behind the requests: one test inspects a box that is built but not
 * run, the others run one modally and compare the returned button. Since ExecMessageBox blocks, a
 * BoxAnswerer is set up first and acts from timers inside the box's own event loop.
 */
#include "ui/MessageBoxes.h"

#include "support/RowName.h"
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
    // button() gives the box's own button object, so this compares identity and not just the role.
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
        // Cannot fire before an event loop runs, which here is the one of the modal box.
        QTimer::singleShot(0, &m_context, [this] { Answer(); });
        m_safety.setSingleShot(true);
        QObject::connect(&m_safety, &QTimer::timeout, [] {
            if (QWidget* open = QApplication::activeModalWidget()) {
                // Closing ends the box's event loop, so the blocked call returns and the test can
                // fail normally.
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
            // The box may not be up yet or another widget may be modal, so it looks again every 10
            // ms.
            QTimer::singleShot(10, &m_context, [this] { Answer(); });
            return;
        }
        found = true;
        m_answer(box);
    }

    std::function<void(QMessageBox*)> m_answer;
    // Context of the pending single shots: once it is destroyed they no longer fire, so none can
    // reach a dead BoxAnswerer.
    QObject m_context;
    QTimer m_safety;
};

struct ChoiceRow {
    const char* name;
    std::function<void(QMessageBox*)> answer;
    QMessageBox::StandardButton expected;
};

const ChoiceRow ChoiceRows[] = {
    {.name = "Esc is Cancel",
     .answer = [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); },
     .expected = QMessageBox::Cancel},
    {.name = "Enter takes the default button Cancel",
     .answer = [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); },
     .expected = QMessageBox::Cancel},
    {.name = "closing the box is Cancel",
     .answer = [](QMessageBox* box) { box->close(); },
     .expected = QMessageBox::Cancel},
    {.name = "clicking OK",
     .answer = [](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); },
     .expected = QMessageBox::Ok},
};

class ModalBox : public testing::TestWithParam<ChoiceRow> {};

TEST_P(ModalBox, ReturnsWhatTheUserChose) {
    const ChoiceRow& row = GetParam();
    BoxAnswerer answerer(row.answer);
    EXPECT_EQ(ExecMessageBox(TMainForm::OpenPrompt(u"1"_qs)), row.expected);
    // The safety timer's close also yields Cancel, so without this check the Cancel rows could
    // pass unanswered.
    EXPECT_TRUE(answerer.found);
}

INSTANTIATE_TEST_SUITE_P(Rows, ModalBox, testing::ValuesIn(ChoiceRows), mirelo::test::RowName{});

} // namespace
} // namespace mirelo

/*
 * Tests the main window through its public controls and methods, with everything that would reach
 * outside replaced. Message boxes go to ScriptedBoxes, started jobs end up in a string list, and
 * opened addresses and files are caught by a UrlRecorder. Most tests share a fixture that wires
 * these up before the window is used; the button tests build a form of their own for each row.
 * Table rows hold the input and the expected state, and each row runs as a test with a new window.
 */
#include "ScriptedBoxes.h"
#include "UrlRecorder.h"
#include "support/RowName.h"
#include "ui/StatusPane.h"
#include "ui/TMainForm.h"
#include "ui/TagButton.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSizeGrip>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace mirelo {
namespace {

class MainFormTest : public ::testing::Test {
protected:
    // The hooks are set before a test can act on the form, so a press of the button only records
    // its link and a message box returns at once.
    MainFormTest() {
        form.MessageBoxes = boxes.Presenter();
        form.StartJob = [this](const QString& link) { jobs.append(link); };
    }

    void Show() {
        form.show();
        // ASSERT_TRUE returns from Show alone, not from the test that called it, so a test goes on
        // even when the window was never exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    // Boxes and jobs stand before the form because its callbacks refer to them: members are
    // destroyed in reverse order, so the form goes first.
    test::ScriptedBoxes boxes;
    QStringList jobs;
    TMainForm form;
};

TEST_F(MainFormTest, WindowHasItsSizeTitleAndFocus) {
    Show();
    EXPECT_EQ(form.size(), QSize(494, 571));
    EXPECT_EQ(form.windowTitle(), u"Mirelo - 去水印去片尾"_qs);
    EXPECT_EQ(form.focusWidget(), form.Button1);
}

struct ControlRow {
    const char* name; // the control's object name
    // Relative to the parent widget, so panes count from the corner of the status bar and not of
    // the window.
    QRect geometry;
    bool visible;
    bool inStatusBar; // else on the window itself
};

// The numbers fit a window of 494 x 571: the bar starts at 571 - 19 = 552 and pane three at 494 -
// 120 = 374. Memo1 would reach to 327 + 274 = 601, past the right edge, but it is hidden; its
// place is checked all the same.
const ControlRow ControlRows[] = {
    {.name = "Image1", .geometry = {8, 48, 280, 498}, .visible = true, .inStatusBar = false},
    {.name = "Memo1", .geometry = {327, 176, 274, 89}, .visible = false, .inStatusBar = false},
    {.name = "Button1", .geometry = {411, 19, 75, 25}, .visible = true, .inStatusBar = false},
    {.name = "LabeledEdit1", .geometry = {8, 21, 397, 21}, .visible = true, .inStatusBar = false},
    {.name = "LabeledEdit1Label", .geometry = {8, 5, 72, 13}, .visible = true, .inStatusBar = false},
    {.name = "RzStatusBar1", .geometry = {0, 552, 494, 19}, .visible = true, .inStatusBar = false},
    {.name = "RzStatusPane1", .geometry = {0, 0, 160, 19}, .visible = true, .inStatusBar = true},
    {.name = "RzStatusPane2", .geometry = {160, 0, 212, 19}, .visible = true, .inStatusBar = true},
    {.name = "RzStatusPane3", .geometry = {374, 0, 120, 19}, .visible = true, .inStatusBar = true},
    {.name = "RzCheckBox1", .geometry = {327, 155, 67, 15}, .visible = false, .inStatusBar = false},
};

// Takes the parameter through WithParamInterface because TestWithParam brings its own
// testing::Test base, which MainFormTest already has.
class ControlPlacement : public MainFormTest, public testing::WithParamInterface<ControlRow> {};

TEST_P(ControlPlacement, SitsWhereTheWindowDescriptionPutsIt) {
    const ControlRow& row = GetParam();
    // isVisible is true only when the window itself is on screen, so the visibility column needs
    // the form shown.
    Show();
    // Looked up by object name, so renaming a control's object breaks its row even if the member
    // keeps its name.
    const auto* control = form.findChild<QWidget*>(QString::fromLatin1(row.name));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->parentWidget(), row.inStatusBar ? form.RzStatusBar1 : &form);
    EXPECT_EQ(control->geometry(), row.geometry);
    EXPECT_EQ(control->isVisible(), row.visible);
}

INSTANTIATE_TEST_SUITE_P(Rows, ControlPlacement, testing::ValuesIn(ControlRows), mirelo::test::RowName{});

TEST_F(MainFormTest, ControlsStartWithTheirTexts) {
    EXPECT_EQ(form.Button1->text(), u"解析下载"_qs);
    EXPECT_EQ(form.Button1->toolTip(), u"解析并下载视频到Temp文件夹下"_qs);
    // Tag 0 is the idle state, in which a press starts a job; 1 means a job is running.
    EXPECT_EQ(form.Button1->Tag, 0);
    EXPECT_EQ(form.LabeledEdit1Label->text(), u"抖音视频地址"_qs);
    EXPECT_EQ(form.LabeledEdit1Label->buddy(), form.LabeledEdit1);
    EXPECT_EQ(form.LabeledEdit1->text(), u"https://v.douyin.com/J8fQpRk/"_qs);
    EXPECT_EQ(form.RzStatusPane1->text(), QString());
    EXPECT_EQ(form.RzStatusPane2->text(), QString());
    EXPECT_EQ(form.RzStatusPane3->text(), u"Tamsel tamsel.example"_qs);
    EXPECT_EQ(form.RzCheckBox1->text(), u"输出文本"_qs);
    EXPECT_FALSE(form.RzCheckBox1->isChecked());
    EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
    EXPECT_TRUE(form.Image1->pixmap().isNull()); // start-up loads the guide
}

TEST_F(MainFormTest, ResizingMovesOnlyTheStatusBarAndPaneThree) {
    Show();
    // Taken before the first resize, so that each step is compared with the start and not with the
    // step before it.
    const QRect button = form.Button1->geometry();
    const QRect edit = form.LabeledEdit1->geometry();
    const QRect image = form.Image1->geometry();
    const QRect pane1 = form.RzStatusPane1->geometry();
    const QRect pane2 = form.RzStatusPane2->geometry();
    // One resize after the other; the last comes back to where the window started.
    const struct {
        const char* name;
        QSize size;
    } steps[] = {
        {.name = "larger", .size = {800, 700}},
        {.name = "narrower and shorter", .size = {420, 400}},
        {.name = "back to the start", .size = {494, 571}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        form.resize(step.size);
        QCoreApplication::processEvents();
        // The expected places below are computed from the requested size, so they mean nothing if
        // the window did not take it.
        ASSERT_EQ(form.size(), step.size);
        EXPECT_EQ(form.Button1->geometry(), button);
        EXPECT_EQ(form.LabeledEdit1->geometry(), edit);
        EXPECT_EQ(form.Image1->geometry(), image);
        // The bar keeps its height of 19 and follows the bottom edge: at 800 x 700 it lies at y =
        // 681 and is 800 wide.
        EXPECT_EQ(form.RzStatusBar1->geometry(), QRect(0, step.size.height() - 19, step.size.width(), 19));
        EXPECT_EQ(form.RzStatusPane1->geometry(), pane1);
        EXPECT_EQ(form.RzStatusPane2->geometry(), pane2);
        // Pane three keeps its width of 120 and follows the right edge. At width 420 it starts at
        // 300, although pane two still reaches to 371.
        EXPECT_EQ(form.RzStatusPane3->geometry(), QRect(step.size.width() - 120, 0, 120, 19));
    }
}

TEST_F(MainFormTest, SizeGripSitsAtTheRightEndUnlessMaximised) {
    Show();
    // The grip is found by type, as a child of the bar.
    const auto* grip = form.RzStatusBar1->findChild<QSizeGrip*>();
    ASSERT_NE(grip, nullptr);
    EXPECT_TRUE(grip->isVisible());
    // QRect::right() is left + width - 1, so the last column of the bar is width() - 1.
    EXPECT_EQ(grip->geometry().right(), form.RzStatusBar1->width() - 1);
    form.showMaximized();
    // Lets the change of window state reach the widgets before the grip is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(grip->isVisible());
    form.showNormal();
    QCoreApplication::processEvents();
    EXPECT_TRUE(grip->isVisible());
}

// One press of the button, after putting `link` into the link box (when given), or a job's reset.
struct Step {
    enum Kind { Press, JobReset } kind;
    // nullopt leaves the link box as it is, while an empty QString clears it; the row with an
    // empty link depends on that difference.
    std::optional<QString> link = std::nullopt;
};

struct ButtonRow {
    const char* name;
    QList<Step> steps;
    int tag;
    QString caption;
    QString barText;
    QString shareLink;
    // The links handed to StartJob, in order; a press that stops a job adds nothing.
    QStringList jobs;
};

// These strings must stay above ButtonRows: objects at namespace scope are initialised from top to
// bottom within a file, and the rows copy them.
const QString IdleCaption = u"解析下载"_qs;
const QString StopCaption = u"停止"_qs;
const QString ParsingText = u"开始解析视频数据..."_qs;
const QString Link = u"https://v.douyin.com/J8fQpRk/"_qs;

// Tag, caption and texts are those after the last step; jobs collects over all steps. The row with
// ideographic spaces rules out QString::trimmed() for the link, because that would strip U+3000 as
// well. In the row with the job's end, the second press starts a job only because ResetButton came
// between; without it that press would be a stop.
const ButtonRow ButtonRows[] = {
    {.name = "start trims blanks tabs and line breaks at both ends",
     .steps = {{.kind = Step::Press, .link = u" \t https://v.douyin.com/J8fQpRk/ \r\n"_qs}},
     .tag = 1,
     .caption = StopCaption,
     .barText = ParsingText,
     .shareLink = Link,
     .jobs = {Link}},
    {.name = "inner blanks stay",
     .steps = {{.kind = Step::Press, .link = u" a b "_qs}},
     .tag = 1,
     .caption = StopCaption,
     .barText = ParsingText,
     .shareLink = u"a b"_qs,
     .jobs = {u"a b"_qs}},
    {.name = "ideographic spaces are no control characters",
     .steps = {{.kind = Step::Press, .link = u"\u3000x\u3000"_qs}},
     .tag = 1,
     .caption = StopCaption,
     .barText = ParsingText,
     .shareLink = u"\u3000x\u3000"_qs,
     .jobs = {u"\u3000x\u3000"_qs}},
    {.name = "an empty link still starts a job",
     .steps = {{.kind = Step::Press, .link = QString()}},
     .tag = 1,
     .caption = StopCaption,
     .barText = ParsingText,
     .shareLink = QString(),
     .jobs = {QString()}},
    {.name = "stop sets the button back and leaves the progress text",
     .steps = {{.kind = Step::Press, .link = Link}, {.kind = Step::Press}},
     .tag = 0,
     .caption = IdleCaption,
     .barText = ParsingText,
     .shareLink = Link,
     .jobs = {Link}},
    {.name = "start stop start gives two jobs each with its own link",
     .steps = {{.kind = Step::Press, .link = Link},
               {.kind = Step::Press},
               {.kind = Step::Press, .link = u"second"_qs}},
     .tag = 1,
     .caption = StopCaption,
     .barText = ParsingText,
     .shareLink = u"second"_qs,
     .jobs = {Link, u"second"_qs}},
    {.name = "a job's end sets the button back for the next press",
     .steps = {{.kind = Step::Press, .link = Link},
               {.kind = Step::JobReset},
               {.kind = Step::Press, .link = u"again"_qs}},
     .tag = 1,
     .caption = StopCaption,
     .barText = ParsingText,
     .shareLink = u"again"_qs,
     .jobs = {Link, u"again"_qs}},
};

// Needs no fixture, as each row builds its own form and collects its own jobs.
class Button : public testing::TestWithParam<ButtonRow> {};

TEST_P(Button, SwitchesBetweenStartAndStop) {
    const ButtonRow& row = GetParam();
    TMainForm fresh;
    QStringList startedJobs;
    fresh.StartJob = [&startedJobs](const QString& shareLink) { startedJobs.append(shareLink); };
    for (const Step& step : row.steps) {
        if (step.link) {
            fresh.LabeledEdit1->setText(*step.link);
        }
        if (step.kind == Step::Press) {
            // click() works on a window that was never shown, so these rows need no exposed
            // window.
            fresh.Button1->click();
        } else {
            fresh.ResetButton();
        }
    }
    EXPECT_EQ(fresh.Button1->Tag, row.tag);
    EXPECT_EQ(fresh.Button1->text(), row.caption);
    EXPECT_EQ(fresh.RzStatusPane2->text(), row.barText);
    // The link of the last start is kept after a stop too.
    EXPECT_EQ(fresh.ShareLink, row.shareLink);
    EXPECT_EQ(startedJobs, row.jobs);
    // The form is not shown, so isVisible would be false for every control; isHidden tells that
    // this one would stay away even in a shown window.
    EXPECT_TRUE(fresh.Memo1->isHidden());
    EXPECT_TRUE(fresh.RzCheckBox1->isHidden());
}

INSTANTIATE_TEST_SUITE_P(Rows, Button, testing::ValuesIn(ButtonRows), mirelo::test::RowName{});

TEST_F(MainFormTest, PaneThreeOpensTheHomePageInEveryState) {
    Show();
    // Has to exist before the first click, or the address would go to the real desktop.
    test::UrlRecorder urls;
    QTest::mouseClick(form.RzStatusPane3, Qt::LeftButton);
    // The fixture's StartJob only notes the link, so the form stays in its running state for the
    // next click.
    QTest::mouseClick(form.Button1, Qt::LeftButton); // a job "runs"
    QTest::mouseClick(form.RzStatusPane3, Qt::LeftButton);
    QTest::mouseClick(form.RzStatusPane2, Qt::LeftButton); // the other panes open nothing
    EXPECT_EQ(urls.opened,
              QList<QUrl>({QUrl(u"https://tamsel.example/"_qs), QUrl(u"https://tamsel.example/"_qs)}));
    // An empty address is dropped, so the count stays at the two clicks on pane three.
    form.OpenURL(QString());
    EXPECT_EQ(urls.opened.size(), 2);
}

struct MsgRow {
    const char* name;
    // -1 asks for a box without owner; 0 stands for the window.
    int handle;
    bool ownedByWindow; // else by none
};

const MsgRow MsgRows[] = {
    {.name = "negative handle has no owner", .handle = -1, .ownedByWindow = false},
    {.name = "a window handle is the window", .handle = 0, .ownedByWindow = true},
};

class Msg : public MainFormTest, public testing::WithParamInterface<MsgRow> {};

TEST_P(Msg, ShowsAnInformationBoxOwnedByTheWindowOrByNone) {
    const MsgRow& row = GetParam();
    form.Msg(u"第一行\r\n第二行"_qs, row.handle);
    // An assertion and not an expectation, because first() must not be called on an empty list.
    ASSERT_EQ(boxes.shown.size(), 1);
    const MessageBoxRequest& box = boxes.shown.first();
    EXPECT_EQ(box.icon, QMessageBox::Information);
    EXPECT_EQ(box.caption, u"Mirelo1.0.0 提醒您"_qs);
    // The request still carries CR and LF; the line break is brought down to LF when the real box
    // is built.
    EXPECT_EQ(box.text, u"第一行\r\n第二行"_qs);
    EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(box.owner, row.ownedByWindow ? &form : nullptr);
}

INSTANTIATE_TEST_SUITE_P(Rows, Msg, testing::ValuesIn(MsgRows), mirelo::test::RowName{});

TEST_F(MainFormTest, HostsJobsWithoutTouchingHiddenControls) {
    Show();
    form.SetBarText(u"下载中"_qs);
    EXPECT_EQ(form.RzStatusPane2->text(), u"下载中"_qs);
    form.SetBarText(QString());
    EXPECT_EQ(form.RzStatusPane2->text(), QString());

    form.AppendLog(u"解析发生错误"_qs);
    form.AppendLog(u"second line"_qs);
    // Each call adds a line of its own, and the text does not end with a line break. Lines are
    // added although LogEnabled is still false, so AppendLog does not look at the check box.
    EXPECT_EQ(form.Memo1->toPlainText(), u"解析发生错误\nsecond line"_qs);
    EXPECT_FALSE(form.LogEnabled());
    form.RzCheckBox1->setChecked(true);
    EXPECT_TRUE(form.LogEnabled());
    // Ticking the box switches the log on but does not bring the hidden controls into view.
    EXPECT_TRUE(form.Memo1->isHidden());
    EXPECT_TRUE(form.RzCheckBox1->isHidden());

    form.TempDir = u"/videos/Temp/"_qs;
    EXPECT_EQ(form.DownloadDir(), u"/videos/Temp/"_qs);
    EXPECT_TRUE(form.ReplaceExisting());

    test::UrlRecorder urls;
    form.OpenFile(u"/videos/Temp/视频 1.mp4"_qs);
    ASSERT_EQ(urls.opened.size(), 1);
    // Compared as a local path because the URL form may percent-encode the blank and the Chinese
    // characters.
    EXPECT_EQ(urls.opened.first().toLocalFile(), u"/videos/Temp/视频 1.mp4"_qs);
}

struct AskOpenRow {
    const char* name;
    QString videoName;
    bool post = false;                                 // the prompt of an image post
    std::optional<QMessageBox::StandardButton> answer; // none: Esc or the close button
    // A video is named with .mp4 after its id, an image post with the id alone.
    QString text;
    bool open;
};

const AskOpenRow AskOpenRows[] = {
    {.name = "OK opens",
     .videoName = u"6843221"_qs,
     .answer = QMessageBox::Ok,
     .text = u"视频 6843221.mp4 下载完毕！\r\n是否打开？"_qs,
     .open = true},
    {.name = "Cancel keeps it closed",
     .videoName = u"6843221"_qs,
     .answer = QMessageBox::Cancel,
     .text = u"视频 6843221.mp4 下载完毕！\r\n是否打开？"_qs,
     .open = false},
    {.name = "Esc is Cancel",
     .videoName = u"6843221"_qs,
     .answer = std::nullopt,
     .text = u"视频 6843221.mp4 下载完毕！\r\n是否打开？"_qs,
     .open = false},
    {.name = "an empty id",
     .videoName = QString(),
     .answer = QMessageBox::Ok,
     .text = u"视频 .mp4 下载完毕！\r\n是否打开？"_qs,
     .open = true},
    {.name = "a post: OK opens",
     .videoName = u"7301234567890123456"_qs,
     .post = true,
     .answer = QMessageBox::Ok,
     .text = u"图集 7301234567890123456 下载完毕！\r\n是否打开？"_qs,
     .open = true},
    {.name = "a post: Esc is Cancel",
     .videoName = u"7301234567890123456"_qs,
     .post = true,
     .answer = std::nullopt,
     .text = u"图集 7301234567890123456 下载完毕！\r\n是否打开？"_qs,
     .open = false},
};

class AskOpen : public MainFormTest, public testing::WithParamInterface<AskOpenRow> {};

TEST_P(AskOpen, ShowsTheCompletionPrompt) {
    const AskOpenRow& row = GetParam();
    // Without an answer the script stays empty, and ScriptedBoxes then returns the request's
    // escape button, which is how a row plays Esc.
    if (row.answer) {
        boxes.answers = {*row.answer};
    }
    EXPECT_EQ(row.post ? form.AskOpenPost(row.videoName) : form.AskOpen(row.videoName), row.open);
    ASSERT_EQ(boxes.shown.size(), 1);
    const MessageBoxRequest& box = boxes.shown.first();
    EXPECT_EQ(box.text, row.text);
    EXPECT_EQ(box.caption, u"Mirelo1.0.0 提醒您"_qs);
    EXPECT_EQ(box.icon, QMessageBox::Information);
    EXPECT_EQ(box.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    // Enter and Esc both lead to Cancel, so a file is opened only by a deliberate OK.
    EXPECT_EQ(box.defaultButton, QMessageBox::Cancel);
    EXPECT_EQ(box.escapeButton, QMessageBox::Cancel);
    EXPECT_EQ(box.owner, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Rows, AskOpen, testing::ValuesIn(AskOpenRows), mirelo::test::RowName{});

} // namespace
} // namespace mirelo

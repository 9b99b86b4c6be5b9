#include "ScriptedBoxes.h"
#include "UrlRecorder.h"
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
    MainFormTest() {
        form.MessageBoxes = boxes.presenter();
        form.StartJob = [this](const QString& link) { jobs.append(link); };
    }

    void Show() {
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    test::ScriptedBoxes boxes;
    QStringList jobs;
    TMainForm form;
};

struct ControlRow {
    const char* name;
    QRect geometry;
    bool visible;
    QWidget* parent; // nullptr: the window
};

TEST_F(MainFormTest, ControlsSitWhereTheWindowDescriptionPutsThem) {
    Show();
    EXPECT_EQ(form.size(), QSize(494, 571));
    EXPECT_EQ(form.windowTitle(), u"Mirelo - 去水印去片尾"_qs);
    const ControlRow rows[] = {
        {"Image1", {8, 48, 280, 498}, true, nullptr},
        {"Memo1", {327, 176, 274, 89}, false, nullptr},
        {"Button1", {411, 19, 75, 25}, true, nullptr},
        {"LabeledEdit1", {8, 21, 397, 21}, true, nullptr},
        {"LabeledEdit1Label", {8, 5, 72, 13}, true, nullptr},
        {"RzStatusBar1", {0, 552, 494, 19}, true, nullptr},
        {"RzStatusPane1", {0, 0, 160, 19}, true, form.RzStatusBar1},
        {"RzStatusPane2", {160, 0, 212, 19}, true, form.RzStatusBar1},
        {"RzStatusPane3", {374, 0, 120, 19}, true, form.RzStatusBar1},
        {"RzCheckBox1", {327, 155, 67, 15}, false, nullptr},
    };
    for (const ControlRow& row : rows) {
        SCOPED_TRACE(row.name);
        const auto* control = form.findChild<QWidget*>(QString::fromLatin1(row.name));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->parentWidget(), row.parent != nullptr ? row.parent : &form);
        EXPECT_EQ(control->geometry(), row.geometry);
        EXPECT_EQ(control->isVisible(), row.visible);
    }
    EXPECT_EQ(form.focusWidget(), form.Button1);
}

TEST_F(MainFormTest, ControlsStartWithTheirTexts) {
    EXPECT_EQ(form.Button1->text(), u"解析下载"_qs);
    EXPECT_EQ(form.Button1->toolTip(), u"解析并下载视频到Temp文件夹下"_qs);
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
    const QRect button = form.Button1->geometry();
    const QRect edit = form.LabeledEdit1->geometry();
    const QRect image = form.Image1->geometry();
    const QRect pane1 = form.RzStatusPane1->geometry();
    const QRect pane2 = form.RzStatusPane2->geometry();
    const struct {
        const char* label;
        QSize size;
    } rows[] = {
        {"larger", {800, 700}}, {"narrower and shorter", {420, 400}}, {"back to the start", {494, 571}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        form.resize(row.size);
        QCoreApplication::processEvents();
        ASSERT_EQ(form.size(), row.size);
        EXPECT_EQ(form.Button1->geometry(), button);
        EXPECT_EQ(form.LabeledEdit1->geometry(), edit);
        EXPECT_EQ(form.Image1->geometry(), image);
        EXPECT_EQ(form.RzStatusBar1->geometry(), QRect(0, row.size.height() - 19, row.size.width(), 19));
        EXPECT_EQ(form.RzStatusPane1->geometry(), pane1);
        EXPECT_EQ(form.RzStatusPane2->geometry(), pane2);
        EXPECT_EQ(form.RzStatusPane3->geometry(), QRect(row.size.width() - 120, 0, 120, 19));
    }
}

TEST_F(MainFormTest, SizeGripSitsAtTheRightEndUnlessMaximised) {
    Show();
    const auto* grip = form.RzStatusBar1->findChild<QSizeGrip*>();
    ASSERT_NE(grip, nullptr);
    EXPECT_TRUE(grip->isVisible());
    EXPECT_EQ(grip->geometry().right(), form.RzStatusBar1->width() - 1);
    form.showMaximized();
    QCoreApplication::processEvents();
    EXPECT_FALSE(grip->isVisible());
    form.showNormal();
    QCoreApplication::processEvents();
    EXPECT_TRUE(grip->isVisible());
}

// One press of the button, after putting `link` into the link box (when given), or a job's reset.
struct Step {
    enum Kind { Press, JobReset } kind;
    std::optional<QString> link;
};

struct ButtonRow {
    const char* label;
    QList<Step> steps;
    int tag;
    QString caption;
    QString barText;
    QString shareLink;
    QStringList jobs;
};

TEST_F(MainFormTest, ButtonSwitchesBetweenStartAndStop) {
    const QString idle = u"解析下载"_qs;
    const QString started = u"停止"_qs;
    const QString progress = u"开始解析视频数据..."_qs;
    const QString link = u"https://v.douyin.com/J8fQpRk/"_qs;
    const ButtonRow rows[] = {
        {"start trims blanks, tabs and line breaks at both ends",
         {{Step::Press, u" \t https://v.douyin.com/J8fQpRk/ \r\n"_qs}},
         1,
         started,
         progress,
         link,
         {link}},
        {"inner blanks stay", {{Step::Press, u" a b "_qs}}, 1, started, progress, u"a b"_qs, {u"a b"_qs}},
        {"ideographic spaces are no control characters",
         {{Step::Press, u"\u3000x\u3000"_qs}},
         1,
         started,
         progress,
         u"\u3000x\u3000"_qs,
         {u"\u3000x\u3000"_qs}},
        {"an empty link still starts a job",
         {{Step::Press, QString()}},
         1,
         started,
         progress,
         QString(),
         {QString()}},
        {"stop sets the button back and leaves the progress text",
         {{Step::Press, link}, {Step::Press, std::nullopt}},
         0,
         idle,
         progress,
         link,
         {link}},
        {"start, stop, start: two jobs, each with its own link",
         {{Step::Press, link}, {Step::Press, std::nullopt}, {Step::Press, u"second"_qs}},
         1,
         started,
         progress,
         u"second"_qs,
         {link, u"second"_qs}},
        {"a job's end sets the button back; the next press starts again",
         {{Step::Press, link}, {Step::JobReset, std::nullopt}, {Step::Press, u"again"_qs}},
         1,
         started,
         progress,
         u"again"_qs,
         {link, u"again"_qs}},
    };
    for (const ButtonRow& row : rows) {
        SCOPED_TRACE(row.label);
        TMainForm fresh;
        QStringList startedJobs;
        fresh.StartJob = [&startedJobs](const QString& shareLink) { startedJobs.append(shareLink); };
        for (const Step& step : row.steps) {
            if (step.link) {
                fresh.LabeledEdit1->setText(*step.link);
            }
            if (step.kind == Step::Press) {
                fresh.Button1->click();
            } else {
                fresh.ResetButton();
            }
        }
        EXPECT_EQ(fresh.Button1->Tag, row.tag);
        EXPECT_EQ(fresh.Button1->text(), row.caption);
        EXPECT_EQ(fresh.RzStatusPane2->text(), row.barText);
        EXPECT_EQ(fresh.ShareLink, row.shareLink);
        EXPECT_EQ(startedJobs, row.jobs);
        EXPECT_TRUE(fresh.Memo1->isHidden());
        EXPECT_TRUE(fresh.RzCheckBox1->isHidden());
    }
}

TEST_F(MainFormTest, PaneThreeOpensTheHomePageInEveryState) {
    Show();
    test::UrlRecorder urls;
    QTest::mouseClick(form.RzStatusPane3, Qt::LeftButton);
    QTest::mouseClick(form.Button1, Qt::LeftButton); // a job "runs"
    QTest::mouseClick(form.RzStatusPane3, Qt::LeftButton);
    QTest::mouseClick(form.RzStatusPane2, Qt::LeftButton); // the other panes open nothing
    EXPECT_EQ(urls.opened,
              QList<QUrl>({QUrl(u"https://tamsel.example/"_qs), QUrl(u"https://tamsel.example/"_qs)}));
    form.OpenURL(QString());
    EXPECT_EQ(urls.opened.size(), 2);
}

TEST_F(MainFormTest, MsgShowsAnInformationBoxOwnedByTheWindowOrByNone) {
    const struct {
        const char* label;
        int H;
        QWidget* owner;
    } rows[] = {{"negative handle: no owner", -1, nullptr}, {"a window handle: the window", 0, &form}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        boxes.shown.clear();
        form.Msg(u"第一行\r\n第二行"_qs, row.H);
        ASSERT_EQ(boxes.shown.size(), 1);
        const MessageBoxRequest& box = boxes.shown.first();
        EXPECT_EQ(box.icon, QMessageBox::Information);
        EXPECT_EQ(box.caption, u"Mirelo1.0.0 提醒您"_qs);
        EXPECT_EQ(box.text, u"第一行\r\n第二行"_qs);
        EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        EXPECT_EQ(box.owner, row.owner);
    }
}

TEST_F(MainFormTest, HostsJobsWithoutTouchingHiddenControls) {
    Show();
    form.SetBarText(u"下载中"_qs);
    EXPECT_EQ(form.RzStatusPane2->text(), u"下载中"_qs);
    form.SetBarText(QString());
    EXPECT_EQ(form.RzStatusPane2->text(), QString());

    form.AppendLog(u"解析发生错误"_qs);
    form.AppendLog(u"second line"_qs);
    EXPECT_EQ(form.Memo1->toPlainText(), u"解析发生错误\nsecond line"_qs);
    EXPECT_FALSE(form.LogEnabled());
    form.RzCheckBox1->setChecked(true);
    EXPECT_TRUE(form.LogEnabled());
    EXPECT_TRUE(form.Memo1->isHidden());
    EXPECT_TRUE(form.RzCheckBox1->isHidden());

    form.TempDir = u"/videos/Temp/"_qs;
    EXPECT_EQ(form.DownloadDir(), u"/videos/Temp/"_qs);
    EXPECT_TRUE(form.ReplaceExisting());

    test::UrlRecorder urls;
    form.OpenFile(u"/videos/Temp/视频 1.mp4"_qs);
    ASSERT_EQ(urls.opened.size(), 1);
    EXPECT_EQ(urls.opened.first().toLocalFile(), u"/videos/Temp/视频 1.mp4"_qs);
}

TEST_F(MainFormTest, AskOpenShowsTheCompletionPrompt) {
    const struct {
        const char* label;
        QString videoName;
        std::optional<QMessageBox::StandardButton> answer; // none: Esc or the close button
        QString text;
        bool open;
    } rows[] = {
        {"OK opens", u"6843221"_qs, QMessageBox::Ok, u"视频 6843221.mp4 下载完毕！\r\n是否打开？"_qs, true},
        {"Cancel keeps it closed", u"6843221"_qs, QMessageBox::Cancel,
         u"视频 6843221.mp4 下载完毕！\r\n是否打开？"_qs, false},
        {"Esc is Cancel", u"6843221"_qs, std::nullopt, u"视频 6843221.mp4 下载完毕！\r\n是否打开？"_qs,
         false},
        {"an empty id", QString(), QMessageBox::Ok, u"视频 .mp4 下载完毕！\r\n是否打开？"_qs, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        boxes.shown.clear();
        if (row.answer) {
            boxes.answers = {*row.answer};
        }
        EXPECT_EQ(form.AskOpen(row.videoName), row.open);
        ASSERT_EQ(boxes.shown.size(), 1);
        const MessageBoxRequest& box = boxes.shown.first();
        EXPECT_EQ(box.text, row.text);
        EXPECT_EQ(box.caption, u"Mirelo1.0.0 提醒您"_qs);
        EXPECT_EQ(box.icon, QMessageBox::Information);
        EXPECT_EQ(box.buttons, QMessageBox::Ok | QMessageBox::Cancel);
        EXPECT_EQ(box.defaultButton, QMessageBox::Cancel);
        EXPECT_EQ(box.escapeButton, QMessageBox::Cancel);
        EXPECT_EQ(box.owner, nullptr);
    }
}

} // namespace
} // namespace mirelo

#include "ScriptedBoxes.h"
#include "UrlRecorder.h"
#include "e2e/ImagePostScenes.h"
#include "e2e/ItemSourceScenes.h"
#include "e2e/NoVideoAnswers.h"
#include "e2e/Scene.h"
#include "job/JobSupervisor.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/TestFiles.h"
#include "ui/StatusPane.h"
#include "ui/TMainForm.h"
#include "ui/TagButton.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace mirelo::test {
namespace {

using namespace std::chrono_literals;

const QString IdleCaption = u"解析下载"_qs;
const QString StartedCaption = u"停止"_qs;

bool ServeUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 30s) {
    const QDeadlineTimer deadline(timeout);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

// The window as the program makes it, with its jobs pointed at the simulated service (a test-only
// seam: the program itself never changes the supervisor's settings) and a stand-in user.
class WindowJobTest : public ::testing::Test {
protected:
    WindowJobTest() : form(std::make_unique<TMainForm>()) {
        form->TempDir = temp.path() + u"/Temp/"_qs;
        QDir().mkpath(form->TempDir);
        // The window's own standing of the item sources stays: it is the session's.
        JobSettings settings = service.Settings();
        settings.standing = form->Jobs->Settings().standing;
        form->Jobs->SetSettings(settings);
        form->MessageBoxes = boxes.Presenter();
        form->show();
    }

    void Start(const QString& linkBoxText) {
        form->LabeledEdit1->setText(linkBoxText);
        QTest::mouseClick(form->Button1, Qt::LeftButton);
    }
    bool Idle() const { return form->Button1->Tag == 0 && form->Button1->text() == IdleCaption; }
    QString FileOf(const QByteArray& id) const {
        return form->TempDir + QString::fromLatin1(id) + u".mp4"_qs;
    }

    SimulatedService service;
    QTemporaryDir temp;
    ScriptedBoxes boxes;
    UrlRecorder urls;
    std::unique_ptr<TMainForm> form;
};

TEST_F(WindowJobTest, StartPressRunsAWholeJobAndPrompts) {
    const QByteArray id = "6843223155354668813";
    const QByteArray video = MakeVideo(2 * 1024 * 1024, 21);
    const QString link = service.AddItem({id, video});
    boxes.answers = {QMessageBox::Ok};

    Start(u" \t"_qs + link + u"\r\n"_qs);
    EXPECT_EQ(form->Button1->text(), StartedCaption);
    EXPECT_EQ(form->RzStatusPane2->text(), u"开始解析视频数据..."_qs);
    ASSERT_TRUE(ServeUntil([&] { return form->Jobs->RunningJobs() == 0; }));
    QCoreApplication::processEvents();

    EXPECT_TRUE(Idle());
    EXPECT_EQ(form->RzStatusPane2->text(), QString());
    EXPECT_EQ(ReadFile(FileOf(id)), video);
    ASSERT_EQ(boxes.shown.size(), 1);
    const MessageBoxRequest& prompt = boxes.shown[0];
    EXPECT_EQ(prompt.text, u"视频 "_qs + QString::fromLatin1(id) + u".mp4 下载完毕！\r\n是否打开？"_qs);
    EXPECT_EQ(prompt.caption, u"Mirelo1.0.0 提醒您"_qs);
    EXPECT_EQ(prompt.icon, QMessageBox::Information);
    EXPECT_EQ(prompt.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(prompt.defaultButton, QMessageBox::Cancel);
    EXPECT_EQ(prompt.escapeButton, QMessageBox::Cancel);
    EXPECT_EQ(urls.opened, QList<QUrl>{QUrl::fromLocalFile(FileOf(id))});
    // The share link travelled trimmed; the box that switches the log lines stays unticked.
    EXPECT_EQ(service.ShareHost().Requests().size(), 1u);
    EXPECT_TRUE(form->Memo1->toPlainText().isEmpty());
}

TEST_F(WindowJobTest, PastedShareTextDownloadsTheVideoItNames) {
    const QByteArray id = "6843223155354668813";
    const QByteArray video = MakeVideo(512 * 1024, 25);
    const QString link = service.AddItem({id, video});
    // As the phone app copies it, with the line break a paste may bring along.
    const QString shareText = u"7.94 复制打开抖音，看看【小雨的作品】春天的第一场雨 # vlog "_qs + link +
                              u" 复制此链接，打开Dou音搜索，直接观看视频！"_qs;

    Start(shareText + u"\n"_qs);
    ASSERT_TRUE(ServeUntil([&] { return form->Jobs->RunningJobs() == 0; }));
    QCoreApplication::processEvents();

    // The box keeps the whole trimmed text; the job followed the address in it.
    EXPECT_EQ(form->ShareLink, shareText);
    EXPECT_TRUE(Idle());
    EXPECT_EQ(ReadFile(FileOf(id)), video);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].text,
              u"视频 "_qs + QString::fromLatin1(id) + u".mp4 下载完毕！\r\n是否打开？"_qs);
    const auto asked = service.ShareHost().Requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(service.ShareHost().Url(QString::fromLatin1(asked[0].target)), link);
}

// A session of the window remembers the source that refuses everyone: item-info is asked by its first job
// alone. A new window is a new session, and asks item-info first again. The log keeps its own lines.
TEST_F(WindowJobTest, SessionAsksTheRefusingSourceOnce) {
    QList<QByteArray> asked;
    const auto run = [&](TMainForm& window, const QByteArray& id) {
        const QString link = service.AddItem({id, MakeVideo(40 * 1024, 81)});
        const qsizetype before = service.ItemRequests().size();
        window.LabeledEdit1->setText(link);
        QTest::mouseClick(window.Button1, Qt::LeftButton);
        EXPECT_TRUE(ServeUntil([&] { return window.Jobs->RunningJobs() == 0; }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(QFile::exists(window.TempDir + QString::fromLatin1(id) + u".mp4"_qs));
        asked.clear();
        const QList<ReceivedRequest> requests = service.ItemRequests();
        for (qsizetype i = before; i < requests.size(); ++i)
            asked.append(TargetPath(requests[i].target));
    };
    const QList<QByteArray> both{ItemInfoRoute.toByteArray(), SlidesInfoRoute.toByteArray()};
    const QList<QByteArray> second{SlidesInfoRoute.toByteArray()};
    boxes.answers = {QMessageBox::Cancel, QMessageBox::Cancel, QMessageBox::Cancel};

    run(*form, "7401234567890123450");
    EXPECT_EQ(asked, both);
    run(*form, "7401234567890123451");
    EXPECT_EQ(asked, second);
    EXPECT_TRUE(form->Memo1->toPlainText().isEmpty());

    TMainForm next;
    next.TempDir = form->TempDir;
    JobSettings settings = service.Settings();
    settings.standing = next.Jobs->Settings().standing;
    next.Jobs->SetSettings(settings);
    next.MessageBoxes = boxes.Presenter();
    run(next, "7401234567890123452");
    EXPECT_EQ(asked, both);
}

class WindowNoVideoTest : public WindowJobTest, public testing::WithParamInterface<NoVideoRow> {};

// Every answer without a video ends as every failure does in the window: silently, in the idle state,
// with no prompt, no file and no request past the answer.
TEST_P(WindowNoVideoTest, AnswerWithoutAVideoEndsIdleWithoutAPrompt) {
    const NoVideoRow& row = GetParam();
    const QByteArray id = "6843223155354668813";
    const QString link = service.AddItem({id, MakeVideo(64 * 1024, 26)});
    service.OverridePages(ItemInfoBodies({{id, row.answer(service, id)}}));
    boxes.answers = {QMessageBox::Ok};

    Start(link);
    ASSERT_TRUE(ServeUntil([&] { return form->Jobs->RunningJobs() == 0; }));
    QCoreApplication::processEvents();

    EXPECT_TRUE(Idle());
    EXPECT_EQ(form->RzStatusPane2->text(), QString());
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_TRUE(urls.opened.isEmpty());
    EXPECT_TRUE(form->Memo1->toPlainText().isEmpty());
    EXPECT_TRUE(QDir(form->TempDir).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    ExpectNothingPastTheAnswer(service, row.asked);
}

INSTANTIATE_TEST_SUITE_P(NoVideo, WindowNoVideoTest, testing::ValuesIn(NoVideoRows()), RowName{});

// The window names each file by its item id and replaces an earlier file of that item; the file it
// saves carries the id, but for an id read from a JSON null, whose text "null" is no item's.
struct WindowNameRow {
    const char* name;
    QByteArray awemeId;          // the answer's aweme_id, as a JSON literal
    QByteArray plantedMark = {}; // a file already at the id's name, with this mark ("-": unmarked)
    QString savedAs;             // the file the video goes to
    std::optional<QByteArray> mark;
};

const QByteArray WindowItem = "6843223155354668813";

const WindowNameRow WindowNameRows[] = {
    {.name = "id from the answer",
     .awemeId = '"' + WindowItem + '"',
     .savedAs = QString::fromLatin1(WindowItem) + u".mp4"_qs,
     .mark = WindowItem},
    {.name = "earlier unmarked file of the id replaced",
     .awemeId = '"' + WindowItem + '"',
     .plantedMark = "-",
     .savedAs = QString::fromLatin1(WindowItem) + u".mp4"_qs,
     .mark = WindowItem},
    {.name = "earlier file of the item replaced",
     .awemeId = '"' + WindowItem + '"',
     .plantedMark = WindowItem,
     .savedAs = QString::fromLatin1(WindowItem) + u".mp4"_qs,
     .mark = WindowItem},
    {.name = "another item's file at the id's name kept",
     .awemeId = '"' + WindowItem + '"',
     .plantedMark = "7000000000000000001",
     .savedAs = QString::fromLatin1(WindowItem + " [" + WindowItem + "].mp4"),
     .mark = WindowItem},
    {.name = "null id saved as null unmarked",
     .awemeId = "null",
     .savedAs = u"null.mp4"_qs,
     .mark = std::nullopt},
    {.name = "earlier null file replaced",
     .awemeId = "null",
     .plantedMark = "-",
     .savedAs = u"null.mp4"_qs,
     .mark = std::nullopt},
};

class WindowNameTest : public WindowJobTest, public testing::WithParamInterface<WindowNameRow> {};

TEST_P(WindowNameTest, SavesUnderTheIdAndMarksTheFile) {
    const WindowNameRow& row = GetParam();
    const QByteArray video = MakeVideo(256 * 1024, 27);
    const QString link = service.AddItem({WindowItem, video});
    service.OverridePages(ItemInfoBodies({{WindowItem, WithAwemeId(service, WindowItem, row.awemeId)}}));
    const QString id = row.awemeId == "null" ? u"null"_qs : QString::fromLatin1(WindowItem);
    const QString planted = form->TempDir + id + u".mp4"_qs;
    if (!row.plantedMark.isEmpty()) {
        WriteBytes(planted, "an earlier file");
        if (row.plantedMark != "-")
            SetItemMark(planted, row.plantedMark);
    }
    boxes.answers = {QMessageBox::Ok};

    Start(link);
    ASSERT_TRUE(ServeUntil([&] { return form->Jobs->RunningJobs() == 0; }));
    QCoreApplication::processEvents();

    EXPECT_TRUE(Idle());
    EXPECT_EQ(ReadFile(form->TempDir + row.savedAs), video);
    EXPECT_EQ(ItemMarkOf(form->TempDir + row.savedAs), row.mark);
    EXPECT_EQ(urls.opened, QList<QUrl>{QUrl::fromLocalFile(form->TempDir + row.savedAs)});
    if (planted != form->TempDir + row.savedAs) {
        EXPECT_EQ(ReadFile(planted), "an earlier file");
        EXPECT_EQ(ItemMarkOf(planted), row.plantedMark);
    }
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].text, u"视频 "_qs + id + u".mp4 下载完毕！\r\n是否打开？"_qs);
}

INSTANTIATE_TEST_SUITE_P(Rows, WindowNameTest, testing::ValuesIn(WindowNameRows), RowName{});

class WindowItemSourceTest : public WindowJobTest, public testing::WithParamInterface<SourceRow> {};

// The window asks the built-in sources in the same order and reads no configuration: with the first
// refusing as the real one does today, the second's answer saves the video and the prompt comes.
TEST_P(WindowItemSourceTest, SavesThroughTheSourceThatAnswers) {
    const SourceRow& row = GetParam();
    ArrangeService(service, row);
    const QByteArray video = MakeVideo(256 * 1024, 27);
    const QString link = service.AddItem({SourceItemId, video});
    boxes.answers = {QMessageBox::Ok};

    Start(link);
    ASSERT_TRUE(ServeUntil([&] { return form->Jobs->RunningJobs() == 0; }));
    QCoreApplication::processEvents();

    EXPECT_TRUE(Idle());
    EXPECT_EQ(form->RzStatusPane2->text(), QString());
    if (row.failedAt == JobStep::None) {
        EXPECT_EQ(ReadFile(FileOf(SourceItemId)), video);
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].text,
                  u"视频 "_qs + QString::fromLatin1(SourceItemId) + u".mp4 下载完毕！\r\n是否打开？"_qs);
        EXPECT_EQ(urls.opened, QList<QUrl>{QUrl::fromLocalFile(FileOf(SourceItemId))});
    } else {
        EXPECT_TRUE(boxes.shown.isEmpty());
        EXPECT_TRUE(QDir(form->TempDir).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
    ExpectAskedAsTheRowSays(service, row);
    ASSERT_TRUE(form->Jobs->Settings().standing);
    EXPECT_EQ(BackNames(form->Jobs->Settings().standing->Back()), row.back);
}

INSTANTIATE_TEST_SUITE_P(ItemSources, WindowItemSourceTest, testing::ValuesIn(BuiltInSourceRows()),
                         RowName{});

class WindowImagePostTest : public WindowJobTest, public testing::WithParamInterface<PostRow> {};

// A post's share text pasted into the window: its images saved, one prompt for the post whose OK opens
// the first image; a post that fails stays silent, as every failure does in the window, and keeps the
// images that came before it.
TEST_P(WindowImagePostTest, SavesThePostAndPromptsOnce) {
    const PostRow& row = GetParam();
    SimulatedService::Item item = PostItem();
    if (row.arrange)
        row.arrange(item);
    const QString link = service.AddItem(item);
    boxes.answers = {QMessageBox::Ok};

    Start(u"2.87 复制打开抖音，看看【小雨的图文作品】春天的第一场雨 # 图文 "_qs + link +
          u" 复制此链接，打开Dou音搜索，直接观看！"_qs);
    ASSERT_TRUE(ServeUntil([&] { return form->Jobs->RunningJobs() == 0; }));
    QCoreApplication::processEvents();

    EXPECT_TRUE(Idle());
    EXPECT_EQ(form->RzStatusPane2->text(), QString());
    ExpectFolderAsTheRowSays(service, form->TempDir.chopped(1), row);
    if (row.failedAt == JobStep::None) {
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].text,
                  u"图集 "_qs + QString::fromLatin1(PostId) + u" 下载完毕！\r\n是否打开？"_qs);
        EXPECT_EQ(boxes.shown[0].defaultButton, QMessageBox::Cancel);
        EXPECT_EQ(urls.opened, QList<QUrl>{QUrl::fromLocalFile(form->TempDir + row.files.front().name)});
    } else {
        EXPECT_TRUE(boxes.shown.isEmpty());
        EXPECT_TRUE(urls.opened.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Posts, WindowImagePostTest, testing::ValuesIn(PostRows()), RowName{});

TEST_F(WindowJobTest, FirstJobToEndResetsTheWindowWhileAnotherRuns) {
    const QByteArray slowId = "6843223155354668001";
    const QByteArray fastId = "6843223155354668002";
    const QByteArray slowVideo = MakeVideo(3 * 1024 * 1024, 22);
    const QByteArray fastVideo = MakeVideo(1024 * 1024, 23);
    const QString slowLink = service.AddItem({slowId, slowVideo, 64 * 1024, 100});
    const QString fastLink = service.AddItem({fastId, fastVideo});

    Start(slowLink);
    QTest::mouseClick(form->Button1, Qt::LeftButton); // stop: the job runs on
    EXPECT_TRUE(Idle());
    EXPECT_EQ(form->RzStatusPane2->text(), u"开始解析视频数据..."_qs);
    Start(fastLink);
    EXPECT_EQ(form->Button1->text(), StartedCaption);

    // The first job to end clears pane 2 and sets the button back.
    ASSERT_TRUE(ServeUntil([&] { return form->RzStatusPane2->text().isEmpty(); }));
    EXPECT_TRUE(Idle());
    EXPECT_EQ(boxes.shown.size(), 1);
    // The fast job's thread ends a moment after its last host call; the slow one is still downloading.
    EXPECT_TRUE(ServeUntil([&] { return form->Jobs->RunningJobs() == 1; }));
    EXPECT_TRUE(boxes.shown[0].text.startsWith(u"视频 "_qs + QString::fromLatin1(fastId)));

    ASSERT_TRUE(ServeUntil([&] { return form->Jobs->RunningJobs() == 0; }));
    EXPECT_EQ(boxes.shown.size(), 2);
    EXPECT_EQ(ReadFile(FileOf(fastId)), fastVideo);
    EXPECT_EQ(ReadFile(FileOf(slowId)), slowVideo);
    EXPECT_TRUE(urls.opened.isEmpty()) << "unanswered prompts mean Cancel";
}

// The same link pressed again while its video still downloads: the second job waits for the first, then
// saves the video again (replacing the first one's file, which is the item's) and prompts; it does not
// fail on the first one's part.
TEST_F(WindowJobTest, ASecondPressForAVideoStillDownloadingWaitsThenSavesAndPrompts) {
    const QByteArray id = "6843223155354668813";
    const QByteArray video = MakeVideo(1024 * 1024, 28);
    // 16 pieces 40 ms apart: the second press comes well within the first download.
    const QString link = service.AddItem({id, video, 64 * 1024, 40});

    Start(link);
    QTest::mouseClick(form->Button1, Qt::LeftButton); // stop: the job runs on
    Start(link);
    ASSERT_TRUE(ServeUntil([&] { return form->Jobs->RunningJobs() == 0; }));
    QCoreApplication::processEvents();

    EXPECT_TRUE(Idle());
    ASSERT_EQ(boxes.shown.size(), 2);
    for (const MessageBoxRequest& prompt : boxes.shown)
        EXPECT_EQ(prompt.text, u"视频 "_qs + QString::fromLatin1(id) + u".mp4 下载完毕！\r\n是否打开？"_qs);
    EXPECT_EQ(service.CompleteDownloads(id), 2);
    EXPECT_EQ(ReadFile(FileOf(id)), video);
    EXPECT_EQ(QDir(form->TempDir).entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(FileOf(id)).fileName()});
}

TEST_F(WindowJobTest, ClosingMidDownloadCancelsTheJob) {
    const QByteArray id = "6843223155354668813";
    // Ten seconds of paced bytes.
    Start(service.AddItem({id, MakeVideo(3 * 1024 * 1024, 24), 32 * 1024, 100}));
    // The download is under way once its first bytes are in the part file.
    const QString part = temp.path() + u"/Temp/."_qs + QString::fromLatin1(id) + u".mp4.part"_qs;
    ASSERT_TRUE(ServeUntil([&] { return QFileInfo(part).size() > 0; }));

    form->close();
    EXPECT_EQ(form->Jobs->RunningJobs(), 0) << "the jobs did not end within the close's bound";
    const QString barAfterClose = form->RzStatusPane2->text();
    form.reset();
    // Whatever the jobs still had queued must find no window now.
    QTest::qWait(300);

    EXPECT_EQ(barAfterClose, u"开始解析视频数据..."_qs) << "no job reset the window after its close";
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_TRUE(urls.opened.isEmpty());
    // Nothing stands under the video's name: only the part, which the next job for it goes on with.
    EXPECT_EQ(QDir(temp.path() + u"/Temp/"_qs).entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(part).fileName()});
    EXPECT_EQ(service.CompleteDownloads(id), 0);
}

} // namespace
} // namespace mirelo::test

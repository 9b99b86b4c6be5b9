#include "app/FormCreate.h"

#include "ScriptedBoxes.h"
#include "UrlRecorder.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/TestFiles.h"
#include "ui/GuideAnimation.h"
#include "ui/StatusPane.h"
#include "ui/TMainForm.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>

namespace mirelo {
namespace {

// A program folder of its own in a scratch directory, a TLS check that answers as told and counts its
// calls, and a stand-in user for boxes and the desktop.
class FormCreateTest : public ::testing::Test {
protected:
    FormCreateTest() {
        QDir(scratch.path()).mkpath(u"app/bin"_qs);
        env.executableDir = scratch.filePath(u"app/bin"_qs);
        env.downloadsDir = scratch.filePath(u"downloads"_qs);
        env.guideResource = u":/guide.gif"_qs;
        env.tlsAvailable = [this](QString* missingWhat) {
            ++tlsChecks;
            if (!tlsWorks) {
                *missingWhat = u"libssl-3-x64.dll"_qs;
            }
            return tlsWorks;
        };
        form.MessageBoxes = boxes.Presenter();
    }

    QString ProgramFolder() const { return env.executableDir + u"/"_qs; }
    GuideAnimation* Guide() const { return form.Image1->findChild<GuideAnimation*>(); }

    QTemporaryDir scratch;
    StartupEnvironment env;
    bool tlsWorks = true;
    int tlsChecks = 0;
    test::ScriptedBoxes boxes;
    test::UrlRecorder urls;
    TMainForm form;
};

TEST_F(FormCreateTest, NormalStartShowsVersionAndPlaysTheGuide) {
    FormCreate(form, env);
    EXPECT_EQ(form.RzStatusPane1->text(), u"Ver1.0.0 2020.06.26 By Tolven"_qs);
    EXPECT_EQ(form.AppDir, ProgramFolder());
    EXPECT_EQ(form.TempDir, ProgramFolder() + u"Temp/"_qs);
    EXPECT_EQ(form.DownloadDir(), form.TempDir);
    EXPECT_TRUE(QFileInfo(form.TempDir).isDir());
    EXPECT_FALSE(QFileInfo::exists(form.TempDir + u"LC.gif"_qs));

    GuideAnimation* guide = Guide();
    ASSERT_NE(guide, nullptr);
    EXPECT_TRUE(guide->Animate());
    EXPECT_EQ(guide->AnimationSpeed(), 100);
    EXPECT_EQ(QList<int>({guide->FrameDuration(0), guide->FrameDuration(1), guide->FrameDuration(2)}),
              QList<int>({1200, 1200, 3600}));
    EXPECT_EQ(form.Image1->pixmap().size(), QSize(280, 498));
    EXPECT_EQ(form.Image1->size(), QSize(280, 498));

    EXPECT_EQ(tlsChecks, 1);
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_TRUE(urls.opened.isEmpty());
}

TEST_F(FormCreateTest, ExistingTempFolderIsUsedAndAStaleGuideReplaced) {
    const QString temp = ProgramFolder() + u"Temp/"_qs;
    ASSERT_TRUE(QDir().mkpath(temp));
    // Longer than the guide: only a truncating write makes it decode.
    test::WriteBytes(temp + u"LC.gif"_qs, QByteArray(300000, 'x'));
    test::WriteBytes(temp + u"6843221.mp4"_qs, "video");

    FormCreate(form, env);
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.value(0).text.toStdString();
    EXPECT_NE(Guide(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(temp + u"LC.gif"_qs));
    EXPECT_EQ(QFileInfo(temp + u"6843221.mp4"_qs).size(), 5);
}

// A link planted at the guide's name in the download folder, pointing at a file of the user's or at a
// name where nothing is yet: the guide replaces the link and goes, and what the link pointed at is
// neither written nor made.
struct PlantedLinkRow {
    const char* name;
    std::optional<QByteArray> target; // what the link points at holds; none: nothing is there
};

const PlantedLinkRow PlantedLinkRows[] = {
    {.name = "link to a file", .target = QByteArray("the user's own file")},
    {.name = "link to nothing", .target = std::nullopt},
};

class GuideFileLink : public FormCreateTest, public testing::WithParamInterface<PlantedLinkRow> {};

TEST_P(GuideFileLink, IsReplacedNotWrittenThrough) {
    const PlantedLinkRow& row = GetParam();
    const QString temp = ProgramFolder() + u"Temp/"_qs;
    ASSERT_TRUE(QDir().mkpath(temp));
    const QString target = scratch.filePath(u"elsewhere.txt"_qs);
    if (row.target)
        test::WriteBytes(target, *row.target);
    ASSERT_TRUE(QFile::link(target, temp + u"LC.gif"_qs));

    FormCreate(form, env);
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.value(0).text.toStdString();
    ASSERT_NE(Guide(), nullptr);
    EXPECT_EQ(Guide()->FrameCount(), 3);
    if (row.target)
        EXPECT_EQ(test::ReadBytes(target), *row.target);
    else
        EXPECT_FALSE(QFileInfo::exists(target));
    // Neither the link nor a file is left at the name, nor a hidden file beside it.
    EXPECT_FALSE(QFileInfo(temp + u"LC.gif"_qs).isSymLink());
    EXPECT_EQ(QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList());
}

INSTANTIATE_TEST_SUITE_P(Rows, GuideFileLink, testing::ValuesIn(PlantedLinkRows), test::RowName{});

TEST_F(FormCreateTest, FileNamedTempStopsStartUpWithAnErrorBox) {
    test::WriteBytes(ProgramFolder() + u"Temp"_qs, "not a folder");

    FormCreate(form, env);
    EXPECT_EQ(form.RzStatusPane1->text(), u"Ver1.0.0 2020.06.26 By Tolven"_qs);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_TRUE(boxes.shown[0].text.contains(ProgramFolder() + u"Temp/LC.gif"_qs))
        << boxes.shown[0].text.toStdString();
    EXPECT_EQ(Guide(), nullptr);
    EXPECT_TRUE(form.Image1->pixmap().isNull());
    EXPECT_EQ(tlsChecks, 0);
    EXPECT_TRUE(urls.opened.isEmpty());
    EXPECT_TRUE(QFileInfo(ProgramFolder() + u"Temp"_qs).isFile());
}

TEST_F(FormCreateTest, UndecodableGuideStopsStartUpWithAnErrorBox) {
    env.guideResource = test::WriteBytes(scratch.filePath(u"junk.gif"_qs), "GIF89a but nothing after it");

    FormCreate(form, env);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(Guide(), nullptr);
    EXPECT_EQ(tlsChecks, 0);
}

// Where the videos go follows how the program was built, not what its folder allows: the scratch
// program folder is writable in every row, as /usr/bin is for root.
struct SaveFolderRow {
    const char* name;
    bool installed;
    bool expectBesideProgram;
};
const SaveFolderRow SaveFolderRows[] = {
    {.name = "run from the build folder", .installed = false, .expectBesideProgram = true},
    {.name = "installed on the system", .installed = true, .expectBesideProgram = false},
};
class SaveFolderTest : public FormCreateTest, public testing::WithParamInterface<SaveFolderRow> {};

TEST_P(SaveFolderTest, FollowsTheKindOfBuild) {
    const QString programFolder = ProgramFolder();
    ASSERT_TRUE(QFileInfo(programFolder).isWritable());
    env.installed = GetParam().installed;

    FormCreate(form, env);
    EXPECT_EQ(form.AppDir, programFolder);
    const QString expected =
        GetParam().expectBesideProgram ? programFolder + u"Temp/"_qs : env.downloadsDir + u"/Mirelo/"_qs;
    EXPECT_EQ(form.TempDir, expected);
    EXPECT_TRUE(QFileInfo(form.TempDir).isDir());
    EXPECT_NE(Guide(), nullptr);
    EXPECT_TRUE(boxes.shown.isEmpty());
    // An installed program leaves its own folder exactly as it found it.
    const QStringList beside =
        QDir(programFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    EXPECT_EQ(beside, GetParam().expectBesideProgram ? QStringList{u"Temp"_qs} : QStringList{});
    EXPECT_EQ(QFileInfo::exists(env.downloadsDir), !GetParam().expectBesideProgram);
}
INSTANTIATE_TEST_SUITE_P(Rows, SaveFolderTest, testing::ValuesIn(SaveFolderRows), test::RowName{});

TEST_F(FormCreateTest, FoldersFollowTheProgramNotTheCurrentDirectory) {
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir(scratch.path()).mkpath(u"elsewhere"_qs));
    ASSERT_TRUE(QDir::setCurrent(scratch.filePath(u"elsewhere"_qs)));

    StartupEnvironment real = StartupEnvironment::OfThisProgram();
    const QString binary = QFileInfo(u"/proc/self/exe"_qs).canonicalFilePath();
    EXPECT_EQ(QFileInfo(real.executableDir).canonicalFilePath(), QFileInfo(binary).canonicalPath());

    FormCreate(form, env);
    QDir::setCurrent(before);
    EXPECT_EQ(form.TempDir, ProgramFolder() + u"Temp/"_qs);
    EXPECT_TRUE(QDir(scratch.filePath(u"elsewhere"_qs)).isEmpty());
}

TEST_F(FormCreateTest, MissingTlsTellsOpensHomePageAndEnds) {
    tlsWorks = false;
    boxes.onShow = [this](const MessageBoxRequest&) {
        EXPECT_TRUE(urls.opened.isEmpty()) << "the home page opened before the message";
    };
    FormCreate(form, env);
    ASSERT_EQ(boxes.shown.size(), 1);
    const MessageBoxRequest& box = boxes.shown[0];
    EXPECT_EQ(box.text,
              u"缺少程序运行必要的libeay32.dll或ssleay32.dll文件，\r\n请到Tamsel官网下载完整版Mirelo。"_qs);
    EXPECT_EQ(box.caption, u"Mirelo1.0.0 提醒您"_qs);
    EXPECT_EQ(box.icon, QMessageBox::Information);
    EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(urls.opened, QList<QUrl>({QUrl(u"https://tamsel.example/"_qs)}));
    EXPECT_NE(Guide(), nullptr); // everything before the check was done

    // The window is shown and closes at the first turn of the event loop.
    form.show();
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    safety.start(10000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(FormCreateTest, WorkingTlsLetsTheProgramRun) {
    FormCreate(form, env);
    form.show();
    // Without a pending quit the loop runs until something ends it.
    QTimer::singleShot(200, &form, [] { QCoreApplication::exit(3); });
    EXPECT_EQ(QCoreApplication::exec(), 3);
    EXPECT_TRUE(form.isVisible());
}

} // namespace
} // namespace mirelo

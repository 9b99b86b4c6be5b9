#include "cli/CliInProcess.h"
#include "cli/CliScene.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>

// What mirelo-cli says when something is wrong, in the words of the one who runs it: sizes in units with
// the bytes beside them, no names of the service's JSON, --help offered only where it helps, and nothing
// made on disk by a run that a usage error ends.
namespace mirelo::test {
namespace {

struct ErrorTextRow {
    const char* name;
    // Prepares the scene; gives the arguments after the scene's own.
    std::function<QStringList(CliScene&)> arrange;
    int exitCode;
    QString says;         // a part of stderr, SCRATCH standing for the scene's scratch folder
    QString never = {};   // what stderr must not hold
    bool tryHelp = false; // stderr ends by pointing to --help
    QString notMade = {}; // a path below the scratch folder that the run must not make
    bool linksRun = true; // whether the run got as far as asking the service
};

const ErrorTextRow ErrorTextRows[] = {
    {.name = "a size and its limit in binary units",
     .arrange =
         [](CliScene& s) {
             return QStringList{u"--max-size=1K"_qs, s.service.AddItem({FirstId, MakeVideo(64 * 1024, 4)})};
         },
     .exitCode = 1,
     .says =
         u"the file host announces 64.0 KiB (65,536 bytes), more than the limit of 1.00 KiB (1,024 bytes)"_qs,
     .never = u"65536"_qs},
    {.name = "a removed item in words",
     .arrange =
         [](CliScene& s) {
             s.service.SetItemInfoMode(SimulatedService::ItemInfoMode::Removed);
             return QStringList{s.service.AddItem({FirstId, MakeVideo(1024, 2)})};
         },
     .exitCode = 1,
     .says = u"the item was removed or made private"_qs,
     .never = u"_list"_qs},
    {.name = "an unknown option points to help",
     .arrange =
         [](CliScene& s) {
             return QStringList{u"--bogus"_qs, s.service.AddItem({FirstId, MakeVideo(1024, 2)})};
         },
     .exitCode = 2,
     .says = u"mirelo-cli: unknown option --bogus\n"_qs,
     .tryHelp = true,
     .linksRun = false},
    {.name = "a folder that cannot be made gives the reason alone",
     .arrange =
         [](CliScene& s) {
             WriteBytes(s.temp.path() + u"/plain"_qs, "not a folder");
             return QStringList{u"-o"_qs, s.temp.path() + u"/plain/videos"_qs,
                                s.service.AddItem({FirstId, MakeVideo(1024, 2)})};
         },
     .exitCode = 2,
     .says =
         u"mirelo-cli: --output: cannot make the folder SCRATCH/plain/videos (SCRATCH/plain: Not a directory)\n"_qs,
     .linksRun = false},
    {.name = "a CA file without a certificate fails up front",
     .arrange =
         [](CliScene& s) {
             WriteBytes(s.temp.path() + u"/ca.pem"_qs, "# no certificate here\n");
             return QStringList{u"--ca-file"_qs, s.temp.path() + u"/ca.pem"_qs, u"-o"_qs,
                                s.temp.path() + u"/new"_qs, s.service.AddItem({FirstId, MakeVideo(1024, 2)})};
         },
     .exitCode = 2,
     .says = u"mirelo-cli: --ca-file: SCRATCH/ca.pem holds no PEM certificate\n"_qs,
     .notMade = u"new"_qs,
     .linksRun = false},
    {.name = "an archive that is a folder makes no output folder",
     .arrange =
         [](CliScene& s) {
             QDir().mkpath(s.temp.path() + u"/dir"_qs);
             return QStringList{u"--archive"_qs, s.temp.path() + u"/dir"_qs, u"-o"_qs,
                                s.temp.path() + u"/dir/out"_qs,
                                s.service.AddItem({FirstId, MakeVideo(1024, 2)})};
         },
     .exitCode = 2,
     .says = u"mirelo-cli: --archive: "_qs,
     .notMade = u"dir/out"_qs,
     .linksRun = false},
    {.name = "a cookies file that is missing makes no output folder",
     .arrange =
         [](CliScene& s) {
             return QStringList{u"-o"_qs, s.temp.path() + u"/new/videos"_qs, u"--cookies"_qs,
                                s.temp.path() + u"/none.txt"_qs,
                                s.service.AddItem({FirstId, MakeVideo(1024, 2)})};
         },
     .exitCode = 2,
     .says = u"mirelo-cli: --cookies: cannot read SCRATCH/none.txt"_qs,
     .notMade = u"new"_qs,
     .linksRun = false},
    {.name = "an archive in a folder the output brings along",
     .arrange =
         [](CliScene& s) {
             return QStringList{u"--archive"_qs, s.temp.path() + u"/new/ids.txt"_qs, u"-o"_qs,
                                s.temp.path() + u"/new/videos"_qs,
                                s.service.AddItem({FirstId, MakeVideo(1024, 2)})};
         },
     .exitCode = 0,
     .says = u"1 saved, 0 kept, 0 archived, 0 failed\n"_qs},
};

class CliErrorTextTest : public testing::TestWithParam<ErrorTextRow> {};

TEST_P(CliErrorTextTest, SaysWhatIsWrongInWords) {
    const ErrorTextRow& row = GetParam();
    CliScene scene;
    const QStringList arguments = row.arrange(scene);
    const InProcessRun run = RunInProcess(scene.Args(arguments));
    const QString scratch = QDir::toNativeSeparators(scene.temp.path());
    EXPECT_EQ(run.status, row.exitCode) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QString(row.says).replace(u"SCRATCH"_qs, scratch))) << run.err.toStdString();
    if (!row.never.isEmpty()) {
        EXPECT_FALSE(run.err.contains(row.never)) << run.err.toStdString();
    }
    EXPECT_EQ(run.err.contains(u"--help"_qs), row.tryHelp) << run.err.toStdString();
    if (!row.notMade.isEmpty()) {
        EXPECT_FALSE(QFileInfo::exists(scene.temp.path() + u'/' + row.notMade)) << row.notMade.toStdString();
    }
    EXPECT_EQ(scene.service.ShareHost().Requests().empty(), !row.linksRun);
}

INSTANTIATE_TEST_SUITE_P(Rows, CliErrorTextTest, testing::ValuesIn(ErrorTextRows), RowName{});

// Two addresses in one share text: one warning, and only the first is fetched.
TEST(CliShareText, TheFirstOfTwoAddressesIsFetched) {
    CliScene scene;
    const QString first = scene.service.AddItem({FirstId, MakeVideo(1024, 2)});
    const QString second = scene.service.AddItem({LastId, MakeVideo(1024, 3)});
    const InProcessRun run = RunInProcess(scene.Args({u"-q"_qs, first + u"\n"_qs + second}));
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, scene.FileOf(FirstId) + u'\n');
    EXPECT_EQ(run.err, u"[1/1] warning: the text holds 2 addresses; only the first, "_qs + first +
                           u", is used\n1 saved, 0 kept, 0 archived, 0 failed\n"_qs);
    EXPECT_EQ(scene.Files(), QStringList{QString::fromLatin1(FirstId) + u".mp4"_qs});
}

} // namespace
} // namespace mirelo::test

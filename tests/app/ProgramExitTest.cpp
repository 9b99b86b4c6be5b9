#include "app/ProgramExit.h"

#include "job/JobSupervisor.h"
#include "job/TCaiThread.h"
#include "ui/TMainForm.h"

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace mirelo {
namespace {

// Says so on stderr if static destructors run.
struct StaticCanary {
    ~StaticCanary() { std::fputs("static destructors ran\n", stderr); }
};

// The end of main() with a job that does not heed its cancel: its fetcher reads the trusted roots from a
// FIFO nobody writes to, so its thread sits in open() as on a file system that hangs. The window closes
// as a user closes it, waiting its bound, and the program ends.
[[noreturn]] void EndWhileAJobIsStuck() {
    static StaticCanary canary;
    QTemporaryDir temp;
    const QString roots = temp.filePath(u"roots.pem"_qs);
    if (::mkfifo(QFile::encodeName(roots).constData(), 0600) != 0) {
        std::fputs("no FIFO\n", stderr);
        std::_Exit(5);
    }
    TMainForm form;
    form.TempDir = temp.path() + u'/';
    JobSettings settings;
    settings.caFile = roots;
    form.Jobs->SetSettings(settings);
    form.show();
    form.LabeledEdit1->setText(u"https://127.0.0.1:9/iJ8kQzx/"_qs);
    form.Button1Click();
    form.close();
    if (form.Jobs->RunningJobs() == 0) {
        std::fputs("the job ended within the bound\n", stderr);
        std::_Exit(5);
    }
    ProgramExit(form, 3);
    std::fputs("ProgramExit returned\n", stderr);
    std::exit(4);
}

TEST(ProgramExitDeathTest, AJobOutlivingTheCloseEndsTheProcessWithoutStaticDestructors) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(EndWhileAJobIsStuck(), ::testing::ExitedWithCode(3),
                ::testing::Not(::testing::HasSubstr("static destructors ran")));
}

TEST(ProgramExit, NoJobLeftGivesTheStatusBack) {
    TMainForm form;
    // A job of another kind ends at once, after its reset.
    form.Jobs->StartJob(0, QString());
    EXPECT_EQ(ProgramExit(form, 7), 7);
    EXPECT_EQ(form.Jobs->RunningJobs(), 0);
}

} // namespace
} // namespace mirelo

/*
 * Checks that this build can make TLS connections and that the test for library files beside the
 * program finds them and names those that are absent. The file cases run on temporary folders
 * filled from a table with empty files or with folders, so they depend on names and kinds and not
 * on what the files contain.
 */
#include "net/TlsSupport.h"

#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace mirelo {
namespace {

TEST(TlsSupportTest, ThisBuildCanMakeTlsConnections) {
    // Filled beforehand to show that success clears the text instead of leaving it untouched.
    QString missing = u"stale"_qs;
    EXPECT_TRUE(TlsAvailable(&missing));
    EXPECT_TRUE(missing.isEmpty());
}

const QString SslFile = u"libssl-3-x64.dll"_qs;
const QString CryptoFile = u"libcrypto-3-x64.dll"_qs;

// One folder's contents and the answer expected for it; `missing` joins the absent names with a
// comma and a space.
struct TlsFilesRow {
    const char* name;
    QStringList present;
    QStringList folders; // names taken by folders instead of files
    bool ok;
    QString missing;
};

const TlsFilesRow TlsFilesRows[] = {
    {.name = "both", .present = {SslFile, CryptoFile}, .folders = {}, .ok = true, .missing = QString()},
    {.name = "only the first", .present = {SslFile}, .folders = {}, .ok = false, .missing = CryptoFile},
    {.name = "only the second", .present = {CryptoFile}, .folders = {}, .ok = false, .missing = SslFile},
    {.name = "neither",
     .present = {},
     .folders = {},
     .ok = false,
     .missing = SslFile + u", "_qs + CryptoFile},
    {.name = "a folder under the name is no file",
     .present = {SslFile},
     .folders = {CryptoFile},
     .ok = false,
     .missing = CryptoFile},
};

class TlsFilesBesideTheProgram : public testing::TestWithParam<TlsFilesRow> {};

TEST_P(TlsFilesBesideTheProgram, MustAllBeThere) {
    const TlsFilesRow& row = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const QString& name : row.present)
        test::WriteBytes(folder.filePath(name), {});
    for (const QString& name : row.folders) {
        ASSERT_TRUE(QDir(folder.path()).mkdir(name));
    }
    QString missing;
    // The names are asked for in this order, and the row "neither" expects them reported in the
    // same order.
    EXPECT_EQ(TlsFilesPresent(folder.path(), {SslFile, CryptoFile}, &missing), row.ok);
    EXPECT_EQ(missing, row.missing);
}

INSTANTIATE_TEST_SUITE_P(Rows, TlsFilesBesideTheProgram, testing::ValuesIn(TlsFilesRows),
                         mirelo::test::RowName{});

// A symbolic link to a file is accepted like the file itself. The call also shows that the list of
// absent names may be left out.
TEST(TlsSupportTest, LinkToAFileCounts) {
    QTemporaryDir folder;
    test::WriteBytes(folder.filePath(u"real.dll"_qs), {});
    ASSERT_TRUE(QFile::link(folder.filePath(u"real.dll"_qs), folder.filePath(u"libssl-3-x64.dll"_qs)));
    EXPECT_TRUE(TlsFilesPresent(folder.path(), {u"libssl-3-x64.dll"_qs}));
}

} // namespace
} // namespace mirelo

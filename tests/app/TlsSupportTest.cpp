#include "net/TlsSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace mirelo {
namespace {

TEST(TlsSupportTest, ThisBuildCanMakeTlsConnections) {
    QString missing = u"stale"_qs;
    EXPECT_TRUE(TlsAvailable(&missing));
    EXPECT_TRUE(missing.isEmpty());
}

TEST(TlsSupportTest, FilesBesideTheProgramMustAllBeThere) {
    const QStringList files = {u"libssl-3-x64.dll"_qs, u"libcrypto-3-x64.dll"_qs};
    const struct {
        const char* label;
        QStringList present;
        QStringList folders; // names taken by folders instead of files
        bool ok;
        QString missing;
    } rows[] = {
        {"both", files, {}, true, QString()},
        {"only the first", {files[0]}, {}, false, files[1]},
        {"only the second", {files[1]}, {}, false, files[0]},
        {"neither", {}, {}, false, files[0] + u", "_qs + files[1]},
        {"a folder under the name is no file", {files[0]}, {files[1]}, false, files[1]},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        for (const QString& name : row.present) {
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        for (const QString& name : row.folders) {
            ASSERT_TRUE(QDir(folder.path()).mkdir(name));
        }
        QString missing;
        EXPECT_EQ(TlsFilesPresent(folder.path(), files, &missing), row.ok);
        EXPECT_EQ(missing, row.missing);
    }
}

TEST(TlsSupportTest, LinkToAFileCounts) {
    QTemporaryDir folder;
    QFile real(folder.filePath(u"real.dll"_qs));
    ASSERT_TRUE(real.open(QIODevice::WriteOnly));
    real.close();
    ASSERT_TRUE(QFile::link(folder.filePath(u"real.dll"_qs), folder.filePath(u"libssl-3-x64.dll"_qs)));
    EXPECT_TRUE(TlsFilesPresent(folder.path(), {u"libssl-3-x64.dll"_qs}));
}

} // namespace
} // namespace mirelo

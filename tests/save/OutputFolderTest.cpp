#include "save/OutputFolder.h"

#include "save/PartRecord.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

// The folders a name's "/" leads into: made and entered through the folder above, never through a path.
namespace mirelo {
namespace {

struct SubfolderRow {
    const char* name;
    QString folder; // the name asked for, in the opened folder
    // What stands at it before: a folder, a link to a folder outside, a file; nothing when empty.
    std::function<void(const QString& at, const QString& outside)> arrange = {};
    QString error = {}; // part of the error; empty: entered
};

const SubfolderRow SubfolderRows[] = {
    {.name = "missing_folder_is_made", .folder = u"小雨"_qs},
    {.name = "folder_there_is_entered",
     .folder = u"a"_qs,
     .arrange = [](const QString& at, const QString&) { QDir().mkpath(at); }},
    {.name = "link_to_a_folder_is_not_followed",
     .folder = u"a"_qs,
     .arrange = [](const QString& at, const QString& outside) { QFile::link(outside, at); },
     .error = u"is a link, which is not followed"_qs},
    {.name = "dangling_link_is_not_followed",
     .folder = u"a"_qs,
     .arrange = [](const QString& at, const QString& outside) { QFile::link(outside + u"/gone"_qs, at); },
     .error = u"is a link"_qs},
    {.name = "file_is_no_folder",
     .folder = u"a"_qs,
     .arrange = [](const QString& at, const QString&) { test::WriteBytes(at, "a file"); },
     .error = u"cannot enter the folder"_qs},
    {.name = "parent_is_refused", .folder = u".."_qs, .error = u"no folder name"_qs},
    {.name = "separator_is_refused", .folder = u"a/b"_qs, .error = u"no folder name"_qs},
};

class Subfolders : public testing::TestWithParam<SubfolderRow> {};

TEST_P(Subfolders, AreEnteredThroughTheHandleOnly) {
    const SubfolderRow& row = GetParam();
    QTemporaryDir temp;
    const QString root = temp.path() + u"/out"_qs;
    const QString outside = temp.path() + u"/outside"_qs;
    ASSERT_TRUE(QDir().mkpath(root));
    ASSERT_TRUE(QDir().mkpath(outside));
    if (row.arrange)
        row.arrange(root + u'/' + row.folder, outside);
    const std::shared_ptr<OutputFolder> opened = OutputFolder::Open(root);
    ASSERT_TRUE(opened);

    QString error;
    const std::shared_ptr<const OutputFolder> entered = opened->Subfolder(row.folder, &error);

    if (!row.error.isEmpty()) {
        EXPECT_FALSE(entered);
        EXPECT_TRUE(error.contains(row.error)) << error.toStdString();
    } else {
        ASSERT_TRUE(entered) << error.toStdString();
        EXPECT_EQ(entered->Relative(), row.folder + u'/');
        EXPECT_EQ(entered->CurrentPath(), QFileInfo(root).canonicalFilePath() + u'/' + row.folder + u'/');
        // One more level goes below it.
        const std::shared_ptr<const OutputFolder> deeper = entered->Subfolder(u"b"_qs, &error);
        ASSERT_TRUE(deeper) << error.toStdString();
        EXPECT_EQ(deeper->Relative(), row.folder + u"/b/"_qs);
        EXPECT_TRUE(QFileInfo(root + u'/' + row.folder + u"/b"_qs).isDir());
    }
    // Nothing reached the folder a link leads to.
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
}

INSTANTIATE_TEST_SUITE_P(Rows, Subfolders, testing::ValuesIn(SubfolderRows), mirelo::test::RowName{});

// A folder a run enters loses the parts nobody went on with, as the output folder does when it is opened.
TEST(Subfolders, LoseTheirStalePartsWhenEntered) {
    QTemporaryDir temp;
    const QString root = temp.path() + u"/out"_qs;
    ASSERT_TRUE(QDir().mkpath(root + u"/a"_qs));
    const QString part = test::WriteBytes(root + u"/a/.1.mp4.part"_qs, "some bytes");
    const int fd = ::open(QFile::encodeName(part).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const QByteArray record = PartRecord{u"1"_qs, 100, "\"v\"", u"1.mp4"_qs}.Encode();
    if (::fsetxattr(fd, PartRecord::Attribute, record.constData(), record.size(), 0) != 0) {
        ::close(fd);
        GTEST_SKIP() << "this file system keeps no extended attributes";
    }
    const time_t old = ::time(nullptr) - 8 * 86400;
    const timespec times[2] = {{old, 0}, {old, 0}};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
    const std::shared_ptr<OutputFolder> opened = OutputFolder::Open(root);
    ASSERT_TRUE(opened);

    ASSERT_TRUE(opened->Subfolder(u"a"_qs));

    EXPECT_FALSE(QFileInfo::exists(part));
}

} // namespace
} // namespace mirelo

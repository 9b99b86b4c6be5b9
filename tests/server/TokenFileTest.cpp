#include "server/TokenFile.h"

#include "support/RowName.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mirelo;
using namespace mirelo::test;

namespace {

mode_t ModeOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
    return info.st_mode & 07777;
}

TEST(NewTokenFileTest, WritesARandomTokenOnlyItsOwnerMayRead) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"token"_qs);
    const mode_t umask = ::umask(0);
    const std::optional<QByteArray> token = NewTokenFile(path);
    ::umask(umask);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->size(), 64);
    EXPECT_EQ(QByteArray::fromHex(*token).toHex(), *token) << "lowercase hexadecimal";
    EXPECT_EQ(ReadBytes(path), *token + '\n');
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(ReadTokenFile(path), token);

    const std::optional<QByteArray> other = NewTokenFile(dir.filePath(u"other"_qs));
    ASSERT_TRUE(other);
    EXPECT_NE(*other, *token);
}

TEST(NewTokenFileTest, NeverReplacesAFileOrFollowsALink) {
    QTemporaryDir dir;
    const QString existing = WriteBytes(dir.filePath(u"existing"_qs), "kept\n");
    QString error;
    EXPECT_FALSE(NewTokenFile(existing, &error));
    EXPECT_TRUE(error.contains(u"exists"_qs)) << error.toStdString();
    EXPECT_EQ(ReadBytes(existing), "kept\n");

    const QString link = dir.filePath(u"link"_qs);
    const QString target = dir.filePath(u"target"_qs);
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_FALSE(NewTokenFile(link));
    EXPECT_FALSE(QFile::exists(target)) << "the link's target was not made";
}

struct ReadRow {
    const char* name;
    QByteArray bytes;
    mode_t mode;
    std::optional<QByteArray> token; // no value: refused
    const char* said = "";           // a part of the reason
};

const ReadRow ReadRows[] = {
    {.name = "the owner's alone", .bytes = "abc123\n", .mode = 0600, .token = "abc123"},
    {.name = "read only", .bytes = "abc123\n", .mode = 0400, .token = "abc123"},
    {.name = "no line end", .bytes = "abc123", .mode = 0600, .token = "abc123"},
    {.name = "a windows line end", .bytes = "abc123\r\n", .mode = 0600, .token = "abc123"},
    {.name = "the group may read",
     .bytes = "abc123\n",
     .mode = 0640,
     .token = std::nullopt,
     .said = "chmod 600"},
    {.name = "others may read",
     .bytes = "abc123\n",
     .mode = 0604,
     .token = std::nullopt,
     .said = "chmod 600"},
    {.name = "the group may write",
     .bytes = "abc123\n",
     .mode = 0620,
     .token = std::nullopt,
     .said = "chmod 600"},
    {.name = "others may write",
     .bytes = "abc123\n",
     .mode = 0602,
     .token = std::nullopt,
     .said = "chmod 600"},
    {.name = "empty", .bytes = "", .mode = 0600, .token = std::nullopt, .said = "no token"},
    {.name = "only a line end", .bytes = "\n", .mode = 0600, .token = std::nullopt, .said = "no token"},
    {.name = "over a kibibyte",
     .bytes = QByteArray(1025, 'a'),
     .mode = 0600,
     .token = std::nullopt,
     .said = "1024"},
    {.name = "a kibibyte", .bytes = QByteArray(1024, 'a'), .mode = 0600, .token = QByteArray(1024, 'a')},
    {.name = "two lines", .bytes = "abc\ndef\n", .mode = 0600, .token = std::nullopt, .said = "one line"},
    {.name = "a space inside", .bytes = "abc def\n", .mode = 0600, .token = std::nullopt, .said = "spaces"},
};

class ReadTokenFileTest : public testing::TestWithParam<ReadRow> {};

TEST_P(ReadTokenFileTest, ReadsOrRefuses) {
    const ReadRow& row = GetParam();
    QTemporaryDir dir;
    const QString path = WriteBytes(dir.filePath(u"token"_qs), row.bytes);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), row.mode), 0);
    QString error;
    EXPECT_EQ(ReadTokenFile(path, &error), row.token);
    EXPECT_TRUE(error.contains(QString::fromUtf8(row.said))) << error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, ReadTokenFileTest, testing::ValuesIn(ReadRows), RowName{});

TEST(ReadTokenFileTest, RefusesALinkToAGoodFile) {
    QTemporaryDir dir;
    const QString real = WriteBytes(dir.filePath(u"real"_qs), "abc123\n");
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0600), 0);
    const QString link = dir.filePath(u"link"_qs);
    ASSERT_EQ(::symlink(QFile::encodeName(real).constData(), QFile::encodeName(link).constData()), 0);
    QString error;
    EXPECT_FALSE(ReadTokenFile(link, &error));
    EXPECT_TRUE(error.contains(u"link"_qs)) << error.toStdString();
}

} // namespace

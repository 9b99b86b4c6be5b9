#include "save/SourceCache.h"

#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace mirelo {
namespace {

// 2026-12-15 12:00:00 UTC, the moment every row reads the file at.
const QDateTime Now = QDateTime::fromSecsSinceEpoch(1797336000, Qt::UTC);
const QByteArray NowText = QByteArray::number(Now.toSecsSinceEpoch());

QByteArray Line(qint64 secondsAgo, const char* key) {
    return QByteArray::number(Now.toSecsSinceEpoch() - secondsAgo) + ' ' + key + '\n';
}

struct ReadRow {
    const char* name;
    std::optional<QByteArray> file; // none: there is no file
    QStringList keys;               // the standings that count now
};

const QByteArray Header = "mirelo-sources 1\n";

// What a run takes from the file: the standings of the last 24 hours, and nothing at all from a file that
// is not what this program writes.
const ReadRow ReadRows[] = {
    {.name = "no file", .file = std::nullopt, .keys = {}},
    {.name = "two standings",
     .file = Header + Line(60, "item-info https://h.example/web/api/v2/aweme/iteminfo/") +
             Line(3600, "source 2 (h.example) https://h.example/{id}/detail"),
     .keys = {u"item-info https://h.example/web/api/v2/aweme/iteminfo/"_qs,
              u"source 2 (h.example) https://h.example/{id}/detail"_qs}},
    {.name = "one older than 24 hours",
     .file = Header + Line(24 * 3600, "item-info x") + Line(24 * 3600 - 1, "feed y"),
     .keys = {u"feed y"_qs}},
    {.name = "one from the future", .file = Header + Line(-120, "item-info x"), .keys = {}},
    {.name = "no line end at the end", .file = Header + Line(5, "feed y").chopped(1), .keys = {u"feed y"_qs}},
    {.name = "another header", .file = "mirelo-sources 2\n" + Line(5, "feed y"), .keys = {}},
    {.name = "no header", .file = Line(5, "feed y"), .keys = {}},
    {.name = "empty file", .file = QByteArray(), .keys = {}},
    {.name = "a line without its time, the others good",
     .file = Header + Line(5, "feed y") + "item-info x\n",
     .keys = {}},
    {.name = "a time that is no number", .file = Header + "17973e9 feed y\n", .keys = {}},
    {.name = "a line with a control character", .file = Header + Line(5, "feed\ty"), .keys = {}},
    {.name = "binary noise", .file = QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), .keys = {}},
    {.name = "larger than any this program writes",
     .file = Header + Line(5, "feed y") + QByteArray(70 * 1024, '#'),
     .keys = {}},
};

class SourceCacheRead : public testing::TestWithParam<ReadRow> {};

TEST_P(SourceCacheRead, TakesWhatStillCounts) {
    const ReadRow& row = GetParam();
    QTemporaryDir temp;
    const QString path = temp.path() + u"/mirelo/sources"_qs;
    if (row.file) {
        ASSERT_TRUE(QDir().mkpath(temp.path() + u"/mirelo"_qs));
        test::WriteBytes(path, *row.file);
    }
    QStringList keys;
    for (const SourceStanding::Mark& mark : ReadSourceCache(path, Now))
        keys.append(mark.key);
    keys.sort();
    QStringList expected = row.keys;
    expected.sort();
    EXPECT_EQ(keys, expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, SourceCacheRead, testing::ValuesIn(ReadRows), test::RowName{});

// A run writes what it learned over what another run left: its own standings with their time, the sources
// that answered taken out, the rest kept as they were, and what no longer counts dropped. The folder is
// made, for the user alone, and the file read back gives the same standings.
TEST(SourceCache, WriteKeepsOtherRunsStandings) {
    QTemporaryDir temp;
    const QString path = temp.path() + u"/cache/mirelo/sources"_qs;
    ASSERT_TRUE(QDir().mkpath(temp.path() + u"/cache/mirelo"_qs));
    test::WriteBytes(path,
                     Header + Line(600, "slidesinfo s") + Line(700, "feed f") + Line(25 * 3600, "old o"));
    SourceStanding::Learned learned;
    learned.back = {{u"item-info i"_qs, Now.addSecs(-5)}, {u"feed f"_qs, Now.addSecs(-1)}};
    learned.answered = {u"slidesinfo s"_qs};

    QString error;
    ASSERT_TRUE(WriteSourceCache(path, learned, Now, &error)) << error.toStdString();

    QHash<QString, QDateTime> read;
    for (const SourceStanding::Mark& mark : ReadSourceCache(path, Now))
        read.insert(mark.key, mark.since);
    const QHash<QString, QDateTime> expected{{u"item-info i"_qs, Now.addSecs(-5)},
                                             {u"feed f"_qs, Now.addSecs(-1)}};
    EXPECT_EQ(read, expected);
    EXPECT_TRUE(test::ReadBytes(path).startsWith(Header));
    EXPECT_FALSE(test::ReadBytes(path).contains("old o"));
    EXPECT_EQ(QDir(temp.path() + u"/cache/mirelo"_qs).entryList(QDir::Files | QDir::Hidden),
              QStringList{u"sources"_qs});
}

TEST(SourceCache, WriteMakesAPrivateFolder) {
    QTemporaryDir temp;
    const QString path = temp.path() + u"/cache/mirelo/sources"_qs;
    SourceStanding::Learned learned;
    learned.back = {{u"item-info i"_qs, Now}};

    ASSERT_TRUE(WriteSourceCache(path, learned, Now));

    EXPECT_EQ(QFileInfo(temp.path() + u"/cache/mirelo"_qs).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther),
              QFile::Permissions());
    EXPECT_EQ(test::ReadBytes(path), Header + NowText + " item-info i\n");
    // Emptied: the file goes, and with it the folder it was alone in.
    ASSERT_TRUE(RemoveSourceCache(path));
    EXPECT_FALSE(QFileInfo::exists(temp.path() + u"/cache/mirelo"_qs));
    EXPECT_TRUE(RemoveSourceCache(path)); // nothing there is no failure
}

// A run that learned nothing new leaves the file as it was, untouched.
TEST(SourceCache, NothingNewWritesNothing) {
    QTemporaryDir temp;
    const QString path = temp.path() + u"/mirelo/sources"_qs;
    SourceStanding::Learned answered;
    answered.answered = {u"item-info i"_qs};

    ASSERT_TRUE(WriteSourceCache(path, answered, Now));
    EXPECT_FALSE(QFileInfo::exists(path));
}

struct PathRow {
    const char* name;
    QHash<QString, QString> variables;
    QString path;
};

const PathRow PathRows[] = {
    {.name = "XDG_CACHE_HOME",
     .variables = {{u"XDG_CACHE_HOME"_qs, u"/c/x"_qs}, {u"HOME"_qs, u"/home/u"_qs}},
     .path = u"/c/x/mirelo/sources"_qs},
    {.name = "HOME without XDG_CACHE_HOME",
     .variables = {{u"HOME"_qs, u"/home/u"_qs}},
     .path = u"/home/u/.cache/mirelo/sources"_qs},
    {.name = "a relative XDG_CACHE_HOME passed over",
     .variables = {{u"XDG_CACHE_HOME"_qs, u"cache"_qs}, {u"HOME"_qs, u"/home/u"_qs}},
     .path = u"/home/u/.cache/mirelo/sources"_qs},
    {.name = "neither", .variables = {}, .path = {}},
};

class SourceCachePathRows : public testing::TestWithParam<PathRow> {};

TEST_P(SourceCachePathRows, FollowsTheXdgRules) {
    const PathRow& row = GetParam();
    EXPECT_EQ(SourceCachePath([&row](const QString& name) { return row.variables.value(name); }), row.path);
}

INSTANTIATE_TEST_SUITE_P(Rows, SourceCachePathRows, testing::ValuesIn(PathRows), test::RowName{});

} // namespace
} // namespace mirelo

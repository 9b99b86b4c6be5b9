#include "cli/BatchFile.h"
#include "save/DownloadArchive.h"
#include "cli/NameTemplate.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/TestFiles.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace mirelo {
namespace {

// 2020-06-26 12:00 UTC: the same calendar day from UTC-11 to UTC+11.
constexpr qint64 NoonOfTheDay = 1593172800;

struct NameRow {
    const char* name;
    QString pattern;
    ItemFields fields;
    QString expected;
};

class FileNames : public testing::TestWithParam<NameRow> {};

TEST_P(FileNames, AreOnePlainVisibleName) {
    const NameRow& row = GetParam();
    QString error;
    const std::optional<NameTemplate> parsed = NameTemplate::Parse(row.pattern, &error);
    ASSERT_TRUE(parsed) << error.toStdString();
    const QString name = parsed->Apply(row.fields);
    EXPECT_EQ(name, row.expected);
    EXPECT_LE(name.toUtf8().size(), NameTemplate::MaxBytes);
    EXPECT_FALSE(name.contains(u'/'));
    EXPECT_FALSE(name.startsWith(u'.'));
}

const ItemFields SampleItem{.id = u"6843223155354668813"_qs,
                            .desc = u"夏日 #海边 日落"_qs,
                            .author = u"小林"_qs,
                            .created = NoonOfTheDay};

ItemFields WithDesc(const QString& desc) {
    ItemFields fields = SampleItem;
    fields.desc = desc;
    return fields;
}

const NameRow NameRows[] = {
    {.name = "id_by_default",
     .pattern = u"{id}"_qs,
     .fields = SampleItem,
     .expected = u"6843223155354668813"_qs},
    {.name = "every_field",
     .pattern = u"{date} {author} - {desc} [{id}]"_qs,
     .fields = SampleItem,
     .expected = u"2020-06-26 小林 - 夏日 #海边 日落 [6843223155354668813]"_qs},
    {.name = "slashes",
     .pattern = u"{desc}"_qs,
     .fields = WithDesc(u"a/b\\c/../d"_qs),
     .expected = u"a b c .. d"_qs},
    {.name = "slash_in_the_pattern",
     .pattern = u"{author}/{id}"_qs,
     .fields = SampleItem,
     .expected = u"小林 6843223155354668813"_qs},
    {.name = "newlines_and_tabs",
     .pattern = u"{desc}"_qs,
     .fields = WithDesc(u"line one\r\n\tline\u2028two"_qs),
     .expected = u"line one line two"_qs},
    {.name = "escape_codes",
     .pattern = u"{desc}"_qs,
     .fields = WithDesc(u"red\u001b[31m\u0085x"_qs),
     .expected = u"red [31m x"_qs},
    {.name = "leading_dots",
     .pattern = u"{desc}"_qs,
     .fields = WithDesc(u" ..hidden. name"_qs),
     .expected = u"hidden. name"_qs},
    {.name = "white_space_collapsed",
     .pattern = u"{desc}"_qs,
     .fields = WithDesc(u"  a   b \u3000 c  "_qs),
     .expected = u"a b c"_qs},
    {.name = "empty_description_falls_back",
     .pattern = u"{desc}"_qs,
     .fields = WithDesc(QString()),
     .expected = SampleItem.id},
    {.name = "only_dots_fall_back",
     .pattern = u"{desc}"_qs,
     .fields = WithDesc(u"..."_qs),
     .expected = SampleItem.id},
    {.name = "unknown_date_is_empty",
     .pattern = u"{date}{id}"_qs,
     .fields = ItemFields{.id = u"7"_qs, .desc = {}, .author = {}, .created = 0},
     .expected = u"7"_qs},
    // 169 bytes leave room for " [ID]" with the longest id, "_NN", the part file's "." and ".part" and
    // ".info.json" within 255.
    {.name = "cut_on_a_character",
     .pattern = u"{desc}"_qs,
     .fields = WithDesc(QString(61, QChar(0x6D77))),
     .expected = QString(56, QChar(0x6D77))},
    {.name = "cut_between_surrogate_pairs",
     .pattern = u"x{desc}"_qs,
     .fields = WithDesc(QString::fromUcs4(std::u32string(50, U'\U0001F30A').c_str())),
     .expected = u"x"_qs + QString::fromUcs4(std::u32string(42, U'\U0001F30A').c_str())},
    {.name = "cut_inside_a_two_byte_character",
     .pattern = u"{desc}"_qs,
     .fields = WithDesc(QString(100, QChar(0xE9))),
     .expected = QString(84, QChar(0xE9))},
    {.name = "bidi_controls_removed",
     .pattern = u"{desc}"_qs,
     .fields = WithDesc(
         u"a\u061Cb\u200Ec\u200Fd\u202Ae\u202Bf\u202Cg\u202Dh\u202Ei\u2066j\u2067k\u2068l\u2069m"_qs),
     .expected = u"abcdefghijklm"_qs},
    {.name = "reversed_extension",
     .pattern = u"{desc}.mp4"_qs,
     .fields = WithDesc(u"invoice\u202Egpj"_qs),
     .expected = u"invoicegpj.mp4"_qs},
    {.name = "invisible_spaces_removed",
     .pattern = u"{desc}"_qs,
     .fields = WithDesc(u"\uFEFFzero\u200Bwidth\u2060joined"_qs),
     .expected = u"zerowidthjoined"_qs},
    {.name = "invisible_before_a_dot_hides_nothing",
     .pattern = u"{desc}"_qs,
     .fields = WithDesc(u"\u200B\u2066.hidden"_qs),
     .expected = u"hidden"_qs},
    {.name = "zero_width_joiner_kept",
     .pattern = u"{desc}"_qs,
     .fields = WithDesc(u"\U0001F469\u200D\U0001F4BB dev"_qs),
     .expected = u"\U0001F469\u200D\U0001F4BB dev"_qs},
    {.name = "nothing_but_hidden_characters_falls_back",
     .pattern = u"{desc}"_qs,
     .fields = WithDesc(u"\u202E\u200B\uFEFF"_qs),
     .expected = SampleItem.id},
};

INSTANTIATE_TEST_SUITE_P(Rows, FileNames, testing::ValuesIn(NameRows), mirelo::test::RowName{});

TEST(FileNames, UnknownFieldsAreRefusedAndBracesAloneAreText) {
    QString error;
    EXPECT_FALSE(NameTemplate::Parse(u"{id}-{title}"_qs, &error));
    EXPECT_TRUE(error.contains(u"{title}"_qs)) << error.toStdString();
    const std::optional<NameTemplate> braces = NameTemplate::Parse(u"{id} {"_qs, &error);
    ASSERT_TRUE(braces);
    EXPECT_EQ(braces->Apply(SampleItem), SampleItem.id + u" {"_qs);
}

// Every name made from the longest name a template gives is one the file system takes: the name itself,
// with the longest id, a piece number, the part file's framing and the longest ending.
TEST(FileNames, EveryNameMadeFromTheLongestFitsTheFileSystem) {
    // Characters of every UTF-8 width, so that the cut may fall inside any of them.
    const QString desc = QString(200, u'a').replace(u"aaaa"_qs, u"a\u00E9\u6D77\U0001F30A"_qs);
    const std::optional<NameTemplate> parsed = NameTemplate::Parse(u"{desc}"_qs);
    ASSERT_TRUE(parsed);
    QTemporaryDir temp;
    for (int shift = 0; shift < 4; ++shift) {
        const QString name = parsed->Apply(WithDesc(desc.mid(shift)));
        SCOPED_TRACE(shift);
        // The cut stops on a character, at most a character short of the bound.
        EXPECT_GT(name.toUtf8().size(), NameTemplate::MaxBytes - 4);
        EXPECT_EQ(QString::fromUtf8(name.toUtf8()), name);
        EXPECT_TRUE(desc.mid(shift).startsWith(name));
        const QString tagged = WithIdTag(name, QString(ItemIdMaxLength, u'9'));
        for (const QString& made :
             {name + u".mp4"_qs, tagged + u".mp4"_qs, u"."_qs + tagged + u".mp4.part"_qs,
              tagged + u"_99.info.json"_qs, u"."_qs + tagged + u"_99.info.json.part"_qs}) {
            QFile file(temp.filePath(made));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly))
                << made.toUtf8().size() << " bytes: " << file.errorString().toStdString();
        }
    }
}

TEST(BatchFile, SkipsBlanksAndCommentsAndKeepsOrder) {
    const QByteArray text = "\xEF\xBB\xBF"
                            "https://v.douyin.com/a/\r\n"
                            "\n"
                            "   # a comment\n"
                            "#another\n"
                            "  7.94 复制打开抖音，看看 https://v.douyin.com/b/ 复制此链接  \r\n"
                            "\t\n"
                            "https://v.douyin.com/c/";
    QTemporaryDir temp;
    const QString path = test::WriteBytes(temp.path() + u"/links.txt"_qs, text);
    const QStringList expected{u"https://v.douyin.com/a/"_qs,
                               u"7.94 复制打开抖音，看看 https://v.douyin.com/b/ 复制此链接"_qs,
                               u"https://v.douyin.com/c/"_qs};

    QBuffer noInput;
    noInput.open(QIODevice::ReadOnly);
    QStringList entries{u"from the arguments"_qs};
    QString error;
    ASSERT_TRUE(ReadBatchFile(path, noInput, &entries, &error)) << error.toStdString();
    EXPECT_EQ(entries, QStringList{u"from the arguments"_qs} + expected);

    QBuffer input;
    input.setData(text);
    input.open(QIODevice::ReadOnly);
    QStringList fromInput;
    ASSERT_TRUE(ReadBatchFile(u"-"_qs, input, &fromInput, &error)) << error.toStdString();
    EXPECT_EQ(fromInput, expected);

    QStringList none;
    EXPECT_FALSE(ReadBatchFile(temp.path() + u"/missing.txt"_qs, noInput, &none, &error));
    EXPECT_TRUE(error.contains(u"missing.txt"_qs));
    EXPECT_TRUE(none.isEmpty());
}

TEST(DownloadArchive, RemembersIdsAcrossRuns) {
    QTemporaryDir temp;
    const QString path = temp.path() + u"/archive.txt"_qs;
    QString error;
    {
        DownloadArchive archive;
        ASSERT_TRUE(archive.Load(path, &error)) << error.toStdString(); // no file yet: empty
        EXPECT_FALSE(archive.Contains(u"1"_qs));
        ASSERT_TRUE(archive.Append(u"1"_qs, &error)) << error.toStdString();
        ASSERT_TRUE(archive.Append(u"22"_qs, &error));
        ASSERT_TRUE(archive.Append(u"1"_qs, &error)); // once is enough
        EXPECT_TRUE(archive.Contains(u"22"_qs));
    }
    EXPECT_EQ(test::ReadBytes(path), "1\n22\n");
    DownloadArchive again;
    ASSERT_TRUE(again.Load(path, &error));
    EXPECT_TRUE(again.Contains(u"1"_qs));
    EXPECT_TRUE(again.Contains(u"22"_qs));
    EXPECT_FALSE(again.Contains(u"2"_qs));

    DownloadArchive unreadable;
    EXPECT_FALSE(unreadable.Load(temp.path(), &error)); // a folder
    DownloadArchive unwritable;
    ASSERT_TRUE(unwritable.Load(temp.path() + u"/no/such/folder/archive"_qs, &error));
    EXPECT_FALSE(unwritable.Append(u"1"_qs, &error));
    EXPECT_TRUE(error.contains(u"cannot write the archive"_qs)) << error.toStdString();
}

// A disk that takes `first` bytes of the next write and then fails as a full one would.
DownloadArchive::WriteFunction FullAfter(qint64 first) {
    return [left = first](int fd, const char* data, qint64 size) mutable -> qint64 {
        if (left == 0) {
            errno = ENOSPC;
            return -1;
        }
        const qint64 written = ::write(fd, data, static_cast<size_t>(std::min(size, left)));
        left -= written;
        return written;
    };
}

// A disk that takes one byte per write: a line comes in many short writes.
qint64 OneByteAtATime(int fd, const char* data, qint64) {
    return ::write(fd, data, 1);
}

struct AppendRow {
    const char* name;
    std::optional<QByteArray> before; // none: no archive yet
    DownloadArchive::WriteFunction write;
    bool appended;
    QByteArray after;
};

const AppendRow AppendRows[] = {
    {.name = "new archive", .before = std::nullopt, .write = {}, .appended = true, .after = "7002\n"},
    {.name = "empty archive", .before = "", .write = {}, .appended = true, .after = "7002\n"},
    {.name = "after a whole line",
     .before = "7001\n",
     .write = {},
     .appended = true,
     .after = "7001\n7002\n"},
    {.name = "last line without its line end",
     .before = "7001",
     .write = {},
     .appended = true,
     .after = "7001\n7002\n"},
    {.name = "short writes",
     .before = "7001",
     .write = OneByteAtATime,
     .appended = true,
     .after = "7001\n7002\n"},
    {.name = "disk full inside the id",
     .before = "7001\n",
     .write = FullAfter(2),
     .appended = false,
     .after = "7001\n"},
    {.name = "disk full after the missing line end",
     .before = "7001",
     .write = FullAfter(1),
     .appended = false,
     .after = "7001"},
};

class ArchiveAppend : public testing::TestWithParam<AppendRow> {};

TEST_P(ArchiveAppend, EndsInWholeLines) {
    const AppendRow& row = GetParam();
    QTemporaryDir temp;
    const QString path = temp.path() + u"/archive.txt"_qs;
    if (row.before)
        test::WriteBytes(path, *row.before);
    QString error;
    DownloadArchive archive(row.write);
    ASSERT_TRUE(archive.Load(path, &error)) << error.toStdString();

    EXPECT_EQ(archive.Append(u"7002"_qs, &error), row.appended) << error.toStdString();
    EXPECT_EQ(test::ReadBytes(path), row.after);
    EXPECT_EQ(archive.Contains(u"7002"_qs), row.appended);
    if (!row.appended) {
        EXPECT_TRUE(error.contains(u"No space left"_qs)) << error.toStdString();
    }
    DownloadArchive again;
    ASSERT_TRUE(again.Load(path, &error));
    EXPECT_EQ(again.Contains(u"7002"_qs), row.appended);
    EXPECT_EQ(again.Contains(u"7001"_qs), row.before.value_or("").contains("7001"));
}

INSTANTIATE_TEST_SUITE_P(Rows, ArchiveAppend, testing::ValuesIn(AppendRows), mirelo::test::RowName{});

// Another run appending to the same archive holds its lock: this one waits its turn rather than write
// into the middle of that run's line.
TEST(DownloadArchive, WaitsForTheLockOfAnotherRun) {
    QTemporaryDir temp;
    const QString path = test::WriteBytes(temp.path() + u"/archive.txt"_qs, "7001\n");
    const int other = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    DownloadArchive archive;
    QString error;
    ASSERT_TRUE(archive.Load(path, &error));
    std::atomic<bool> appended = false;
    std::thread appending([&] { appended = archive.Append(u"7002"_qs, &error); });

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(test::ReadBytes(path), "7001\n") << "written while another run held the lock";
    // The other run's line, cut short, then whole.
    ASSERT_EQ(::write(other, "70", 2), 2);
    ASSERT_EQ(::write(other, "03\n", 3), 3);
    ::flock(other, LOCK_UN);
    appending.join();
    ::close(other);
    EXPECT_TRUE(appended) << error.toStdString();
    EXPECT_EQ(test::ReadBytes(path), "7001\n7003\n7002\n");
}

} // namespace
} // namespace mirelo

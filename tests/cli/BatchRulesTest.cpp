#include "cli/BatchFile.h"
#include "cli/DownloadArchive.h"
#include "cli/NameTemplate.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/TestFiles.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
    {.name = "cut_on_a_character",
     .pattern = u"{desc}"_qs,
     .fields = WithDesc(QString(61, QChar(0x6D77))),
     .expected = QString(60, QChar(0x6D77))},
    {.name = "cut_between_surrogate_pairs",
     .pattern = u"x{desc}"_qs,
     .fields = WithDesc(QString::fromUcs4(std::u32string(50, U'\U0001F30A').c_str())),
     .expected = u"x"_qs + QString::fromUcs4(std::u32string(44, U'\U0001F30A').c_str())},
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

} // namespace
} // namespace mirelo

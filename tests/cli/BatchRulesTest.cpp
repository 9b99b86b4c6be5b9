/*
 * Checks two sets of rules: how a name template and an item's fields become a file name, and how a
 * text of links becomes a list of inputs. Names go through two steps: NameTemplate::Parse judges
 * the pattern and may refuse it with an error, then Apply fills in the fields and cleans what they
 * hold. The row tables feed the parameterised tests, one table for accepted patterns and one for
 * refused ones, and plain tests cover dropped extensions, braces and length. The last test reads
 * the same bytes once from a file and once from an open device, and expects the same entries.
 */
#include "cli/BatchFile.h"
#include "job/NameTemplate.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/TestFiles.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace mirelo {
namespace {

// 2020-06-26 12:00 UTC: the same calendar day from UTC-11 to UTC+11.
constexpr qint64 NoonOfTheDay = 1593172800;

struct NameRow {
    const char* name;
    QString pattern;
    ItemFields fields;
    QString expected;
    // Defaults to empty, so that rows without {n} in their pattern can leave it out.
    QString place = {}; // what {n} stands for
};

class FileNames : public testing::TestWithParam<NameRow> {};

// Each row is held to its exact name and then to rules that must hold for any name, so a new row
// is checked against them even if its expected text was written wrongly.
TEST_P(FileNames, AreOnePlainVisibleName) {
    const NameRow& row = GetParam();
    QString error;
    const std::optional<NameTemplate> parsed = NameTemplate::Parse(row.pattern, &error);
    ASSERT_TRUE(parsed) << error.toStdString();
    const QString name = parsed->Apply(row.fields, row.place);
    EXPECT_EQ(name, row.expected);
    // Only the template's own "/" makes folders, never a field's; each part is one plain, visible name.
    EXPECT_EQ(name.count(u'/'), row.pattern.count(u'/'));
    for (const QString& part : name.split(u'/')) {
        EXPECT_FALSE(part.isEmpty());
        // The bound counts UTF-8 bytes, not QChars: 56 characters of three bytes each already take
        // 168.
        EXPECT_LE(part.toUtf8().size(), NameTemplate::MaxBytes);
        EXPECT_FALSE(part.startsWith(u'.'));
    }
}

// Must stay above NameRows, whose initialisers copy it: objects in one source file are initialised
// in the order they are defined. The id doubles as the expected name in the fallback rows.
const ItemFields SampleItem{.id = u"6843223155354668813"_qs,
                            .desc = u"夏日 #海边 日落"_qs,
                            .author = u"小林"_qs,
                            .created = NoonOfTheDay};

// Changes the description alone, so the id stays known for rows where nothing visible is left of
// the description.
ItemFields WithDesc(const QString& desc) {
    ItemFields fields = SampleItem;
    fields.desc = desc;
    return fields;
}

// Sets post as well as the author's id, since the row that uses it expects {kind} to give
// "images".
ItemFields PostBy(const QString& authorId) {
    ItemFields fields = SampleItem;
    fields.authorId = authorId;
    fields.post = true;
    return fields;
}

// A field that leaves nothing becomes "_" as a folder but falls back to the id as the file name:
// "../.." gives "_/ID" under {desc}/{id}, while "..." gives the id under {desc}. Separators,
// control characters and white space turn into one space, whereas invisible format characters
// vanish without one, except the two zero-width joiners that emoji and some scripts need. The cuts
// follow from 169 bytes: 56 x 3 = 168, since a 57th character would make 171; 1 + 42 x 4 = 169,
// exactly full; 84 x 2 = 168.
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
    {.name = "slash_in_the_pattern_makes_a_folder",
     .pattern = u"{author}/{id}"_qs,
     .fields = SampleItem,
     .expected = u"小林/6843223155354668813"_qs},
    {.name = "a_field_of_dots_makes_no_folder_above",
     .pattern = u"{desc}/{id}"_qs,
     .fields = WithDesc(u"../.."_qs),
     .expected = u"_/6843223155354668813"_qs},
    {.name = "a_field_slash_makes_no_folder",
     .pattern = u"{desc}/{id}"_qs,
     .fields = WithDesc(u"a/../b"_qs),
     .expected = u"a .. b/6843223155354668813"_qs},
    {.name = "an_empty_folder_part",
     .pattern = u"{desc}/{author}/{id}"_qs,
     .fields = WithDesc(u"\u200B"_qs),
     .expected = u"_/小林/6843223155354668813"_qs},
    {.name = "new_fields",
     .pattern = u"{kind}/{n}-{author_id}"_qs,
     .fields = PostBy(u"84937265012"_qs),
     .expected = u"images/07-84937265012"_qs,
     .place = u"07"_qs},
    {.name = "media_extension_dropped",
     .pattern = u"{author}_{id}.MP4"_qs,
     .fields = SampleItem,
     .expected = u"小林_6843223155354668813"_qs},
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
     .pattern = u"{desc}.txt"_qs,
     .fields = WithDesc(u"invoice\u202Egpj"_qs),
     .expected = u"invoicegpj.txt"_qs},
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
    {.name = "every_other_format_character_removed",
     .pattern = u"{desc}"_qs,
     .fields = WithDesc(u"a\u00ADb\u2061c\u206Ad\uFFF9e\u0600f\u2064g\u206Fh\uFFFBi"_qs),
     .expected = u"abcdefghi"_qs},
    {.name = "tag_characters_removed_whole",
     .pattern = u"{desc}"_qs,
     .fields = WithDesc(u"flag\U000E0001\U000E0067\U000E007Fend\U000E0000"_qs),
     .expected = u"flagend"_qs},
    {.name = "mongolian_vowel_separator_removed_not_a_space",
     .pattern = u"{desc}"_qs,
     .fields = WithDesc(u"a\u180Eb"_qs),
     .expected = u"ab"_qs},
    {.name = "zero_width_non_joiner_kept",
     .pattern = u"{desc}"_qs,
     .fields = WithDesc(u"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"_qs),
     .expected = u"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"_qs},
    {.name = "nothing_but_hidden_characters_falls_back",
     .pattern = u"{desc}"_qs,
     .fields = WithDesc(u"\u202E\u200B\uFEFF"_qs),
     .expected = SampleItem.id},
};

// The last argument names each case. gtest wants these names unique within the suite and made of
// ASCII letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, FileNames, testing::ValuesIn(NameRows), mirelo::test::RowName{});

struct RefusedNameRow {
    const char* name;
    QString pattern;
    QString says; // in the error
};

// Dots and empty parts written in the pattern are refused, while the same text coming from a field
// is cleaned and accepted. In the last row the media extension is dropped first, which leaves
// nothing after the slash.
const RefusedNameRow RefusedNameRows[] = {
    {.name = "parent_folder", .pattern = u"../{id}"_qs, .says = u"\"..\""_qs},
    {.name = "parent_folder_inside", .pattern = u"{author}/../../{id}"_qs, .says = u"\"..\""_qs},
    {.name = "this_folder", .pattern = u"./{id}"_qs, .says = u"\".\""_qs},
    {.name = "absolute_path", .pattern = u"/tmp/{id}"_qs, .says = u"starts with /"_qs},
    {.name = "empty_part", .pattern = u"{author}//{id}"_qs, .says = u"empty"_qs},
    {.name = "empty_file_name", .pattern = u"{author}/"_qs, .says = u"empty"_qs},
    {.name = "empty_file_name_after_the_extension", .pattern = u"{author}/.mp4"_qs, .says = u"empty"_qs},
};

class RefusedNames : public testing::TestWithParam<RefusedNameRow> {};

TEST_P(RefusedNames, SayWhy) {
    const RefusedNameRow& row = GetParam();
    QString error;
    // The refusal comes from Parse, before any item is known, so a bad pattern cannot fail halfway
    // through a run.
    EXPECT_FALSE(NameTemplate::Parse(row.pattern, &error));
    EXPECT_TRUE(error.contains(row.says)) << error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, RefusedNames, testing::ValuesIn(RefusedNameRows), mirelo::test::RowName{});

// The parameterised cases run as Rows/FileNames, so this plain test can share the name FileNames
// without sharing their fixture.
TEST(FileNames, AMediaExtensionAtTheEndIsDroppedAndNamed) {
    const std::optional<NameTemplate> dropped = NameTemplate::Parse(u"{id}.jpg"_qs);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->DroppedExtension(), u".jpg"_qs);
    EXPECT_EQ(dropped->Apply(SampleItem), SampleItem.id);
    // Here ".mp4" is followed by more text, so it is part of the name and stays.
    const std::optional<NameTemplate> kept = NameTemplate::Parse(u"{id}.mp4 cut"_qs);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->DroppedExtension(), QString());
    EXPECT_EQ(kept->Apply(SampleItem), SampleItem.id + u".mp4 cut"_qs);
}

// A closed pair of braces must name a known field, so {title} is an error that repeats it; a brace
// that is never closed is copied as it stands.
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
    // The text repeats a group of 1 + 2 + 3 + 4 = 10 bytes in five QChars, the last two a
    // surrogate pair. Shifts 0 to 3 each start on a whole character; a shift of 4 would start on
    // half a pair. Against 169 bytes the four names come to 166, 169, 168 and 167.
    const std::optional<NameTemplate> parsed = NameTemplate::Parse(u"{desc}"_qs);
    ASSERT_TRUE(parsed);
    QTemporaryDir temp;
    for (int shift = 0; shift < 4; ++shift) {
        const QString name = parsed->Apply(WithDesc(desc.mid(shift)));
        SCOPED_TRACE(shift);
        // The cut stops on a character, at most a character short of the bound.
        EXPECT_GT(name.toUtf8().size(), NameTemplate::MaxBytes - 4);
        // Half a surrogate pair has no UTF-8 form and would not survive the round trip, so this
        // catches a cut inside a pair.
        EXPECT_EQ(QString::fromUtf8(name.toUtf8()), name);
        EXPECT_TRUE(desc.mid(shift).startsWith(name));
        const QString tagged = WithIdTag(name, QString(ItemIdMaxLength, u'9'));
        // The last name is the tightest: 169 bytes, 3 for the space and brackets of the id tag, 1
        // for the leading dot and 18 for "_99.info.json.part" make 191, which leaves 64 of 255 for
        // the id.
        for (const QString& made :
             {name + u".mp4"_qs, tagged + u".mp4"_qs, u"."_qs + tagged + u".mp4.part"_qs,
              tagged + u"_99.info.json"_qs, u"."_qs + tagged + u"_99.info.json.part"_qs}) {
            QFile file(temp.filePath(made));
            // Really creates the file, so the file system itself judges the length.
            EXPECT_TRUE(file.open(QIODevice::WriteOnly))
                << made.toUtf8().size() << " bytes: " << file.errorString().toStdString();
        }
    }
}

TEST(BatchFile, SkipsBlanksAndCommentsAndKeepsOrder) {
    // Holds a byte order mark, both kinds of line end, an indented comment, a line with just a
    // tab, and a last line without a line end. The mark must not stick to the first link.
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
    // A line is trimmed at both ends but otherwise kept whole: the words around the address stay,
    // as they do for share text given as an argument.
    const QStringList expected{u"https://v.douyin.com/a/"_qs,
                               u"7.94 复制打开抖音，看看 https://v.douyin.com/b/ 复制此链接"_qs,
                               u"https://v.douyin.com/c/"_qs};

    QBuffer noInput;
    noInput.open(QIODevice::ReadOnly);
    // Starts with one entry to show that ReadBatchFile appends to the list and does not replace
    // it.
    QStringList entries{u"from the arguments"_qs};
    QString error;
    ASSERT_TRUE(ReadBatchFile(path, noInput, &entries, &error)) << error.toStdString();
    EXPECT_EQ(entries, QStringList{u"from the arguments"_qs} + expected);

    QBuffer input;
    // The data goes in before open, because QBuffer ignores setData on an open buffer. The name
    // "-" then makes ReadBatchFile read this device instead of a file.
    input.setData(text);
    input.open(QIODevice::ReadOnly);
    QStringList fromInput;
    ASSERT_TRUE(ReadBatchFile(u"-"_qs, input, &fromInput, &error)) << error.toStdString();
    EXPECT_EQ(fromInput, expected);

    // A file that cannot be read gives false and an error with its name, and adds nothing to the
    // list.
    QStringList none;
    EXPECT_FALSE(ReadBatchFile(temp.path() + u"/missing.txt"_qs, noInput, &none, &error));
    EXPECT_TRUE(error.contains(u"missing.txt"_qs));
    EXPECT_TRUE(none.isEmpty());
}

} // namespace
} // namespace mirelo

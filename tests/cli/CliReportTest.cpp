/*
 * Checks the text the command line tool gives its user: sizes, progress, the report of each link's
 * end and the live status. The first tests hand numbers to HumanBytes and ProgressText and compare
 * whole strings. The report tests build a JobOutcome by hand, turn it into a LinkReport with
 * FromOutcome, and compare what JsonLine, PathLines, FilesText, FailureLine and StderrLines make
 * of that one report. The console tests let CliConsole write into a QBuffer and read the last
 * redraw back out of its bytes. Most cases are rows of a table, so a new case is usually a new
 * row.
 */
#include "cli/CliConsole.h"
#include "job/LinkReport.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "text/EscapeControl.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <gtest/gtest.h>

using namespace mirelo;

namespace {

struct BytesRow {
    const char* name;
    qint64 bytes;
    QString text;
};

const BytesRow BytesRows[] = {
    {.name = "zero", .bytes = 0, .text = u"0 B"_qs},
    {.name = "below a KiB", .bytes = 1023, .text = u"1023 B"_qs},
    {.name = "one KiB", .bytes = 1024, .text = u"1.00 KiB"_qs},
    {.name = "one and a half KiB", .bytes = 1536, .text = u"1.50 KiB"_qs},
    {.name = "two figures", .bytes = 15 * 1024 * 1024 + 300 * 1024, .text = u"15.3 MiB"_qs},
    {.name = "three figures", .bytes = 150LL * 1024 * 1024, .text = u"150 MiB"_qs},
    {.name = "one GiB", .bytes = 1LL << 30, .text = u"1.00 GiB"_qs},
    {.name = "a byte short of a MiB reads as one", .bytes = (1LL << 20) - 1, .text = u"1.00 MiB"_qs},
    {.name = "below the rounding stays in KiB", .bytes = 1023 * 1024 + 511, .text = u"1023 KiB"_qs},
};

class HumanBytesTest : public testing::TestWithParam<BytesRow> {};

TEST_P(HumanBytesTest, WritesSizesWithBinaryUnits) {
    const BytesRow& row = GetParam();
    EXPECT_EQ(HumanBytes(row.bytes), row.text);
}

INSTANTIATE_TEST_SUITE_P(Rows, HumanBytesTest, testing::ValuesIn(BytesRows), mirelo::test::RowName{});

struct ProgressRow {
    const char* name;
    // In bytes; a total of -1 stands for a length that is not known, and then both the share and
    // the time left drop out of the text.
    qint64 received, total;
    double bytesPerSecond;
    // Milliseconds without new data. 1999 still shows speed and time left, while 2000 replaces
    // both with "stalled 2 s". Whole seconds are cut, not rounded up: 5400 reads as 5 s.
    qint64 stalledMs;
    QString text;
};

// The 64-bit type matters: 4096 * MiB is 2^32, which would overflow if it were computed in int.
constexpr qint64 MiB = 1024 * 1024;

// The time left is the missing bytes over the speed. 90 MiB at 5 MiB/s is 18 s, written 0:18; 4095
// MiB at 1 MiB/s is 4095 s, written 1:08:15, with the hours field appearing once it is needed; 2
// TiB at 2 GiB/s is 1024 s, written 17:04. The share is a whole percent, so 1 MiB of 4 GiB reads
// as 0%. A complete download keeps its speed but has no time left.
const ProgressRow ProgressRows[] = {
    {.name = "length known",
     .received = 10 * MiB,
     .total = 100 * MiB,
     .bytesPerSecond = 5.0 * MiB,
     .stalledMs = 0,
     .text = u"10.0 MiB of 100 MiB (10%), 5.00 MiB/s, 0:18 left"_qs},
    {.name = "length unknown gives no share and no time left",
     .received = 10 * MiB,
     .total = -1,
     .bytesPerSecond = 5.0 * MiB,
     .stalledMs = 0,
     .text = u"10.0 MiB, 5.00 MiB/s"_qs},
    {.name = "nothing in yet gives no speed",
     .received = 0,
     .total = 100 * MiB,
     .bytesPerSecond = 0,
     .stalledMs = 0,
     .text = u"0 B of 100 MiB (0%)"_qs},
    {.name = "complete",
     .received = 100 * MiB,
     .total = 100 * MiB,
     .bytesPerSecond = 25.0 * MiB,
     .stalledMs = 0,
     .text = u"100 MiB of 100 MiB (100%), 25.0 MiB/s"_qs},
    {.name = "hours left",
     .received = 1 * MiB,
     .total = 4096 * MiB,
     .bytesPerSecond = 1.0 * MiB,
     .stalledMs = 0,
     .text = u"1.00 MiB of 4.00 GiB (0%), 1.00 MiB/s, 1:08:15 left"_qs},
    {.name = "a short pause is no stall",
     .received = 3 * MiB / 2,
     .total = 3 * MiB,
     .bytesPerSecond = 0.5 * MiB,
     .stalledMs = 1999,
     .text = u"1.50 MiB of 3.00 MiB (50%), 512 KiB/s, 0:03 left"_qs},
    {.name = "stalled",
     .received = 3 * MiB / 2,
     .total = 3 * MiB,
     .bytesPerSecond = 0.1 * MiB,
     .stalledMs = 5400,
     .text = u"1.50 MiB of 3.00 MiB (50%), stalled 5 s"_qs},
    {.name = "stalled with the length unknown",
     .received = 7 * MiB,
     .total = -1,
     .bytesPerSecond = 0,
     .stalledMs = 2000,
     .text = u"7.00 MiB, stalled 2 s"_qs},
    {.name = "huge numbers",
     .received = 3LL << 40,
     .total = 5LL << 40,
     .bytesPerSecond = 2.0 * 1024 * MiB,
     .stalledMs = 0,
     .text = u"3.00 TiB of 5.00 TiB (60%), 2.00 GiB/s, 17:04 left"_qs},
};

class ProgressTextTest : public testing::TestWithParam<ProgressRow> {};

TEST_P(ProgressTextTest, SaysHowFarHowFastAndHowLong) {
    const ProgressRow& row = GetParam();
    EXPECT_EQ(ProgressText(row.received, row.total, row.bytesPerSecond, row.stalledMs), row.text);
}

INSTANTIATE_TEST_SUITE_P(Rows, ProgressTextTest, testing::ValuesIn(ProgressRows), mirelo::test::RowName{});

// The line joins link, step and reason with colons. The code shows twice here because the step's
// own text carries the number and the reason happens to say the same.
TEST(LinkReport, FailureNamesLinkStepAndReason) {
    JobOutcome outcome;
    outcome.link = u"https://v.example/s/"_qs;
    outcome.failedAt = JobStep::StatusCode;
    outcome.statusCode = 8;
    outcome.reason = u"status code 8"_qs;
    const LinkReport report = LinkReport::FromOutcome(outcome);
    EXPECT_EQ(report.outcome, LinkReport::Outcome::Failed);
    EXPECT_EQ(FailureLine(report), u"failed: https://v.example/s/: status code 8: status code 8"_qs);

    const QJsonObject json = QJsonDocument::fromJson(JsonLine(report)).object();
    EXPECT_EQ(json[u"outcome"_qs].toString(), u"failed"_qs);
    EXPECT_EQ(json[u"step"_qs].toString(), u"status code 8"_qs);
    EXPECT_EQ(json[u"reason"_qs].toString(), u"status code 8"_qs);
}

// What steers or hides on a terminal travels escaped inside the JSON strings, and reads back as it was; a
// tag character is judged as one character and written as its two surrogates.
TEST(LinkReport, JsonLineEscapesHiddenCharactersAndKeepsTheirValues) {
    JobOutcome outcome;
    outcome.link = u"https://v.example/s/"_qs;
    outcome.failedAt = JobStep::Download;
    outcome.reason = u"a\u009Bb\u202Ec\u00ADd\U000E0041e\u200Df \U0001F30A"_qs;
    const QByteArray line = JsonLine(LinkReport::FromOutcome(outcome));
    EXPECT_TRUE(line.contains(R"(a\u009bb\u202ec\u00add\udb40\udc41e)")) << line.toStdString();
    // Going through toUcs4 joins surrogate pairs first, so that a character beyond 16 bits is
    // tested as one code point and not as two halves.
    for (const char32_t c : QString::fromUtf8(line.chopped(1)).toUcs4()) // the line end is ours
        EXPECT_FALSE(IsEscapedControl(c)) << "U+" << std::hex << unsigned{c};
    // Escaping must not change the value: a JSON reader gets the same string back, the joiner and
    // the emoji included.
    EXPECT_EQ(QJsonDocument::fromJson(line).object()[u"reason"_qs].toString(), outcome.reason);
}

// A file that was already there is no failure: the outcome is Exists, the size is carried over and
// the reason stays empty.
TEST(LinkReport, KeptFileIsExistsWithItsSizeOnDisk) {
    JobOutcome outcome;
    outcome.link = u"https://v.example/s/"_qs;
    outcome.id = u"73"_qs;
    outcome.file = u"/videos/73.mp4"_qs;
    outcome.bytes = 1234; // the kept file's size, as the save found it
    outcome.existed = true;
    const LinkReport report = LinkReport::FromOutcome(outcome);
    EXPECT_EQ(report.outcome, LinkReport::Outcome::Exists);
    EXPECT_EQ(report.bytes, 1234);
    EXPECT_EQ(report.reason, QString());
    const QByteArray line = JsonLine(report);
    EXPECT_TRUE(line.endsWith("}\n"));
    // One report is one line, so a reader may split the output at line ends; the single break is
    // the one that closes the object.
    EXPECT_EQ(line.count('\n'), 1);
}

// What one item's end gives each output: the JSON line's kind and files, the paths on stdout (media only,
// so that they can go to a player), and the files named on stderr.
SavedFile Media(const QString& path, qint64 bytes) {
    return {.path = path, .bytes = bytes, .media = true, .existed = false};
}

SavedFile Extra(const QString& path, qint64 bytes) {
    return {.path = path, .bytes = bytes, .media = false, .existed = false};
}

// Builds the outcome of an item that ended well. The total is the sum over all files, extras
// included, and the first file becomes the outcome's main one, so the order of the list matters.
JobOutcome Ended(ItemKind kind, QList<SavedFile> files, bool existed = false) {
    JobOutcome outcome;
    outcome.link = u"https://v.example/s/"_qs;
    outcome.id = u"73"_qs;
    outcome.kind = kind;
    outcome.existed = existed;
    for (SavedFile& each : files) {
        // Overrides the false that Media and Extra put in, so that the files and the whole outcome
        // agree on whether they were kept.
        each.existed = existed;
        outcome.bytes += each.bytes;
    }
    // An empty list has no first element to read. The path is also taken before the list is moved
    // away below.
    if (!files.isEmpty())
        outcome.file = files.first().path;
    outcome.files = std::move(files);
    return outcome;
}

// Leaves the outcome's file and byte count unset even when files are given: the row of the failed
// post then shows that the report names none of them and counts 0 bytes.
JobOutcome Failed(JobStep step, const QString& id, ItemKind kind, QList<SavedFile> files = {}) {
    JobOutcome outcome;
    outcome.link = u"https://v.example/s/"_qs;
    outcome.id = id;
    outcome.kind = kind;
    outcome.failedAt = step;
    outcome.reason = u"cut short"_qs;
    outcome.files = std::move(files); // what a post had saved before an image failed
    return outcome;
}

// A job that names its one file only, as a video's job always has.
JobOutcome OneFile(const QString& path, qint64 bytes) {
    JobOutcome outcome;
    outcome.link = u"https://v.example/s/"_qs;
    outcome.id = u"73"_qs;
    outcome.file = path;
    outcome.bytes = bytes;
    return outcome;
}

// Has no file, no files and no bytes, as nothing was fetched; the flag alone must be enough to
// make the report say "archived", and the kind still gets through.
JobOutcome Archived(ItemKind kind) {
    JobOutcome outcome;
    outcome.link = u"https://v.example/s/"_qs;
    outcome.id = u"73"_qs;
    outcome.kind = kind;
    outcome.archived = true;
    return outcome;
}

struct ItemFilesRow {
    const char* name;
    JobOutcome outcome;
    QString result;     // the JSON outcome
    // Empty when the job failed before the answer was read. The outcome's own kind still holds
    // Video in that row, so the report has to judge by the failed step: ShareLink gives no kind,
    // NoPlayAddress gives "video".
    QString kind;       // the JSON kind
    QStringList files;  // the JSON files, in order
    qint64 bytes;       // the JSON bytes
    // One path to a line, so a line break inside a path is written as a backslash and an n;
    // otherwise one file would read as two.
    QString stdoutText; // without --json
    // The first file, then a count of the others, extras included: one video with three extras is
    // "and 3 more files", though stdout lists a single path. A line break in a path is left as it
    // is here.
    QString named;      // how stderr names the files
};

const ItemFilesRow ItemFilesRows[] = {
    {.name = "a video's one file",
     .outcome = OneFile(u"/d/73.mp4"_qs, 900),
     .result = u"saved"_qs,
     .kind = u"video"_qs,
     .files = {u"/d/73.mp4"_qs},
     .bytes = 900,
     .stdoutText = u"/d/73.mp4\n"_qs,
     .named = u"/d/73.mp4"_qs},
    {.name = "a video with its extras lists the video only",
     .outcome = Ended(ItemKind::Video, {Media(u"/d/73.mp4"_qs, 900), Extra(u"/d/73.info.json"_qs, 40),
                                        Extra(u"/d/73.cover.jpg"_qs, 50), Extra(u"/d/73.music.m4a"_qs, 10)}),
     .result = u"saved"_qs,
     .kind = u"video"_qs,
     .files = {u"/d/73.mp4"_qs, u"/d/73.info.json"_qs, u"/d/73.cover.jpg"_qs, u"/d/73.music.m4a"_qs},
     .bytes = 1000,
     .stdoutText = u"/d/73.mp4\n"_qs,
     .named = u"/d/73.mp4 and 3 more files"_qs},
    {.name = "a post lists its images and clips in order",
     .outcome = Ended(ItemKind::Images, {Media(u"/d/73_01.jpg"_qs, 300), Media(u"/d/73_01.mp4"_qs, 700),
                                         Media(u"/d/73_02.webp"_qs, 200), Extra(u"/d/73.info.json"_qs, 40)}),
     .result = u"saved"_qs,
     .kind = u"images"_qs,
     .files = {u"/d/73_01.jpg"_qs, u"/d/73_01.mp4"_qs, u"/d/73_02.webp"_qs, u"/d/73.info.json"_qs},
     .bytes = 1240,
     .stdoutText = u"/d/73_01.jpg\n/d/73_01.mp4\n/d/73_02.webp\n"_qs,
     .named = u"/d/73_01.jpg and 3 more files"_qs},
    {.name = "a kept post lists its images",
     .outcome =
         Ended(ItemKind::Images, {Media(u"/d/73_01.jpg"_qs, 300), Media(u"/d/73_02.png"_qs, 200)}, true),
     .result = u"exists"_qs,
     .kind = u"images"_qs,
     .files = {u"/d/73_01.jpg"_qs, u"/d/73_02.png"_qs},
     .bytes = 500,
     .stdoutText = u"/d/73_01.jpg\n/d/73_02.png\n"_qs,
     .named = u"/d/73_01.jpg and 1 more file"_qs},
    {.name = "a path with a line break stays one line",
     .outcome =
         Ended(ItemKind::Images, {Media(u"/d/a\nb/73_01.jpg"_qs, 300), Media(u"/d/a\nb/73_02.jpg"_qs, 1)}),
     .result = u"saved"_qs,
     .kind = u"images"_qs,
     .files = {u"/d/a\nb/73_01.jpg"_qs, u"/d/a\nb/73_02.jpg"_qs},
     .bytes = 301,
     .stdoutText = u"/d/a\\nb/73_01.jpg\n/d/a\\nb/73_02.jpg\n"_qs,
     .named = u"/d/a\nb/73_01.jpg and 1 more file"_qs},
    {.name = "an archived post has no files",
     .outcome = Archived(ItemKind::Images),
     .result = u"archived"_qs,
     .kind = u"images"_qs,
     .files = {},
     .bytes = 0,
     .stdoutText = {},
     .named = {}},
    {.name = "a failed post lists none of what it saved",
     .outcome = Failed(JobStep::Download, u"73"_qs, ItemKind::Images, {Media(u"/d/73_01.jpg"_qs, 300)}),
     .result = u"failed"_qs,
     .kind = u"images"_qs,
     .files = {},
     .bytes = 0,
     .stdoutText = {},
     .named = {}},
    {.name = "a failure before the answer knows no kind",
     .outcome = Failed(JobStep::ShareLink, {}, ItemKind::Video),
     .result = u"failed"_qs,
     .kind = {},
     .files = {},
     .bytes = 0,
     .stdoutText = {},
     .named = {}},
    {.name = "an answer without a play address was read",
     .outcome = Failed(JobStep::NoPlayAddress, {}, ItemKind::Video),
     .result = u"failed"_qs,
     .kind = u"video"_qs,
     .files = {},
     .bytes = 0,
     .stdoutText = {},
     .named = {}},
};

class ItemFilesTest : public testing::TestWithParam<ItemFilesRow> {};

TEST_P(ItemFilesTest, JsonListsEveryFileAndStdoutTheMedia) {
    const ItemFilesRow& row = GetParam();
    const LinkReport report = LinkReport::FromOutcome(row.outcome);
    const QByteArray line = JsonLine(report);
    QJsonParseError error{};
    const QJsonObject json = QJsonDocument::fromJson(line, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
    EXPECT_EQ(json[u"outcome"_qs].toString(), row.result);
    EXPECT_EQ(json[u"kind"_qs].toString(), row.kind);
    // Checked apart from the contents, because toArray gives an empty array for a missing or wrong
    // value, and the rows without files would then pass unnoticed.
    ASSERT_TRUE(json[u"files"_qs].isArray());
    QStringList files;
    for (const QJsonValue& each : json[u"files"_qs].toArray())
        files.append(each.toString());
    EXPECT_EQ(files, row.files);
    // The single "file" field must match the first entry of "files". value(0) gives an empty
    // string for an empty list, where an index would be out of range, and toString gives the same
    // for a field that is absent.
    EXPECT_EQ(json[u"file"_qs].toString(), row.files.value(0));
    EXPECT_EQ(json[u"bytes"_qs].toInteger(), row.bytes);
    EXPECT_EQ(QString::fromUtf8(PathLines(report)), row.stdoutText);
    EXPECT_EQ(FilesText(report), row.named);
}

INSTANTIATE_TEST_SUITE_P(Rows, ItemFilesTest, testing::ValuesIn(ItemFilesRows), mirelo::test::RowName{});

// Works on its own copy, so it can wrap any of the builders above within a table row.
JobOutcome WithWarnings(JobOutcome outcome) {
    outcome.warnings = {u"no cover in the answer"_qs, u"music: HTTP 404"_qs};
    return outcome;
}

struct StderrRow {
    const char* name;
    JobOutcome outcome;
    // Quiet drops the line of a saved item but keeps warnings and failures.
    bool quiet;
    QStringList lines;
};

// In the first row 2048 bytes over 2000 ms give 2.0 s and 1.00 KiB/s; the extra of 0 bytes adds
// nothing to the size but still counts as "1 more file". Every line of a report carries the same
// prefix, and the warnings follow the end line in the order they were added.
const StderrRow StderrRows[] = {
    {.name = "saved with warnings",
     .outcome = WithWarnings(
         Ended(ItemKind::Video, {Media(u"/d/73.mp4"_qs, 2048), Extra(u"/d/73.info.json"_qs, 0)})),
     .quiet = false,
     .lines = {u"[2/5] saved /d/73.mp4 and 1 more file (2.00 KiB in 2.0 s, 1.00 KiB/s)"_qs,
               u"[2/5] warning: no cover in the answer"_qs, u"[2/5] warning: music: HTTP 404"_qs}},
    {.name = "quiet keeps the warnings",
     .outcome = WithWarnings(Ended(ItemKind::Video, {Media(u"/d/73.mp4"_qs, 2048)})),
     .quiet = true,
     .lines = {u"[2/5] warning: no cover in the answer"_qs, u"[2/5] warning: music: HTTP 404"_qs}},
    {.name = "a kept post is replaced as a whole",
     .outcome = Ended(ItemKind::Images, {Media(u"/d/73_01.jpg"_qs, 1), Media(u"/d/73_02.jpg"_qs, 1)}, true),
     .quiet = false,
     .lines = {u"[2/5] exists /d/73_01.jpg and 1 more file (kept; --overwrite replaces them)"_qs}},
    {.name = "a failure keeps its warnings",
     .outcome = WithWarnings(Failed(JobStep::Download, u"73"_qs, ItemKind::Images)),
     .quiet = true,
     .lines = {u"[2/5] failed: https://v.example/s/: download: cut short"_qs,
               u"[2/5] warning: no cover in the answer"_qs, u"[2/5] warning: music: HTTP 404"_qs}},
};

class StderrLinesTest : public testing::TestWithParam<StderrRow> {};

TEST_P(StderrLinesTest, EndLineThenWarnings) {
    const StderrRow& row = GetParam();
    // The last argument is the time taken in milliseconds, the same for all rows; the speeds
    // expected in the table depend on it.
    EXPECT_EQ(StderrLines(LinkReport::FromOutcome(row.outcome), u"[2/5]"_qs, row.quiet, 2000), row.lines);
}

INSTANTIATE_TEST_SUITE_P(Rows, StderrLinesTest, testing::ValuesIn(StderrRows), mirelo::test::RowName{});

} // namespace

namespace mirelo {
namespace {

const QString FirstStatus = u"[1/3] 12.0 MiB of 30.0 MiB (40%), 5.00 MiB/s, 0:03 left"_qs;
const QString SecondStatus = u"[2/3] 1.00 MiB of 9.00 MiB (11%), stalled 4 s"_qs;
// Built from the two strings above, and used in turn by the table below: globals of one source
// file are initialised from top to bottom, so this order has to stay.
const QString BothStatuses = FirstStatus + u" | "_qs + SecondStatus; // 103 characters

// The expected shortening, worked out apart from the console. A text exactly as wide as the
// terminal is cut too: 80 characters at 80 columns become 78 and the ellipsis, 79 in all, which
// leaves the last column free.
QString Cut(const QString& text, int columns) {
    return text.size() < columns ? text : text.left(columns - 2) + u'…';
}

// At 40 columns both statuses (55 and 45 characters) are cut to 39; at 80 both fit on lines of
// their own, but joined they make 103 and are cut to 79; at 200 the joined line fits whole.
struct WidthRow {
    const char* name;
    int columns = 0;
    CliConsole::StatusStyle style = CliConsole::StatusStyle::Erase;
    QStringList shown = {}; // the live status's lines with both downloads running
};

// One column stays free; a line that does not fit ends with an ellipsis. With escapes each download has a
// line; without them they share one.
const WidthRow WidthRows[] = {
    {.name = "40 columns, a line each",
     .columns = 40,
     .shown = {FirstStatus.left(38) + u'…', SecondStatus.left(38) + u'…'}},
    {.name = "80 columns, a line each", .columns = 80, .shown = {FirstStatus, SecondStatus}},
    {.name = "80 columns without escapes share the line",
     .columns = 80,
     .style = CliConsole::StatusStyle::CarriageReturn,
     .shown = {BothStatuses.left(78) + u'…'}},
    {.name = "200 columns without escapes",
     .columns = 200,
     .style = CliConsole::StatusStyle::CarriageReturn,
     .shown = {BothStatuses}},
};

class CliConsoleWidth : public testing::TestWithParam<WidthRow> {};

// What the last redraw put on screen: after the last erase (or carriage return), its lines.
QStringList LastDrawn(const QBuffer& err, CliConsole::StatusStyle style) {
    const QString text = QString::fromUtf8(err.data());
    // A block is erased row by row, each time with this sequence, and then drawn with line ends
    // between its rows. What follows the last erase is therefore the whole new block.
    if (style == CliConsole::StatusStyle::Erase)
        return text.section(u"\r\x1b[K"_qs, -1).split(u'\n');
    // Without escapes there is one line, and its text follows the last return. Blanks written
    // after that return to cover an older, longer text would be part of the result and fail the
    // comparison.
    return {text.section(u'\r', -1)};
}

TEST_P(CliConsoleWidth, EveryDownloadInSightBelowTheWidth) {
    const WidthRow& row = GetParam();
    QBuffer out;
    QBuffer err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    // The width comes from a callback, so a plain buffer can stand in for a terminal of any size.
    // The lambda holds a reference to the row, which outlives the console.
    CliConsole console(out, err, true, [&row] { return row.columns; });
    // Set before the first status, so that every byte in the buffer is drawn in the style
    // LastDrawn looks for.
    console.SetStatusStyle(row.style);
    console.Status(0, FirstStatus);
    console.Status(1, SecondStatus);
    const QStringList shown = LastDrawn(err, row.style);
    EXPECT_EQ(shown, row.shown);
    // Counts characters of the decoded text. In the raw bytes the ellipsis alone takes three, and
    // a line that fits would seem too wide.
    for (const QString& line : shown)
        EXPECT_LT(line.size(), row.columns) << line.toStdString();

    // A finished download leaves the status; the other stays, on a line of its own.
    console.Status(0, QString());
    if (row.style == CliConsole::StatusStyle::Erase) {
        // The block of two lines is erased from its last line up before the one line is drawn.
        EXPECT_TRUE(err.data().contains("\r\x1b[K\x1b[A\r\x1b[K" + Cut(SecondStatus, row.columns).toUtf8()))
            << err.data().toStdString();
    }
    EXPECT_EQ(LastDrawn(err, row.style), QStringList{Cut(SecondStatus, row.columns)});
    // An empty text takes a download out of the status. This was the last one, so nothing is drawn
    // again and the output must end with the clearing itself: an erase, or a return that leaves
    // the cursor at the start of the line.
    console.Status(1, QString());
    if (row.style == CliConsole::StatusStyle::Erase) {
        EXPECT_TRUE(err.data().endsWith("\r\x1b[K"));
    } else {
        EXPECT_TRUE(err.data().endsWith('\r'));
    }
    // A line of the log after it starts on a clean line.
    console.ErrLine(u"done"_qs);
    EXPECT_TRUE(err.data().endsWith("done\n"));
}

INSTANTIATE_TEST_SUITE_P(Rows, CliConsoleWidth, testing::ValuesIn(WidthRows), mirelo::test::RowName{});

} // namespace
} // namespace mirelo

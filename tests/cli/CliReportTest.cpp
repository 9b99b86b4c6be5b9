#include "cli/CliReport.h"

#include "cli/CliConsole.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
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
};

class HumanBytesTest : public testing::TestWithParam<BytesRow> {};

TEST_P(HumanBytesTest, WritesSizesWithBinaryUnits) {
    const BytesRow& row = GetParam();
    EXPECT_EQ(HumanBytes(row.bytes), row.text);
}

INSTANTIATE_TEST_SUITE_P(Rows, HumanBytesTest, testing::ValuesIn(BytesRows), mirelo::test::RowName{});

struct ProgressRow {
    const char* name;
    qint64 received, total;
    double bytesPerSecond;
    qint64 stalledMs;
    QString text;
};

constexpr qint64 MiB = 1024 * 1024;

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

TEST(LinkReport, FailureNamesLinkStepAndReason) {
    JobOutcome outcome;
    outcome.link = u"https://v.example/s/"_qs;
    outcome.failedAt = JobStep::StatusCode;
    outcome.statusCode = 8;
    outcome.reason = u"status_code 8"_qs;
    const LinkReport report = LinkReport::FromOutcome(outcome);
    EXPECT_EQ(report.outcome, LinkReport::Outcome::Failed);
    EXPECT_EQ(FailureLine(report), u"failed: https://v.example/s/: status code 8: status_code 8"_qs);

    const QJsonObject json = QJsonDocument::fromJson(JsonLine(report)).object();
    EXPECT_EQ(json[u"outcome"_qs].toString(), u"failed"_qs);
    EXPECT_EQ(json[u"step"_qs].toString(), u"status code 8"_qs);
    EXPECT_EQ(json[u"reason"_qs].toString(), u"status_code 8"_qs);
}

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
    EXPECT_EQ(line.count('\n'), 1);
}

} // namespace

namespace mirelo {
namespace {

const QString FirstStatus = u"[1/3] 12.0 MiB of 30.0 MiB (40%), 5.00 MiB/s, 0:03 left"_qs;
const QString SecondStatus = u"[2/3] 1.00 MiB of 9.00 MiB (11%), stalled 4 s"_qs;
const QString BothStatuses = FirstStatus + u" | "_qs + SecondStatus; // 103 characters

struct WidthRow {
    const char* name;
    int columns;
    QString line;
};

// One column stays free; a line that does not fit ends with an ellipsis.
const WidthRow WidthRows[] = {
    {.name = "40 columns", .columns = 40, .line = FirstStatus.left(38) + u'…'},
    {.name = "80 columns", .columns = 80, .line = BothStatuses.left(78) + u'…'},
    {.name = "200 columns", .columns = 200, .line = BothStatuses},
};

class CliConsoleWidth : public testing::TestWithParam<WidthRow> {};

TEST_P(CliConsoleWidth, SeveralDownloadsShareOneLineCutToTheWidth) {
    const WidthRow& row = GetParam();
    QBuffer out;
    QBuffer err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    CliConsole console(out, err, true, [&row] { return row.columns; });
    console.Status(0, FirstStatus);
    console.Status(1, SecondStatus);
    QString line = QString::fromUtf8(err.data()).section(u"\r\x1b[K"_qs, -1);
    EXPECT_EQ(line, row.line);
    EXPECT_LT(line.size(), row.columns);

    // A finished download leaves the line; the other stays.
    console.Status(0, QString());
    line = QString::fromUtf8(err.data()).section(u"\r\x1b[K"_qs, -1);
    EXPECT_EQ(line,
              row.columns > SecondStatus.size() ? SecondStatus : SecondStatus.left(row.columns - 2) + u'…');
    console.Status(1, QString());
    EXPECT_TRUE(err.data().endsWith("\r\x1b[K"));
}

INSTANTIATE_TEST_SUITE_P(Rows, CliConsoleWidth, testing::ValuesIn(WidthRows), mirelo::test::RowName{});

} // namespace
} // namespace mirelo

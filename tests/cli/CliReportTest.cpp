#include "cli/CliReport.h"

#include "cli/CliConsole.h"
#include "support/QtPrinting.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace mirelo;

namespace {

struct BytesRow {
    const char* label;
    qint64 bytes;
    QString text;
};

TEST(HumanBytes, Table) {
    const BytesRow rows[] = {
        {"zero", 0, u"0 B"_qs},
        {"below a KiB", 1023, u"1023 B"_qs},
        {"one KiB", 1024, u"1.00 KiB"_qs},
        {"one and a half KiB", 1536, u"1.50 KiB"_qs},
        {"two figures", 15 * 1024 * 1024 + 300 * 1024, u"15.3 MiB"_qs},
        {"three figures", 150LL * 1024 * 1024, u"150 MiB"_qs},
        {"one GiB", 1LL << 30, u"1.00 GiB"_qs},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(HumanBytes(row.bytes), row.text);
    }
}

struct ProgressRow {
    const char* label;
    qint64 received, total;
    double bytesPerSecond;
    qint64 stalledMs;
    QString text;
};

TEST(ProgressText, Table) {
    const qint64 MiB = 1024 * 1024;
    const ProgressRow rows[] = {
        {"length known", 10 * MiB, 100 * MiB, 5.0 * MiB, 0,
         u"10.0 MiB of 100 MiB (10%), 5.00 MiB/s, 0:18 left"_qs},
        {"length unknown: no share, no time left", 10 * MiB, -1, 5.0 * MiB, 0, u"10.0 MiB, 5.00 MiB/s"_qs},
        {"nothing in yet: no speed", 0, 100 * MiB, 0, 0, u"0 B of 100 MiB (0%)"_qs},
        {"complete", 100 * MiB, 100 * MiB, 25.0 * MiB, 0, u"100 MiB of 100 MiB (100%), 25.0 MiB/s"_qs},
        {"hours left", 1 * MiB, 4096 * MiB, 1.0 * MiB, 0,
         u"1.00 MiB of 4.00 GiB (0%), 1.00 MiB/s, 1:08:15 left"_qs},
        {"a short pause is no stall", 3 * MiB / 2, 3 * MiB, 0.5 * MiB, 1999,
         u"1.50 MiB of 3.00 MiB (50%), 512 KiB/s, 0:03 left"_qs},
        {"stalled", 3 * MiB / 2, 3 * MiB, 0.1 * MiB, 5400, u"1.50 MiB of 3.00 MiB (50%), stalled 5 s"_qs},
        {"stalled, length unknown", 7 * MiB, -1, 0, 2000, u"7.00 MiB, stalled 2 s"_qs},
        {"huge numbers", 3LL << 40, 5LL << 40, 2.0 * 1024 * MiB, 0,
         u"3.00 TiB of 5.00 TiB (60%), 2.00 GiB/s, 17:04 left"_qs},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(ProgressText(row.received, row.total, row.bytesPerSecond, row.stalledMs), row.text);
    }
}

TEST(LinkReport, FailureNamesLinkStepAndReason) {
    JobOutcome outcome;
    outcome.link = u"https://v.example/s/"_qs;
    outcome.failedAt = JobStep::StatusCode;
    outcome.statusCode = 8;
    outcome.reason = u"status_code 8"_qs;
    const LinkReport report = LinkReport::FromOutcome(outcome, 0);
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
    outcome.bytes = 999; // what the job downloaded; the kept file is another
    outcome.existed = true;
    const LinkReport report = LinkReport::FromOutcome(outcome, 1234);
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

TEST(CliConsole, SeveralDownloadsShareOneLineCutToTheWidth) {
    const QString first = u"[1/3] 12.0 MiB of 30.0 MiB (40%), 5.00 MiB/s, 0:03 left"_qs;
    const QString second = u"[2/3] 1.00 MiB of 9.00 MiB (11%), stalled 4 s"_qs;
    const QString both = first + u" | "_qs + second; // 103 characters
    struct Row {
        int columns;
        QString line;
    };
    // One column stays free; a line that does not fit ends with an ellipsis.
    const Row rows[] = {
        {40, first.left(38) + u'…'},
        {80, both.left(78) + u'…'},
        {200, both},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.columns);
        QBuffer out;
        QBuffer err;
        out.open(QIODevice::WriteOnly);
        err.open(QIODevice::WriteOnly);
        CliConsole console(out, err, true, [&row] { return row.columns; });
        console.Status(0, first);
        console.Status(1, second);
        QString line = QString::fromUtf8(err.data()).section(u"\r\x1b[K"_qs, -1);
        EXPECT_EQ(line, row.line);
        EXPECT_LT(line.size(), row.columns);

        // A finished download leaves the line; the other stays.
        console.Status(0, QString());
        line = QString::fromUtf8(err.data()).section(u"\r\x1b[K"_qs, -1);
        EXPECT_EQ(line, row.columns > second.size() ? second : second.left(row.columns - 2) + u'…');
        console.Status(1, QString());
        EXPECT_TRUE(err.data().endsWith("\r\x1b[K"));
    }
}

} // namespace
} // namespace mirelo

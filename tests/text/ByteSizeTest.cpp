/*
 * Checks the text SizeText gives for a byte count against a table of exact expected strings. Each
 * row of the table runs as a case of its own, from one byte up to the largest qint64, and the
 * single test body compares the whole string, so unit, rounding and digit grouping are all pinned
 * together.
 */
#include "text/ByteSize.h"

#include "support/QtPrinting.h"
#include "support/RowName.h"

#include <gtest/gtest.h>

using namespace mirelo;

namespace {

// A size in a message: the unit to read at a glance, the exact count in groups of three beside it.
struct SizeRow {
    const char* name;
    qint64 bytes;
    QString text;
};

// Rounding can carry into the next unit: 1,073,741,823 bytes are 1023.999 MiB, which would round
// to 1024, so the row expects 1.00 GiB. TiB is still the unit for 2^63 - 1 bytes: 2^63 / 2^40 =
// 8388608.
const SizeRow SizeRows[] = {
    {.name = "one byte", .bytes = 1, .text = u"1 byte"_qs},
    {.name = "below a KiB gives the count alone", .bytes = 1023, .text = u"1,023 bytes"_qs},
    {.name = "a KiB", .bytes = 1024, .text = u"1.00 KiB (1,024 bytes)"_qs},
    {.name = "a few MiB", .bytes = 3145745, .text = u"3.00 MiB (3,145,745 bytes)"_qs},
    {.name = "the default video limit", .bytes = 4LL << 30, .text = u"4.00 GiB (4,294,967,296 bytes)"_qs},
    {.name = "an announced 64 GiB", .bytes = 64LL << 30, .text = u"64.0 GiB (68,719,476,736 bytes)"_qs},
    {.name = "a byte short of a GiB", .bytes = (1LL << 30) - 1, .text = u"1.00 GiB (1,073,741,823 bytes)"_qs},
    {.name = "the largest count",
     .bytes = std::numeric_limits<qint64>::max(),
     .text = u"8388608 TiB (9,223,372,036,854,775,807 bytes)"_qs},
};

class SizeTextTest : public testing::TestWithParam<SizeRow> {};

TEST_P(SizeTextTest, GivesTheUnitAndTheExactCount) {
    EXPECT_EQ(SizeText(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Rows, SizeTextTest, testing::ValuesIn(SizeRows), mirelo::test::RowName{});

} // namespace

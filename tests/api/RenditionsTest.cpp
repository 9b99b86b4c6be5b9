/*
 * Checks which renditions RankRenditions keeps for a given choice and in what order, and the line
 * of text DescribeRendition makes of one. Small builder functions fill in a Rendition, and because
 * they take and return it by value they can be nested inside the tables, as in NoAddress(R(...)).
 * Ranking results are compared by gear name alone, so the names within a row have to differ for
 * the order to be visible.
 */
#include "api/Renditions.h"

#include "support/QtPrinting.h"
#include "support/RowName.h"

#include <gtest/gtest.h>
#include <limits>

using namespace mirelo;

namespace {

// A rendition named `gear` with an address, as the answer lists them.
Rendition R(const char* gear, qint64 width, qint64 height, qint64 fps = 30, qint64 bitRate = 1000000,
            bool h265 = false, const char* urlKey = "v0_h264") {
    Rendition rendition;
    rendition.gearName = QString::fromUtf8(gear);
    rendition.width = width;
    rendition.height = height;
    rendition.fps = fps;
    rendition.bitRate = bitRate;
    rendition.h265 = h265;
    rendition.urlKey = QString::fromUtf8(urlKey);
    // One address made from the gear name. Without an address a rendition is dropped from the
    // ranking, so rows that test something else need this.
    rendition.urls = {u"https://v.example/"_qs + rendition.gearName};
    return rendition;
}

Rendition NoAddress(Rendition rendition) {
    rendition.urls.clear();
    return rendition;
}

// Two sides of this length have a product that does not fit in qint64. Wrapped to 64 bits it would
// be 1, which would put "huge" below 1080x1920 with its 2073600 pixels.
constexpr qint64 Huge = std::numeric_limits<qint64>::max();

struct RankRow {
    const char* name;
    QList<Rendition> renditions;
    RenditionChoice choice;
    // Left out where nothing should remain, so the expected list is empty.
    QStringList ranked = {}; // gear names, best first
};

// The order is area, then frame rate, then bit rate, then place in the input. "wide" has 1920 x
// 1080 = 2073600 pixels and beats "tall" with 720 x 1600 = 1152000, although "tall" is higher.
// 1280x720 and 720x1280 have equal area, so "c" stays behind "a" and "b". The bytevc2 rows are
// recognised by `urlKey` in either letter case, whatever the `h265` flag says. An unknown size
// counts as the smallest, so 60 fps and a high bit rate do not lift it.
const RankRow RankRows[] = {
    {.name = "best takes the largest picture",
     .renditions = {R("720p", 720, 1280), R("1080p", 1080, 1920), R("540p", 540, 960)},
     .choice = RenditionChoice::Best,
     .ranked = {u"1080p"_qs, u"720p"_qs, u"540p"_qs}},
    {.name = "area before height",
     .renditions = {R("tall", 720, 1600), R("wide", 1920, 1080)},
     .choice = RenditionChoice::Best,
     .ranked = {u"wide"_qs, u"tall"_qs}},
    {.name = "frame rate breaks a tie of size",
     .renditions = {R("30", 1080, 1920, 30, 3000000), R("60", 1080, 1920, 60, 2000000)},
     .choice = RenditionChoice::Best,
     .ranked = {u"60"_qs, u"30"_qs}},
    {.name = "bit rate breaks a tie of size and frame rate",
     .renditions = {R("low", 1080, 1920, 30, 1200000), R("high", 1080, 1920, 30, 2400000)},
     .choice = RenditionChoice::Best,
     .ranked = {u"high"_qs, u"low"_qs}},
    {.name = "ties keep the answer's order",
     .renditions = {R("a", 720, 1280), R("top", 1080, 1920), R("b", 720, 1280), R("c", 1280, 720)},
     .choice = RenditionChoice::Best,
     .ranked = {u"top"_qs, u"a"_qs, u"b"_qs, u"c"_qs}},
    {.name = "best takes H.265 too",
     .renditions = {R("720p_h264", 720, 1280), R("1080p_265", 1080, 1920, 30, 1000000, true, "v0_bytevc1")},
     .choice = RenditionChoice::Best,
     .ranked = {u"1080p_265"_qs, u"720p_h264"_qs}},
    {.name = "h264 leaves H.265 out",
     .renditions = {R("720p_h264", 720, 1280), R("1080p_265", 1080, 1920, 30, 1000000, true, "v0_bytevc1")},
     .choice = RenditionChoice::H264,
     .ranked = {u"720p_h264"_qs}},
    {.name = "bytevc2 left out whatever its size",
     .renditions = {R("720p", 720, 1280), R("2160p_266", 2160, 3840, 60, 9000000, false, "v0_bytevc2_2160p"),
                    R("1440p_266", 1440, 2560, 30, 5000000, true, "v0200fg_BYTEVC2_1440p")},
     .choice = RenditionChoice::Best,
     .ranked = {u"720p"_qs}},
    {.name = "bytevc2 left out of h264",
     .renditions = {R("2160p_266", 2160, 3840, 60, 9000000, false, "v0_bytevc2"), R("540p", 540, 960)},
     .choice = RenditionChoice::H264,
     .ranked = {u"540p"_qs}},
    {.name = "one without an address left out",
     .renditions = {NoAddress(R("1080p", 1080, 1920)), R("720p", 720, 1280)},
     .choice = RenditionChoice::Best,
     .ranked = {u"720p"_qs}},
    {.name = "nothing left for h264",
     .renditions = {R("a", 720, 1280, 30, 1, true)},
     .choice = RenditionChoice::H264},
    {.name = "play takes none", .renditions = {R("1080p", 1080, 1920)}, .choice = RenditionChoice::Play},
    {.name = "unknown size ranks last",
     .renditions = {R("unknown", 0, 0, 60, 9000000), R("540p", 540, 960)},
     .choice = RenditionChoice::Best,
     .ranked = {u"540p"_qs, u"unknown"_qs}},
    {.name = "sides past any picture do not overflow",
     .renditions = {R("1080p", 1080, 1920), R("huge", Huge, Huge)},
     .choice = RenditionChoice::Best,
     .ranked = {u"huge"_qs, u"1080p"_qs}},
};

class RankRenditionsRows : public testing::TestWithParam<RankRow> {};

TEST_P(RankRenditionsRows, BestFirstAndOnlyThoseWorthTrying) {
    const RankRow& row = GetParam();
    QStringList ranked;
    // Names are collected in the order returned, so the one comparison below covers both what was
    // left out and how the rest was sorted.
    for (const Rendition& rendition : RankRenditions(row.renditions, row.choice))
        ranked.append(rendition.gearName);
    EXPECT_EQ(ranked, row.ranked);
}

INSTANTIATE_TEST_SUITE_P(Rows, RankRenditionsRows, testing::ValuesIn(RankRows), mirelo::test::RowName{});

struct DescribeRow {
    const char* name;
    Rendition rendition;
    QString line;
};

// R leaves `dataSize` at its default, and this sets it for the row that expects a byte count at
// the end of the line.
Rendition WithSize(Rendition rendition, qint64 dataSize) {
    rendition.dataSize = dataSize;
    return rendition;
}

// Built without R, which would fill in a frame rate and a bit rate. Here everything but the
// address keeps the default of Rendition.
Rendition Unknown() {
    Rendition rendition;
    rendition.urls = {u"https://v.example/r"_qs};
    return rendition;
}

// Parts that are not known are left out together with their comma: a size of 0x0, a frame rate of
// 0, an empty gear name or a missing byte count. The codec is expected in each row, and the bit
// rate in none. A line break in a gear name must come out as a backslash and an "n" so that the
// text stays on one line, and a long name keeps its first 40 characters before the ellipsis.
const DescribeRow DescribeRows[] = {
    {.name = "H.264 with its size",
     .rendition = WithSize(R("1080p_h264", 1080, 1920), 4194304),
     .line = u"1080p_h264, 1080x1920, 30 fps, H.264, 4194304 bytes"_qs},
    {.name = "H.265 without a size",
     .rendition = R("1080p_265", 1080, 1920, 60, 1, true),
     .line = u"1080p_265, 1080x1920, 60 fps, H.265"_qs},
    {.name = "nothing known but the codec", .rendition = Unknown(), .line = u"H.264"_qs},
    {.name = "gear name with a line break escaped",
     .rendition = R("1080p\n[done] x", 0, 0, 0),
     .line = u"1080p\\n[done] x, H.264"_qs},
    {.name = "long gear name shortened",
     .rendition = R("gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg", 0, 0, 0),
     .line = QString(40, u'g') + u"…, H.264"_qs},
};

class DescribeRenditionRows : public testing::TestWithParam<DescribeRow> {};

TEST_P(DescribeRenditionRows, OneShortLine) {
    EXPECT_EQ(DescribeRendition(GetParam().rendition), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Rows, DescribeRenditionRows, testing::ValuesIn(DescribeRows),
                         mirelo::test::RowName{});

} // namespace

/*
 * Exercises GuideAnimation with two kinds of data: the guide picture from the resources and tiny
 * GIFs assembled byte by byte. The data goes through GuideAnimation::Load, which hands back an
 * animation or an error text. Some tests then just query sizes, counts and durations. The timed
 * ones connect to FrameChanged or watch CurrentFrame and Animate, call SetAnimate(true) and run
 * the event loop until the awaited state or a time limit is reached.
 */
#include "ui/GuideAnimation.h"

#include "support/RowName.h"
#include "support/TestFiles.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace mirelo {
namespace {

QByteArray CommittedGuide() {
    return test::ReadBytes(u":/guide.gif"_qs);
}

// A GIF of 1x1 frames with the given delays (1/100 s) and, when given, a NETSCAPE2.0 loop count.
QByteArray TinyGif(const QList<quint16>& delays, std::optional<quint16> loops) {
    // The literals contain NUL bytes, so each append passes its length; otherwise the text would
    // end at the first NUL. The signature takes 6 bytes and the screen descriptor 7, and the
    // two-colour table follows.
    QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13);
    gif.append("\x00\x00\x00\xff\xff\xff", 6);
    if (loops) {
        gif.append("\x21\xff\x0bNETSCAPE2.0\x03\x01", 16);
        // GIF numbers are little-endian, so the low byte goes first: a count of 1 becomes 01 00.
        // The last byte ends the extension's data.
        gif.append(char(*loops & 0xff)).append(char(*loops >> 8)).append('\0');
    }
    for (const quint16 delay : delays) {
        // The delay belongs to the image that follows, so this block has to come before the image
        // descriptor.
        gif.append("\x21\xf9\x04\x04", 4)
            .append(char(delay & 0xff))
            .append(char(delay >> 8))
            .append("\x00\x00", 2);
        gif.append("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
        // The three codes are 3 bits wide and packed from the low bit up: 4 + 0 * 8 + 5 * 64 = 324
        // = 0x0144, stored as 44 01.
        gif.append("\x02\x02\x44\x01\x00", 5); // clear, index 0, end
    }
    gif.append('\x3b');
    return gif;
}

std::unique_ptr<GuideAnimation> Load(const QByteArray& data) {
    QString error;
    std::unique_ptr<GuideAnimation> animation = GuideAnimation::Load(data, "gif", &error);
    // A failed load only records the failure here and still returns null, so callers check the
    // result with ASSERT_TRUE before they use it.
    EXPECT_TRUE(animation) << error.toStdString();
    return animation;
}

TEST(GuideAnimationTest, CommittedGuideHasThreeFramesWithoutEnd) {
    const std::unique_ptr<GuideAnimation> guide = Load(CommittedGuide());
    ASSERT_TRUE(guide);
    EXPECT_EQ(guide->FrameCount(), 3);
    EXPECT_EQ(guide->Size(), QSize(280, 498));
    EXPECT_EQ(guide->LoopCount(), -1); // NETSCAPE2.0 loop count 0: no end
}

struct SpeedRow {
    const char* name;
    int speed;
    // Milliseconds for frames 0, 1 and 2.
    QList<int> durations;
};

// Expected durations are the ones at speed 100 times 100 / speed, in whole milliseconds: at 33 the
// first is 1200 * 100 / 33 = 3636. That formula has no value at speed 0, where 0 is expected
// instead.
const SpeedRow SpeedRows[] = {
    {.name = "speed 100", .speed = 100, .durations = {1200, 1200, 3600}},
    {.name = "twice as fast", .speed = 200, .durations = {600, 600, 1800}},
    {.name = "the fastest", .speed = 1000, .durations = {120, 120, 360}},
    {.name = "above the range clamps to 1000", .speed = 5000, .durations = {120, 120, 360}},
    {.name = "speed 0 holds the frame", .speed = 0, .durations = {0, 0, 0}},
    {.name = "below the range clamps to 0", .speed = -20, .durations = {0, 0, 0}},
    {.name = "a third of the speed", .speed = 33, .durations = {3636, 3636, 10909}},
};

class GuideSpeed : public testing::TestWithParam<SpeedRow> {};

TEST_P(GuideSpeed, StoredUnitsLastTwelveMillisecondsAtSpeedHundred) {
    const SpeedRow& row = GetParam();
    const std::unique_ptr<GuideAnimation> guide = Load(CommittedGuide());
    ASSERT_TRUE(guide);
    guide->SetAnimationSpeed(row.speed);
    EXPECT_EQ(guide->AnimationSpeed(), std::clamp(row.speed, 0, 1000));
    EXPECT_EQ(QList<int>({guide->FrameDuration(0), guide->FrameDuration(1), guide->FrameDuration(2)}),
              row.durations);
}

INSTANTIATE_TEST_SUITE_P(Rows, GuideSpeed, testing::ValuesIn(SpeedRows), mirelo::test::RowName{});

TEST(GuideAnimationTest, FramesFollowEachOtherInOrderAndLoop) {
    const std::unique_ptr<GuideAnimation> guide = Load(CommittedGuide());
    ASSERT_TRUE(guide);
    guide->SetAnimationSpeed(1000); // 120, 120 and 360 ms
    QList<int> order;
    QList<qint64> shownAt;
    QElapsedTimer clock;
    // Connected before the animation starts because the announcement of frame 0 is expected too.
    QObject::connect(guide.get(), &GuideAnimation::FrameChanged, [&](int index) {
        order.append(index);
        shownAt.append(clock.elapsed());
    });
    clock.start();
    guide->SetAnimate(true);
    // Returns as soon as five frames have come; 20 seconds is only the limit for a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return order.size() >= 5; }, 20000));
    // Stops here if frames are lacking, since the checks below index shownAt up to 3.
    ASSERT_GE(order.size(), 5);
    EXPECT_EQ(order.mid(0, 5), QList<int>({0, 1, 2, 0, 1}));
    // Never sooner than the stretched delay (a little slack for timer rounding); later is only load.
    EXPECT_GE(shownAt[1] - shownAt[0], 114);
    // The limits are 95 percent of the nominal delays: 114 of 120 and 342 of 360.
    EXPECT_GE(shownAt[2] - shownAt[1], 114);
    // The long delay of frame 2 lies between its own signal and the return to frame 0.
    EXPECT_GE(shownAt[3] - shownAt[2], 342);
    guide->SetAnimate(false);
}

struct LoopRow {
    const char* name;
    std::optional<quint16> loops;
    QList<int> order;
};

// The stored count is the number of repeats after the first pass, so 1 gives two passes and six
// signals.
const LoopRow LoopRows[] = {
    {.name = "no loop extension plays once", .loops = std::nullopt, .order = {0, 1, 2}},
    {.name = "loop count 1 repeats once", .loops = quint16(1), .order = {0, 1, 2, 0, 1, 2}},
};

class GuideLoopCount : public testing::TestWithParam<LoopRow> {};

TEST_P(GuideLoopCount, DecidesHowOftenFramesRepeat) {
    const LoopRow& row = GetParam();
    const std::unique_ptr<GuideAnimation> animation = Load(TinyGif({1, 1, 1}, row.loops));
    ASSERT_TRUE(animation);
    QList<int> order;
    QObject::connect(animation.get(), &GuideAnimation::FrameChanged, [&](int index) { order.append(index); });
    animation->SetAnimate(true);
    // The animation is expected to switch itself off after the last pass; nothing here calls
    // SetAnimate(false).
    EXPECT_TRUE(QTest::qWaitFor([&] { return !animation->Animate(); }, 20000));
    QTest::qWait(50); // nothing more comes
    EXPECT_EQ(order, row.order);
    // The last frame stays current instead of going back to 0.
    EXPECT_EQ(animation->CurrentFrame(), 2);
}

INSTANTIATE_TEST_SUITE_P(Rows, GuideLoopCount, testing::ValuesIn(LoopRows), mirelo::test::RowName{});

// The data is made when the row runs: the committed guide is a resource, not there before main().
struct NoPictureRow {
    const char* name;
    QByteArray (*data)();
};

const NoPictureRow NoPictureRows[] = {
    {.name = "not a picture", .data = [] { return QByteArray("this is no gif"); }},
    {.name = "nothing at all", .data = [] { return QByteArray(); }},
    {.name = "a GIF cut off after its screen descriptor", .data = [] { return CommittedGuide().left(13); }},
};

class DataWithoutAPicture : public testing::TestWithParam<NoPictureRow> {};

TEST_P(DataWithoutAPicture, IsRefused) {
    QString error;
    // A refusal has two parts: a null result and a text that says why.
    EXPECT_FALSE(GuideAnimation::Load(GetParam().data(), "gif", &error));
    EXPECT_FALSE(error.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows, DataWithoutAPicture, testing::ValuesIn(NoPictureRows),
                         mirelo::test::RowName{});

TEST(GuideAnimationTest, LabelShowsTheCurrentFrameAtThePictureSize) {
    const std::unique_ptr<GuideAnimation> guide = Load(CommittedGuide());
    ASSERT_TRUE(guide);
    QLabel label;
    // Starts with a different size so that the check below proves ShowOn resized the label.
    label.resize(10, 10);
    guide->ShowOn(&label);
    EXPECT_EQ(label.size(), QSize(280, 498));
    guide->SetAnimationSpeed(1000);
    guide->SetAnimate(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return guide->CurrentFrame() == 1; }, 20000));
    // QPixmap has no comparison of its own, so the pixels are compared as images.
    EXPECT_EQ(label.pixmap().toImage(), guide->Frame(1).toImage());
    // If the two frames were alike, the check above could not tell a label stuck on frame 0.
    EXPECT_NE(guide->Frame(0).toImage(), guide->Frame(1).toImage());
}

} // namespace
} // namespace mirelo

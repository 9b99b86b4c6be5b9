/*
 * Asks the board to resolve share texts and checks the answer's status and fields, and that no
 * file is fetched. Resolve blocks its caller until there is an answer, so it runs on a second
 * thread while the test's thread serves events. The later tests cover the ways a wait ends without
 * a result: too many resolves, a stopped board and a timeout. Settings have to be changed before
 * Start, which moves them into the board.
 */
#include "server/BoardScene.h"
#include "support/RowName.h"

// A resolve: the item's fields, the addresses its files would come from, and the Referer those hosts
// want, without a request to a file host and without a record.
namespace mirelo::test {
namespace {

const QString First = QString::fromLatin1(FirstId);

// `referer` has three cases: nullopt leaves the choice to the source that answered, a null QString
// inside the optional means send none, and any other text is used as given.
struct RefererRow {
    const char* name;
    bool slidesRefuse;              // the source that sends a Referer refuses: the feed answers
    std::optional<QString> referer; // --referer
    QString expected;
};

const RefererRow RefererRows[] = {
    {.name = "the answering source's",
     .slidesRefuse = false,
     .referer = std::nullopt,
     .expected = u"https://www.douyin.com/"_qs},
    {.name = "none after the feed", .slidesRefuse = true, .referer = std::nullopt, .expected = QString()},
    {.name = "the one given",
     .slidesRefuse = false,
     .referer = u"https://example.test/"_qs,
     .expected = u"https://example.test/"_qs},
    {.name = "none when told to send none",
     .slidesRefuse = false,
     .referer = QString(),
     .expected = QString()},
};

class BoardResolve : public testing::TestWithParam<RefererRow> {};

TEST_P(BoardResolve, GivesTheFieldsTheAddressesAndTheReferer) {
    const RefererRow& row = GetParam();
    BoardScene scene;
    const QString link = scene.service.AddItem({FirstId, MakeVideo(100 * 1024, 41)});
    scene.service.SetSlidesInfoRefuses(row.slidesRefuse);
    BoardSettings settings = scene.Settings();
    settings.job.referer = row.referer;
    JobBoard& board = scene.Start(std::move(settings));
    // The link sits between other words, as in a copied share text; the `link` field below must
    // hold the link alone.
    const BoardAnswer answer = ResolveOffThread(board, u"看看【小雨的作品】 "_qs + link + u" 复制此链接"_qs);
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const QJsonObject resolved = ObjectOf(answer.body);
    EXPECT_EQ(resolved[u"id"_qs].toString(), First);
    EXPECT_EQ(resolved[u"link"_qs].toString(), link);
    EXPECT_EQ(resolved[u"kind"_qs].toString(), u"video"_qs);
    EXPECT_EQ(resolved[u"author"_qs].toString(), u"小雨"_qs);
    EXPECT_EQ(resolved[u"desc"_qs].toString(), u"春天的第一场雨 #vlog"_qs);
    EXPECT_EQ(resolved[u"rendition"_qs].toString(), u"play"_qs);
    // The whole array is compared: with the default settings no cover or music address may join
    // the video's.
    EXPECT_EQ(resolved[u"urls"_qs].toArray(), QJsonArray{scene.service.CleanPlayAddress(FirstId)});
    EXPECT_EQ(resolved[u"referer"_qs].toString(), row.expected);
    // Only the presence of these fields is checked, not their values.
    for (const char* key : {"date", "duration_ms", "width", "height", "author_id"})
        EXPECT_TRUE(resolved.contains(QLatin1String(key))) << key;
    // Nothing fetched, nothing kept, no job listed.
    EXPECT_EQ(scene.service.FileTargets(), QList<QByteArray>());
    EXPECT_TRUE(scene.service.PlayHost().Requests().empty());
    // Hidden files are listed too, so a file whose name starts with a dot would also be noticed.
    EXPECT_EQ(QDir(scene.videos).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_EQ(ObjectOf(board.List(0, 10).body)[u"total"_qs].toInteger(), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, BoardResolve, testing::ValuesIn(RefererRows), RowName{});

TEST(BoardResolveExtras, ListsTheCoverAndMusicTheDefaultsAskFor) {
    BoardScene scene;
    const QString link = scene.service.AddItem({FirstId, MakeVideo(100 * 1024, 42)});
    BoardSettings settings = scene.Settings();
    // Resolve takes only a text, so the cover and the music can be asked for only through the
    // board's defaults.
    settings.defaults.cover = true;
    settings.defaults.music = true;
    JobBoard& board = scene.Start(std::move(settings));
    const BoardAnswer answer = ResolveOffThread(board, link);
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const QJsonArray urls = ObjectOf(answer.body)[u"urls"_qs].toArray();
    // The order is part of the check: video, cover, music. The extra parentheses keep the macro
    // from splitting the list at its commas.
    EXPECT_EQ(urls, (QJsonArray{scene.service.CleanPlayAddress(FirstId),
                                scene.service.CoverUrl(FirstId, SimulatedService::CoverField::Origin),
                                scene.service.MusicUrl(FirstId)}));
    EXPECT_EQ(scene.service.FileTargets(), QList<QByteArray>());
}

// `arrange` is a function because the table is built before any scene exists; the test runs it on
// its own service. `words` is only the start of the expected error, so what follows may vary.
struct ResolveFailRow {
    const char* name;
    std::function<QString(SimulatedService&)> arrange; // gives the text
    int status;
    QString words;
};

// The status tells where it failed: 422 when the service has no such item, 502 when the share host
// cannot be reached, 400 when the text holds no link.
const ResolveFailRow ResolveFailRows[] = {
    {.name = "an item the service no longer has",
     .arrange =
         [](SimulatedService& service) {
             service.SetItemInfoMode(SimulatedService::ItemInfoMode::Removed);
             return service.AddItem({SecondId, MakeVideo(1000, 9)});
         },
     .status = 422,
     .words = u"no item: "_qs},
    {.name = "a share host that does not answer",
     .arrange = [](SimulatedService&) { return u"https://127.0.0.1:1/abc/"_qs; },
     .status = 502,
     .words = u"share link: "_qs},
    {.name = "a text without a link",
     .arrange = [](SimulatedService&) { return u"复制打开抖音，看看【小雨的作品】"_qs; },
     .status = 400,
     .words = u"no share link of the service in the text"_qs},
};

class BoardResolveFails : public testing::TestWithParam<ResolveFailRow> {};

TEST_P(BoardResolveFails, SaysWhy) {
    const ResolveFailRow& row = GetParam();
    BoardScene scene;
    const QString text = row.arrange(scene.service);
    JobBoard& board = scene.Start();
    const BoardAnswer answer = ResolveOffThread(board, text);
    EXPECT_EQ(answer.status, row.status);
    const QString error = ObjectOf(answer.body)[u"error"_qs].toString();
    EXPECT_TRUE(error.startsWith(row.words)) << error.toStdString();
    EXPECT_EQ(scene.service.FileTargets(), QList<QByteArray>());
}

INSTANTIATE_TEST_SUITE_P(Rows, BoardResolveFails, testing::ValuesIn(ResolveFailRows), RowName{});

TEST(BoardResolveBounds, TooManyWaitingOrAStoppedBoardAnswer503) {
    BoardScene scene;
    const QString link = scene.service.AddItem({FirstId, MakeVideo(1000, 43)});
    BoardSettings settings = scene.Settings();
    // With a bound of 0 the very first resolve is one too many, so no crowd of threads is needed.
    settings.maxResolves = 0;
    JobBoard& crowded = scene.Start(std::move(settings));
    const BoardAnswer full = ResolveOffThread(crowded, link);
    EXPECT_EQ(full.status, 503);
    EXPECT_TRUE(full.retryAfterSeconds.has_value());

    // Ends the first board; `crowded` refers to nothing from here on.
    scene.board.reset();
    JobBoard& board = scene.Start();
    board.Shutdown();
    EXPECT_EQ(ResolveOffThread(board, link).status, 503);
    // Both boards used this service, so this shows that neither refusal asked it for the item.
    EXPECT_TRUE(scene.service.ItemRequests().isEmpty());
}

TEST(BoardResolveBounds, AStopReleasesAResolveThatWaits) {
    BoardScene scene;
    const QString link = scene.service.AddItem({FirstId, MakeVideo(1000, 44)});
    // The item routes hold their answer back: the resolve is still waiting when the board stops.
    std::atomic<bool> asked{false};
    std::atomic<bool> released{false};
    scene.service.OverridePages([&](const ReceivedRequest& request) -> std::optional<Answer> {
        if (AskedItemId(request)) {
            asked = true;
            // Blocks whichever thread calls this handler. That cannot be the test's thread, which
            // has to go on to set `released`.
            while (!released)
                QThread::msleep(5);
        }
        return std::nullopt;
    });
    JobBoard& board = scene.Start();
    BoardAnswer answer;
    std::atomic<bool> done{false};
    // ResolveOffThread would return only after the answer, but Shutdown has to come while the
    // resolve waits. `answer` needs no lock: it is written before `done` is set and read after the
    // join.
    std::thread http([&] {
        answer = board.Resolve(link);
        done = true;
    });
    const bool held = ServeUntil([&] { return asked.load(); });
    board.Shutdown();
    // `released` is still false, so an answer now comes from the stop and not from the held page.
    const bool answered = ServeUntil([&] { return done.load(); });
    // Both steps come before the asserts: a failed ASSERT returns at once, and destroying a thread
    // that was not joined ends the whole program.
    released = true;
    http.join();
    ASSERT_TRUE(held);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answer.status, 503);
}

TEST(BoardResolveBounds, AResolveThatTakesTooLongIsGivenUpOn) {
    BoardScene scene;
    const QString link = scene.service.AddItem({FirstId, MakeVideo(1000, 45)});
    std::atomic<bool> released{false};
    scene.service.OverridePages([&](const ReceivedRequest& request) -> std::optional<Answer> {
        // Requests that ask for no item pass at once; one that does is held until the test lets
        // go.
        while (AskedItemId(request) && !released)
            QThread::msleep(5);
        return std::nullopt;
    });
    BoardSettings settings = scene.Settings();
    // The item's answer is held for longer than these 50 ms by design, so the timeout is what ends
    // the wait, with 504 and not the 503 of a stop.
    settings.resolveTimeout = std::chrono::milliseconds(50);
    JobBoard& board = scene.Start(std::move(settings));
    const BoardAnswer answer = ResolveOffThread(board, link);
    // Set before the checks and before the scene goes, so that the handler's loop, which reads
    // this local variable, can end.
    released = true;
    EXPECT_EQ(answer.status, 504);
    EXPECT_TRUE(ObjectOf(answer.body)[u"error"_qs].toString().contains(u"not resolved in time"_qs));
    EXPECT_EQ(scene.service.FileTargets(), QList<QByteArray>());
}

} // namespace
} // namespace mirelo::test

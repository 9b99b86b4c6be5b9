/*
 * Runs FetchEntry against a scripted file host and then counts the requests that arrived.
 * FileHostScene turns a row's plans into entries and uses one fetcher and one context for all of
 * them, so an address found gone by one entry stays known to the next. For that reason a row's
 * entries must be fetched in their given order. A new scene is built for each row and each setting
 * of the limits, which keeps that knowledge from carrying over.
 */
#include "job/EntryDownload.h"

#include "save/OutputFolder.h"
#include "support/MediaBytes.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/ScriptedServer.h"
#include "support/VideoBytes.h"
#include "text/ByteSize.h"

#include <QHash>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

// The entries of one item against one file host: which addresses are asked for, how often, and which
// size limit holds for each kind of file.
namespace mirelo::test {
namespace {

const QString ItemId = u"7001"_qs;

// What the file host serves at a path: its file, a status, or a redirect.
struct Served {
    // Plays no part when a location is set, because the handler looks at the location first.
    int status = 200;
    QByteArray location = {}; // a 302 to this path
};

// The path seeds the content, so the same path gives the same bytes each time within a run. The
// limit test relies on this: it takes a file's size from here and expects the host to serve
// exactly that size.
QByteArray FileAt(const QByteArray& path) {
    if (path.endsWith(".mp4"))
        return MakeVideo(4096, static_cast<unsigned>(qHash(path)));
    if (path.endsWith(".mp3"))
        return MakeMp3(static_cast<unsigned>(qHash(path)));
    return MakeJpeg(static_cast<unsigned>(qHash(path)));
}

// Must follow the same endings as FileAt, or the announced type would contradict the bytes.
QByteArray TypeOf(const QByteArray& path) {
    return path.endsWith(".mp4") ? "video/mp4" : path.endsWith(".mp3") ? "audio/mpeg" : "image/jpeg";
}

// One entry of the item: its addresses are paths on the file host.
struct EntryPlan {
    EntryRole role;
    QList<QByteArray> paths;
    int renditions = 0; // a video's: how many of its paths lead the list as renditions
};

class FileHostScene {
public:
    explicit FileHostScene(std::map<QByteArray, Served> served) {
        m_server.SetHandler([served = std::move(served)](const ReceivedRequest& request) {
            const auto found = served.find(request.target);
            if (found == served.end())
                return Answer::WithBody(200, FileAt(request.target),
                                        {"Content-Type: " + TypeOf(request.target)});
            if (!found->second.location.isEmpty())
                return Answer::Redirect(found->second.location);
            return Answer::WithBody(found->second.status, "not here", {"Content-Type: text/plain"});
        });
        m_folder = OutputFolder::Open(m_temp.path());
        m_context.fetcher = &m_fetcher;
        m_context.folder = m_folder;
        m_context.itemId = ItemId;
        // 1,048,576 bytes, roomy enough that no limit decides a row about gone addresses. The
        // limit test overwrites all three values through Context().
        m_context.maxVideoBytes = 1 << 20;
        m_context.maxImageBytes = 1 << 20;
        m_context.maxMusicBytes = 1 << 20;
    }

    DownloadEntry Entry(const EntryPlan& plan, int place) const {
        DownloadEntry entry;
        entry.role = plan.role;
        // A clip falls through to the video family and a cover shares the image family; the size
        // limits expected further down follow the same grouping.
        entry.family = plan.role == EntryRole::Music                                    ? MediaFamily::Audio
                       : plan.role == EntryRole::Image || plan.role == EntryRole::Cover ? MediaFamily::Image
                                                                                        : MediaFamily::Video;
        // A video or clip has its ending from the start. For the other kinds it stays empty, as it
        // depends on the bytes that arrive.
        const bool named = entry.family == MediaFamily::Video;
        // The place counts from zero, so the first entry becomes 7001_1 and the second 7001_2.
        // Entries of one scene share a folder and need different stems.
        entry.stem = ItemId + u"_%1"_qs.arg(place + 1);
        entry.ending = named ? u".mp4"_qs : QString();
        entry.label = u"entry %1"_qs.arg(place + 1);
        for (const QByteArray& path : plan.paths)
            entry.addresses.append(m_server.Url(QString::fromLatin1(path)));
        // Rendition n belongs to address n. With the paths r1, r2, play and a count of 2, the
        // first two are renditions and the last is the play address.
        for (int n = 0; n < plan.renditions; ++n) {
            Rendition rendition;
            rendition.gearName = u"gear %1"_qs.arg(n);
            entry.renditions.append(rendition);
        }
        return entry;
    }

    EntryFetched Fetch(const EntryPlan& plan, int place) { return FetchEntry(Entry(plan, place), m_context); }

    // Counts requests as the host received them, so each retry adds one, and a redirect counts
    // once for the path it left and once for the path it led to.
    int Asked(const QByteArray& path) const {
        int count = 0;
        for (const ReceivedRequest& request : m_server.Requests())
            count += request.target == path ? 1 : 0;
        return count;
    }

    EntryContext& Context() { return m_context; }

private:
    // Members are destroyed from last to first: the context and the folder go before the fetcher
    // it points to, and the temporary directory is removed last.
    QTemporaryDir m_temp;
    ScriptedServer m_server;
    TMyQQ m_fetcher;
    std::shared_ptr<OutputFolder> m_folder;
    EntryContext m_context;
};

// ---- A final client error is never asked again in the job ------------------------------------------------

struct GoneRow {
    const char* name;
    std::map<QByteArray, Served> served; // every other path serves its file
    QList<EntryPlan> entries;            // fetched in order, as one item's
    QList<bool> ready;                   // each entry's outcome
    // A zero asserts that the path was never requested. A path left out of the map is not checked
    // at all.
    std::map<QByteArray, int> asked;     // requests each path received
};

// 404, 403 and 410 are final: one request, even if the address is listed twice. 408 and 429 are
// not, so an address listed twice gets four requests in total. A play address that is itself asked
// and refused ends the video, fallback unasked; one that a rendition already found gone is passed
// over, and the fallback is tried. In the third row "/r1.mp4" stands first as the rendition and
// then as the play address. Images simply go on to their next address.
const GoneRow GoneRows[] = {
    {.name = "a 404 rendition is asked once before the next",
     .served = {{"/r1.mp4", {.status = 404}}},
     .entries = {{EntryRole::Video, {"/r1.mp4", "/r2.mp4", "/play.mp4"}, 2}},
     .ready = {true},
     .asked = {{"/r1.mp4", 1}, {"/r2.mp4", 1}, {"/play.mp4", 0}}},
    {.name = "two renditions at one gone address ask it once",
     .served = {{"/r1.mp4", {.status = 404}}},
     .entries = {{EntryRole::Video, {"/r1.mp4", "/r1.mp4", "/play.mp4"}, 2}},
     .ready = {true},
     .asked = {{"/r1.mp4", 1}, {"/play.mp4", 1}}},
    {.name = "a play address a rendition found gone gives way to the fallback unasked",
     .served = {{"/r1.mp4", {.status = 404}}},
     .entries = {{EntryRole::Video, {"/r1.mp4", "/r1.mp4", "/fallback.mp4"}, 1}},
     .ready = {true},
     .asked = {{"/r1.mp4", 1}, {"/fallback.mp4", 1}}},
    {.name = "a 403 play address ends the video after one request",
     .served = {{"/play.mp4", {.status = 403}}},
     .entries = {{EntryRole::Video, {"/play.mp4", "/fallback.mp4"}, 0}},
     .ready = {false},
     .asked = {{"/play.mp4", 1}, {"/fallback.mp4", 0}}},
    {.name = "408 says not now and is asked again",
     .served = {{"/r1.mp4", {.status = 408}}},
     .entries = {{EntryRole::Video, {"/r1.mp4", "/r1.mp4", "/play.mp4"}, 2}},
     .ready = {true},
     .asked = {{"/r1.mp4", 4}, {"/play.mp4", 1}}},
    {.name = "429 says not now and is asked again",
     .served = {{"/a.jpg", {.status = 429}}},
     .entries = {{EntryRole::Image, {"/a.jpg", "/b.jpg"}}, {EntryRole::Image, {"/a.jpg", "/c.jpg"}}},
     .ready = {true, true},
     .asked = {{"/a.jpg", 4}, {"/b.jpg", 1}, {"/c.jpg", 1}}},
    {.name = "an image address gone for one image is not asked for the next",
     .served = {{"/a.jpg", {.status = 404}}},
     .entries = {{EntryRole::Image, {"/a.jpg", "/b.jpg"}}, {EntryRole::Cover, {"/a.jpg", "/c.jpg"}}},
     .ready = {true, true},
     .asked = {{"/a.jpg", 1}, {"/b.jpg", 1}, {"/c.jpg", 1}}},
    {.name = "the gone file a redirect ended at is not asked again",
     .served = {{"/p1.jpg", {.location = "/gone.jpg"}}, {"/gone.jpg", {.status = 410}}},
     .entries = {{EntryRole::Image, {"/p1.jpg", "/b.jpg"}}, {EntryRole::Image, {"/gone.jpg", "/c.jpg"}}},
     .ready = {true, true},
     .asked = {{"/p1.jpg", 1}, {"/gone.jpg", 1}, {"/b.jpg", 1}, {"/c.jpg", 1}}},
};

class GoneAddresses : public testing::TestWithParam<GoneRow> {};

TEST_P(GoneAddresses, AreAskedOncePerJob) {
    const GoneRow& row = GetParam();
    // One scene for the whole row; a scene per entry would forget the gone addresses and lose the
    // earlier requests from the count.
    FileHostScene scene(row.served);
    QList<bool> ready;
    for (int place = 0; place < row.entries.size(); ++place)
        ready.append(scene.Fetch(row.entries[place], place).Ready());
    EXPECT_EQ(ready, row.ready);
    for (const auto& [path, times] : row.asked)
        EXPECT_EQ(scene.Asked(path), times) << path.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, GoneAddresses, testing::ValuesIn(GoneRows), RowName{});

// ---- Each kind of file has its own size limit ------------------------------------------------------------

struct LimitRow {
    const char* name;
    EntryPlan entry;
    // A pointer to member, so the test can loop over the three limits and treat this one
    // differently.
    qint64 EntryContext::*limit; // the one that holds for it
};

// Each entry has a single address, so a file refused for its size can't be replaced by another
// one.
const LimitRow LimitRows[] = {
    {.name = "a video", .entry = {EntryRole::Video, {"/v.mp4"}}, .limit = &EntryContext::maxVideoBytes},
    {.name = "a live photo's clip",
     .entry = {EntryRole::Clip, {"/c.mp4"}},
     .limit = &EntryContext::maxVideoBytes},
    {.name = "an image", .entry = {EntryRole::Image, {"/i.jpg"}}, .limit = &EntryContext::maxImageBytes},
    {.name = "a cover", .entry = {EntryRole::Cover, {"/k.jpg"}}, .limit = &EntryContext::maxImageBytes},
    {.name = "the music", .entry = {EntryRole::Music, {"/m.mp3"}}, .limit = &EntryContext::maxMusicBytes},
};

class FamilyLimits : public testing::TestWithParam<LimitRow> {};

TEST_P(FamilyLimits, HoldEachForItsOwnKind) {
    const LimitRow& row = GetParam();
    const qint64 size = FileAt(row.entry.paths.front()).size();
    qint64 EntryContext::*const limits[] = {&EntryContext::maxVideoBytes, &EntryContext::maxImageBytes,
                                            &EntryContext::maxMusicBytes};
    {
        SCOPED_TRACE("its own limit one byte short, the others far off");
        FileHostScene scene({});
        // If the wrong limit were applied, it would be a hundred times the file's size and let the
        // file through, so the refusal shows that the right one was used.
        for (qint64 EntryContext::*limit : limits)
            scene.Context().*limit = limit == row.limit ? size - 1 : size * 100;
        const EntryFetched fetched = scene.Fetch(row.entry, 0);
        EXPECT_FALSE(fetched.Ready());
        // Checks the reason as well, so that a fetch failing for some other cause doesn't pass as
        // a limit that held.
        EXPECT_TRUE(fetched.error.contains(
            u"announces %1, more than the limit of %2"_qs.arg(SizeText(size), SizeText(size - 1))))
            << fetched.error.toStdString();
    }
    {
        SCOPED_TRACE("its own limit exactly its size, the others one byte short");
        FileHostScene scene({});
        // The reverse case: a file of exactly the limit is still accepted, and applying either of
        // the other limits as well would refuse it by one byte.
        for (qint64 EntryContext::*limit : limits)
            scene.Context().*limit = limit == row.limit ? size : size - 1;
        const EntryFetched fetched = scene.Fetch(row.entry, 0);
        EXPECT_TRUE(fetched.Ready()) << fetched.error.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, FamilyLimits, testing::ValuesIn(LimitRows), RowName{});

} // namespace
} // namespace mirelo::test

/*
 * Requests files under /files/ from a running TestServer and checks the status, headers and bytes
 * that come back. Two things decide whether a file is served: the board must name its path as
 * recorded, and the HTTP side must accept the name and what it finds on disk. Tests therefore
 * record a path on the fake board before asking for it, or record everything to leave the HTTP
 * side's checks on their own. After the names come byte ranges, entity tags, HEAD, content types
 * told from the bytes, and the file name offered to clients.
 */
#include "TestServer.h"
#include "support/MediaBytes.h"
#include "support/RowName.h"
#include "support/TestFiles.h"
#include "support/VideoBytes.h"

#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

using namespace mirelo;
using namespace mirelo::test;

namespace {

// A folder with a saved video, a file nobody recorded, a link to the video, a link to a folder and a
// file outside the served folder.
class FilesFixture {
public:
    FilesFixture() {
        // The subfolder has to exist before the clip can be written into it.
        QDir(m_server.Path({})).mkpath(u"a"_qs);
        WriteBytes(m_server.Path(u"a/clip.mp4"_qs), m_video);
        WriteBytes(m_server.Path(u"unrecorded.mp4"_qs), m_video);
        // The target is relative and resolves inside the served folder, to a file that is itself
        // served. A 404 for this name is therefore about the link, not about where it leads.
        // Checking the result matters, because a link that was never made would give the same 404.
        EXPECT_EQ(::symlink("a/clip.mp4", QFile::encodeName(m_server.Path(u"link.mp4"_qs)).constData()), 0);
        EXPECT_EQ(::symlink("a", QFile::encodeName(m_server.Path(u"folder"_qs)).constData()), 0);
        // Opening a pipe for reading normally blocks until something opens it for writing, and
        // nothing here does. A server that simply opened the name would hang instead of answering.
        EXPECT_EQ(::mkfifo(QFile::encodeName(m_server.Path(u"pipe.mp4"_qs)).constData(), 0600), 0);
        // This lies in a temporary folder of its own, so it can be reached from the served folder
        // just by climbing out with dot-dots.
        WriteBytes(m_outside.filePath(u"secret"_qs), "not to be served");
    }
    TestServer& Server() { return m_server; }
    const QByteArray& Video() const { return m_video; }
    // The outside file, as a path from the served folder.
    QByteArray OutsideRelative() const {
        return QDir(m_server.Path({})).relativeFilePath(m_outside.filePath(u"secret"_qs)).toUtf8();
    }

private:
    TestServer m_server;
    QTemporaryDir m_outside;
    // The length of 1000 is relied on by the range rows and by the Content-Length check. Member
    // initialisers run before the constructor's body, so the bytes are ready when the files are
    // written.
    QByteArray m_video = MakeVideo(1000, 7);
};

struct NameRow {
    const char* name;
    // Sent with its escapes as they stand; decoding them is the server's part.
    const char* target;
    int status;
};

// Many refused names would reach the real clip if they were tidied up: "a/%2E%2E/a/clip.mp4"
// decodes and folds to "a/clip.mp4", and so does "a//clip.mp4". They must be refused, not
// normalised. An escape as such is fine, as %69 is just the letter i, but %2f must not turn into a
// separator. "%2." is broken because a dot is no hex digit, and a lone %ff byte can't occur in
// UTF-8.
const NameRow NameRows[] = {
    {.name = "the saved file", .target = "/files/a/clip.mp4", .status = 200},
    {.name = "a plain letter escaped", .target = "/files/a/cl%69p.mp4", .status = 200},
    {.name = "a dot-dot segment", .target = "/files/../a/clip.mp4", .status = 404},
    {.name = "an escaped dot-dot", .target = "/files/%2e%2e/a/clip.mp4", .status = 404},
    {.name = "an escaped dot-dot in capitals", .target = "/files/a/%2E%2E/a/clip.mp4", .status = 404},
    {.name = "a dot segment", .target = "/files/a/./clip.mp4", .status = 404},
    {.name = "an escaped slash", .target = "/files/a%2fclip.mp4", .status = 404},
    {.name = "an empty segment", .target = "/files/a//clip.mp4", .status = 404},
    {.name = "an escaped nul", .target = "/files/a/clip.mp4%00", .status = 404},
    {.name = "a broken escape", .target = "/files/a/clip%2.mp4", .status = 404},
    {.name = "bytes that are not utf-8", .target = "/files/a/clip%ff.mp4", .status = 404},
    {.name = "a link planted as a file", .target = "/files/link.mp4", .status = 404},
    {.name = "a link planted as a folder", .target = "/files/folder/clip.mp4", .status = 404},
    {.name = "a pipe planted as a file", .target = "/files/pipe.mp4", .status = 404},
    {.name = "a folder", .target = "/files/a", .status = 404},
    {.name = "no name", .target = "/files/", .status = 404},
};

class FileNameTest : public testing::TestWithParam<NameRow> {};

// The board here names every path as recorded, so only the HTTP side's own checks keep a name out.
TEST_P(FileNameTest, ServesOnlyAPlainFileBelowTheFolder) {
    FilesFixture files;
    files.Server().Board().RecordEverything();
    const HttpReply reply = files.Server().Get(GetParam().target);
    EXPECT_EQ(reply.status, GetParam().status);
    if (GetParam().status == 200)
        EXPECT_EQ(reply.body, files.Video());
    else
        EXPECT_EQ(reply.Header("content-type"), "application/json; charset=utf-8");
}

INSTANTIATE_TEST_SUITE_P(Rows, FileNameTest, testing::ValuesIn(NameRows), RowName{});

TEST(FileNameTest, AFileOutsideTheFolderIsNotServedThroughDotDots) {
    FilesFixture files;
    files.Server().Board().RecordEverything();
    const QByteArray outside = files.OutsideRelative();
    // Everything below rests on the path really climbing out. Without the leading dot-dot the 404s
    // would prove nothing, so the test stops here.
    ASSERT_TRUE(outside.startsWith("../"));
    EXPECT_EQ(files.Server().Get("/files/" + outside).status, 404);
    // replace() changes the array in place, hence the copy of the constant. This spelling hides
    // the dots and the next one hides the slashes, which makes the whole path look like a single
    // segment.
    EXPECT_EQ(files.Server().Get("/files/" + QByteArray(outside).replace("..", "%2e%2e")).status, 404);
    EXPECT_EQ(files.Server().Get("/files/" + QByteArray(outside).replace("/", "%2F")).status, 404);
}

TEST(FileNameTest, AFileNoJobRecordedIsNotServed) {
    FilesFixture files;
    files.Server().Board().Record(u"a/clip.mp4"_qs);
    // The file exists and its name is in order, so what keeps it back is that the board has no
    // record of it.
    EXPECT_EQ(files.Server().Get("/files/unrecorded.mp4").status, 404);
    EXPECT_EQ(files.Server().Get("/files/a/clip.mp4").status, 200);
    EXPECT_TRUE(files.Server().Board().Calls().contains(u"recorded? a/clip.mp4"_qs))
        << "the board is asked by the path decoded and joined";
}

struct RangeRow {
    const char* name;
    const char* range;
    int status;
    // Both ends are inclusive, as in the header itself. With 416 no part is sent and the two go
    // unread.
    qint64 first; // of the bytes sent, with 206
    qint64 last;
};

// For 1000 bytes, "bytes=-100" starts at 1000 - 100 = 900 and "bytes=-5000" is held at 0. An end
// of 2000 is lowered to 999, the last offset. A start of 1000 lies just behind that offset, so
// nothing can be sent and the answer is 416. Several ranges, reversed ones, words and foreign
// units are ignored, not refused: the whole file comes with 200.
const RangeRow RangeRows[] = {
    {.name = "the first hundred", .range = "bytes=0-99", .status = 206, .first = 0, .last = 99},
    {.name = "from an offset on", .range = "bytes=900-", .status = 206, .first = 900, .last = 999},
    {.name = "the last hundred", .range = "bytes=-100", .status = 206, .first = 900, .last = 999},
    {.name = "more of the end than there is", .range = "bytes=-5000", .status = 206, .first = 0, .last = 999},
    {.name = "past the end clamped", .range = "bytes=990-2000", .status = 206, .first = 990, .last = 999},
    {.name = "one byte", .range = "bytes=5-5", .status = 206, .first = 5, .last = 5},
    {.name = "starting at the end", .range = "bytes=1000-", .status = 416, .first = 0, .last = 0},
    {.name = "the last zero bytes", .range = "bytes=-0", .status = 416, .first = 0, .last = 0},
    {.name = "two ranges", .range = "bytes=0-1,5-6", .status = 200, .first = 0, .last = 999},
    {.name = "a reversed range", .range = "bytes=5-1", .status = 200, .first = 0, .last = 999},
    {.name = "words", .range = "bytes=abc", .status = 200, .first = 0, .last = 999},
    {.name = "another unit", .range = "items=0-1", .status = 200, .first = 0, .last = 999},
};

class FileRangeTest : public testing::TestWithParam<RangeRow> {};

TEST_P(FileRangeTest, SendsThePartAsked) {
    const RangeRow& row = GetParam();
    FilesFixture files;
    files.Server().Board().Record(u"a/clip.mp4"_qs);
    const HttpReply reply = files.Server().Get("/files/a/clip.mp4", {"Range: " + QByteArray(row.range)});
    EXPECT_EQ(reply.status, row.status);
    EXPECT_EQ(reply.Header("accept-ranges"), "bytes");
    if (row.status == 416) {
        // The star stands where the range would be, and the size after it lets the client ask
        // again within bounds.
        EXPECT_EQ(reply.Header("content-range"), "bytes */1000");
        return;
    }
    // The added one accounts for the inclusive end: 990 to 999 is mid(990, 10), and 5 to 5 is one
    // byte.
    EXPECT_EQ(reply.body, files.Video().mid(row.first, row.last - row.first + 1));
    // A 200 must not carry this header at all; Header returns an empty array for a missing one,
    // which equals the empty one expected here.
    EXPECT_EQ(reply.Header("content-range"),
              row.status == 206
                  ? "bytes " + QByteArray::number(row.first) + '-' + QByteArray::number(row.last) + "/1000"
                  : QByteArray());
}

INSTANTIATE_TEST_SUITE_P(Rows, FileRangeTest, testing::ValuesIn(RangeRows), RowName{});

TEST(FileTagTest, AnUnchangedFileIsNotSentAgain) {
    FilesFixture files;
    files.Server().Board().Record(u"a/clip.mp4"_qs);
    const HttpReply first = files.Server().Get("/files/a/clip.mp4");
    const QByteArray etag = first.Header("etag");
    // A weak tag would begin with W/ and fail the first check.
    ASSERT_TRUE(etag.startsWith('"') && etag.endsWith('"')) << "a strong validator: " << etag.toStdString();

    const HttpReply again = files.Server().Get("/files/a/clip.mp4", {"If-None-Match: " + etag});
    EXPECT_EQ(again.status, 304);
    EXPECT_TRUE(again.body.isEmpty());
    EXPECT_EQ(again.Header("etag"), etag);
    // The header may list several tags, and a match anywhere in the list counts. If-None-Match
    // compares weakly, so the W/ prefix doesn't keep an equal tag from matching.
    EXPECT_EQ(files.Server().Get("/files/a/clip.mp4", {"If-None-Match: \"other\", W/" + etag}).status, 304);
    EXPECT_EQ(files.Server().Get("/files/a/clip.mp4", {"If-None-Match: \"other\""}).status, 200);

    // The path and its record stay the same while the content grows to 1004 bytes, so the old tag
    // must no longer match.
    WriteBytes(files.Server().Path(u"a/clip.mp4"_qs), files.Video() + "more");
    const HttpReply changed = files.Server().Get("/files/a/clip.mp4", {"If-None-Match: " + etag});
    EXPECT_EQ(changed.status, 200);
    EXPECT_NE(changed.Header("etag"), etag);
}

TEST(FileTagTest, HeadGivesTheHeadersWithoutTheBytes) {
    FilesFixture files;
    files.Server().Board().Record(u"a/clip.mp4"_qs);
    HttpRequest request = files.Server().Request("HEAD", "/files/a/clip.mp4");
    // Setting the method's name isn't enough: without this, curl would wait for the 1000 bytes
    // that Content-Length announces and that a HEAD answer never sends.
    request.headOnly = true;
    const HttpReply reply = Fetch(request);
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.body.isEmpty());
    EXPECT_EQ(reply.Header("content-length"), "1000");
    EXPECT_EQ(reply.Header("content-type"), "video/mp4");
}

struct TypeRow {
    const char* name;
    const char* file;
    QByteArray bytes;
    const char* type;
};

// Several names contradict their content, and the content wins: a JPEG called cover.mp4 is sent as
// image/jpeg. HEIC and MP4 share the same kind of opening box, so telling them apart takes more
// than spotting that box. HTML is given the neutral binary type instead of text/html, whatever its
// name claims.
const TypeRow TypeRows[] = {
    {.name = "a video", .file = "clip.mp4", .bytes = MakeVideo(600, 1), .type = "video/mp4"},
    {.name = "a video of any name", .file = "clip.bin", .bytes = MakeVideo(600, 2), .type = "video/mp4"},
    {.name = "a jpeg named as a video", .file = "cover.mp4", .bytes = MakeJpeg(3), .type = "image/jpeg"},
    {.name = "a png", .file = "p.png", .bytes = MakePng(4), .type = "image/png"},
    {.name = "a webp named as a jpeg", .file = "p.jpg", .bytes = MakeWebp(5), .type = "image/webp"},
    {.name = "a heic though it starts as a movie would",
     .file = "p.heic",
     .bytes = MakeHeic(6),
     .type = "image/heic"},
    {.name = "an mp3", .file = "m.mp3", .bytes = MakeMp3(7), .type = "audio/mpeg"},
    {.name = "an m4a", .file = "m.m4a", .bytes = MakeM4a(8), .type = "audio/mp4"},
    {.name = "an info file", .file = "clip.info.json", .bytes = R"({"id":"1"})", .type = "application/json"},
    {.name = "html named as a video",
     .file = "x.mp4",
     .bytes = "<html><script>alert(1)</script>",
     .type = "application/octet-stream"},
};

class FileTypeTest : public testing::TestWithParam<TypeRow> {};

TEST_P(FileTypeTest, TellsTheTypeFromTheBytes) {
    const TypeRow& row = GetParam();
    TestServer server;
    WriteBytes(server.Path(QString::fromUtf8(row.file)), row.bytes);
    server.Board().Record(QString::fromUtf8(row.file));
    const HttpReply reply = server.Get("/files/" + QByteArray(row.file));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, row.bytes);
    EXPECT_EQ(reply.Header("content-type"), row.type);
    // Tells browsers to keep to the declared type; otherwise one might guess HTML from the bytes
    // and run the script.
    EXPECT_EQ(reply.Header("x-content-type-options"), "nosniff");
}

INSTANTIATE_TEST_SUITE_P(Rows, FileTypeTest, testing::ValuesIn(TypeRows), RowName{});

struct DispositionRow {
    const char* name;
    const char* file;   // as saved
    const char* target; // as requested
    const char* disposition;
};

// The header carries the name twice. In the plain form, quotes and characters outside ASCII become
// underscores, one for each character: the two Chinese characters give "__", and the emoji gives a
// single "_" although UTF-16 stores it as two units. The filename* form escapes the UTF-8 bytes
// instead, so those two characters become six escapes. A percent sign stays as it is in the first
// form and becomes %25 in the second.
const DispositionRow DispositionRows[] = {
    {.name = "an ascii name",
     .file = "clip.mp4",
     .target = "/files/clip.mp4",
     .disposition = "inline; filename=\"clip.mp4\"; filename*=UTF-8''clip.mp4"},
    {.name = "a chinese name",
     .file = "视频.mp4",
     .target = "/files/%E8%A7%86%E9%A2%91.mp4",
     .disposition = "inline; filename=\"__.mp4\"; filename*=UTF-8''%E8%A7%86%E9%A2%91.mp4"},
    {.name = "quotes spaces and a percent",
     .file = "a \"b\" 5%.mp4",
     .target = "/files/a%20%22b%22%205%25.mp4",
     .disposition = "inline; filename=\"a _b_ 5%.mp4\"; filename*=UTF-8''a%20%22b%22%205%25.mp4"},
    {.name = "an emoji",
     .file = "\xF0\x9F\x8E\xAC.mp4",
     .target = "/files/%F0%9F%8E%AC.mp4",
     .disposition = "inline; filename=\"_.mp4\"; filename*=UTF-8''%F0%9F%8E%AC.mp4"},
};

class FileDispositionTest : public testing::TestWithParam<DispositionRow> {};

TEST_P(FileDispositionTest, NamesTheFileForOldAndNewClients) {
    const DispositionRow& row = GetParam();
    TestServer server;
    WriteBytes(server.Path(QString::fromUtf8(row.file)), MakeVideo(300, 9));
    // The board is told the decoded name, while the request below uses the escaped one; the two
    // meet only if the server decodes the target before asking.
    server.Board().Record(QString::fromUtf8(row.file));
    const HttpReply reply = server.Get(row.target);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.Header("content-disposition"), row.disposition);
}

INSTANTIATE_TEST_SUITE_P(Rows, FileDispositionTest, testing::ValuesIn(DispositionRows), RowName{});

} // namespace

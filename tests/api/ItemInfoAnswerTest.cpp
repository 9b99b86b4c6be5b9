#include "support/JsonTestText.h"

#include "json/JsonDocument.h"
#include <gtest/gtest.h>

using namespace mirelo;
using mirelo::test::J;

namespace {

const QString StatusPath = u"status_code"_qs;
const QString PlayPath = u"item_list[0].video.play_addr.url_list[0]"_qs;
const QString IdPath = u"item_list[0].aweme_id"_qs;

// An answer of the service's shape, written for these tests: escaped slashes, \u0026 in the addresses,
// Chinese texts as escapes, and many members the job never reads.
TEST(ItemInfoAnswer, RealisticAnswerReadEndToEnd) {
    const QString text = test::DecodeAnswer(
        test::ReadBytes(QStringLiteral(MIRELO_SOURCE_DIR "/tests/api/data/item_info_answer.json")));
    const JsonDocument document = JsonDocument::Parse(text);
    ASSERT_TRUE(document.IsValid());
    EXPECT_EQ(document.ReadInt(StatusPath), 0);
    EXPECT_EQ(document.ReadText(PlayPath), u"https://aweme.snssdk.com/aweme/v1/playwm/"
                                           u"?video_id=v0200fg10000cl4abcdefghij0123456&ratio=720p&line=0");
    EXPECT_EQ(document.ReadText(IdPath), u"7301234567890123456");
    EXPECT_EQ(document.ReadText(u"item_list[0].desc"_qs), J("山里的晨雾 #旅行 #山景"));
    EXPECT_EQ(document.ReadInt(u"item_list[0].group_id"_qs), 7301234567890123456);
}

struct AnswerRow {
    const char* label;
    QString answer;
    qint64 status;
    QString play;
    QString id;
};

// What the job's three reads give for the answers the service (or something in its place) may send.
TEST(ItemInfoAnswer, JobReadsTable) {
    const QString play = u"https://v.example/aweme/v1/playwm/?video_id=v0&ratio=720p"_qs;
    const AnswerRow rows[] = {
        {"complete answer",
         J(R"({"status_code":0,"item_list":[{"aweme_id":"73","video":{"play_addr":{"url_list":["https:\/\/v.example\/aweme\/v1\/playwm\/?video_id=v0\u0026ratio=720p","second"]}}}]})"),
         0, play, u"73"_qs},
        {"no status_code", J(R"({"item_list":[{"aweme_id":"73"}]})"), 0, {}, u"73"_qs},
        {"status_code true", J(R"({"status_code":true})"), 1, {}, {}},
        {"status_code as text", J(R"({"status_code":"2053"})"), 2053, {}, {}},
        {"status_code not a number", J(R"({"status_code":"fail"})"), 0, {}, {}},
        {"status_code 0.5", J(R"({"status_code":0.5})"), 0, {}, {}},
        {"key in other letter case", J(R"({"STATUS_CODE":8})"), 0, {}, {}},
        {"status_code twice", J(R"({"status_code":0, "status_code":8})"), 8, {}, {}},
        {"empty item_list", J(R"({"status_code":0,"item_list":[]})"), 0, {}, {}},
        {"item_list missing", J(R"({"status_code":0})"), 0, {}, {}},
        {"item_list an object", J(R"({"status_code":0,"item_list":{"0":{"aweme_id":"73"}}})"), 0, {}, {}},
        {"aweme_id an integer",
         J(R"({"item_list":[{"aweme_id":7301234567890123456}]})"),
         0,
         {},
         u"7301234567890123456"_qs},
        {"aweme_id null", J(R"({"item_list":[{"aweme_id":null}]})"), 0, {}, u"null"_qs},
        {"url_list empty",
         J(R"({"item_list":[{"aweme_id":"73","video":{"play_addr":{"url_list":[]}}}]})"),
         0,
         {},
         u"73"_qs},
        {"no video", J(R"({"item_list":[{"aweme_id":"73"}]})"), 0, {}, u"73"_qs},
        {"play_addr not an object",
         J(R"({"item_list":[{"aweme_id":"73","video":{"play_addr":"x"}}]})"),
         0,
         {},
         u"73"_qs},
        {"only the first item counts",
         J(R"({"item_list":[{"aweme_id":"1"},{"aweme_id":"2","video":{"play_addr":{"url_list":["u2"]}}}]})"),
         0,
         {},
         u"1"_qs},
        {"relaxed spelling",
         J("// service answer\n{status_code:0, 'item_list':[{aweme_id:'73', "
           "\"video\":{\"play_addr\":{\"url_list\":"
           "['https://v.example/aweme/v1/playwm/?video_id=v0&ratio=720p',],},},},],} trailing text"),
         0, play, u"73"_qs},
        {"HTML page",
         J("<!DOCTYPE html><html><head><title>404</title></head><body>Not found</body></html>"),
         0,
         {},
         {}},
        {"white space alone", J(" \r\n "), 0, {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const JsonDocument document = JsonDocument::Parse(row.answer);
        ASSERT_TRUE(document.IsValid());
        EXPECT_EQ(document.ReadInt(StatusPath), row.status);
        EXPECT_EQ(document.ReadText(PlayPath), row.play);
        EXPECT_EQ(document.ReadText(IdPath), row.id);
    }
}

} // namespace

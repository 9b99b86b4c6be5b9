/*
 * Checks how ReadItemInfo finds the item in an answer and reads its status, id, play address and
 * texts. Most tests are tables of answers as JSON text: one for the fields and their odd kinds,
 * one for the reasons given when there is no video, one for the places an item may stand in, and
 * one for lookups by id. In each, the answer is parsed first and the resulting ItemInfo is then
 * compared member by member. The first test reads a whole answer from a data file, and the second
 * passes a document that was never parsed.
 */
#include "api/ItemInfo.h"
#include "support/JsonTestText.h"
#include "support/RowName.h"

#include "json/JsonDocument.h"
#include <gtest/gtest.h>

using namespace mirelo;
using mirelo::test::J;

namespace {

// An answer of the service's shape, written for these tests: escaped slashes, \u0026 in the addresses,
// Chinese texts as escapes, and many members the job never reads.
TEST(ItemInfoAnswer, RealisticAnswerReadEndToEnd) {
    // The file is read as bytes and decoded to text first, as Parse takes a QString. The folder
    // comes from a macro of the build, so the test does not depend on the working directory.
    const QString text = test::DecodeAnswer(
        test::ReadBytes(QStringLiteral(MIRELO_SOURCE_DIR "/tests/api/data/item_info_answer.json")));
    const JsonDocument document = JsonDocument::Parse(text);
    ASSERT_TRUE(document.IsValid());
    const ItemInfo info = ReadItemInfo(document);
    EXPECT_EQ(info.statusCode, 0);
    EXPECT_EQ(info.statusMessage, QString());
    EXPECT_TRUE(info.hasItem);
    // Kept apart from hasItem because a list can be there and hold nothing, which leads to another
    // reason than no list at all.
    EXPECT_TRUE(info.hasItemList);
    EXPECT_FALSE(info.filtered); // filter_list is there, but empty
    // The address comes out as the answer holds it, with the playwm path and the whole query; the
    // reader undoes just the JSON escapes of the slashes and of &.
    EXPECT_EQ(info.play, u"https://aweme.snssdk.com/aweme/v1/playwm/"
                         u"?video_id=v0200fg10000cl4abcdefghij0123456&ratio=720p&line=0");
    EXPECT_EQ(info.item.id, u"7301234567890123456");
    EXPECT_EQ(info.item.desc, J("山里的晨雾 #旅行 #山景"));
    EXPECT_EQ(info.item.author, J("雾里看山"));
    // Creation time in seconds, taken over as the number in the answer.
    EXPECT_EQ(info.item.created, 1700012345);
    // The answer's other 19-digit number, beside the id, keeps every digit.
    EXPECT_EQ(document.ReadInt(u"item_list[0].group_id"_qs), 7301234567890123456);
}

// A default-made document holds no value at all, and the reader throws. That differs from parsed
// text without JSON in it: white space alone gives a valid document that merely has no item, as a
// row below shows.
TEST(ItemInfoAnswer, NoDocumentIsAReadError) {
    EXPECT_THROW(ReadItemInfo(JsonDocument()), JsonReadError);
}

// One answer and what is read of it. The defaults describe an answer without an item, so the rows
// for a broken or empty answer need to name little more than the text.
struct AnswerRow {
    const char* name;
    QString answer;
    // Zero also stands for a status_code that is missing or unreadable, so 0 alone does not prove
    // that the answer stated it.
    qint64 status = 0;
    QString play = {};
    QString id = {};
    bool hasItem = false;
    // True when aweme_id is the JSON value null, whose text read would otherwise look the same as
    // the string "null".
    bool nullId = false;
};

// The address that the escaped and the relaxed spelling must both lead to. It has to be defined
// before AnswerRows, which copies it during initialisation.
const QString Play = u"https://v.example/aweme/v1/playwm/?video_id=v0&ratio=720p"_qs;

// What the job reads of the answers the service (or something in its place) may send.
const AnswerRow AnswerRows[] = {
    {.name = "complete answer",
     .answer = J(
         R"({"status_code":0,"item_list":[{"aweme_id":"73","video":{"play_addr":{"url_list":["https:\/\/v.example\/aweme\/v1\/playwm\/?video_id=v0\u0026ratio=720p","second"]}}}]})"),
     .play = Play,
     .id = u"73"_qs,
     .hasItem = true},
    {.name = "no status_code",
     .answer = J(R"({"item_list":[{"aweme_id":"73"}]})"),
     .id = u"73"_qs,
     .hasItem = true},
    {.name = "status_code true", .answer = J(R"({"status_code":true})"), .status = 1},
    {.name = "status_code as text", .answer = J(R"({"status_code":"2053"})"), .status = 2053},
    {.name = "status_code not a number", .answer = J(R"({"status_code":"fail"})")},
    {.name = "status code 0.5", .answer = J(R"({"status_code":0.5})")},
    {.name = "key in other letter case", .answer = J(R"({"STATUS_CODE":8})")},
    {.name = "status_code twice", .answer = J(R"({"status_code":0, "status_code":8})"), .status = 8},
    {.name = "empty item_list", .answer = J(R"({"status_code":0,"item_list":[]})")},
    {.name = "item_list missing", .answer = J(R"({"status_code":0})")},
    {.name = "item_list an object", .answer = J(R"({"status_code":0,"item_list":{"0":{"aweme_id":"73"}}})")},
    {.name = "aweme_id an integer",
     .answer = J(R"({"item_list":[{"aweme_id":7301234567890123456}]})"),
     .id = u"7301234567890123456"_qs,
     .hasItem = true},
    // The text read of null: "null" names the file, but the id is known to be none.
    {.name = "aweme_id null",
     .answer = J(R"({"item_list":[{"aweme_id":null}]})"),
     .id = u"null"_qs,
     .hasItem = true,
     .nullId = true},
    {.name = "aweme_id the text null",
     .answer = J(R"({"item_list":[{"aweme_id":"null"}]})"),
     .id = u"null"_qs,
     .hasItem = true},
    {.name = "aweme_id null written as a bare word",
     .answer = J(R"({"item_list":[{"aweme_id":Null}]})"),
     .id = u"Null"_qs,
     .hasItem = true},
    // A text read would spell this {"a":1}: no name for a file.
    {.name = "aweme_id an object", .answer = J(R"({"item_list":[{"aweme_id":{"a":1}}]})"), .hasItem = true},
    {.name = "url_list empty",
     .answer = J(R"({"item_list":[{"aweme_id":"73","video":{"play_addr":{"url_list":[]}}}]})"),
     .id = u"73"_qs,
     .hasItem = true},
    {.name = "no video",
     .answer = J(R"({"item_list":[{"aweme_id":"73"}]})"),
     .id = u"73"_qs,
     .hasItem = true},
    {.name = "play_addr not an object",
     .answer = J(R"({"item_list":[{"aweme_id":"73","video":{"play_addr":"x"}}]})"),
     .id = u"73"_qs,
     .hasItem = true},
    {.name = "play address a number",
     .answer = J(R"({"item_list":[{"aweme_id":"73","video":{"play_addr":{"url_list":[7]}}}]})"),
     .id = u"73"_qs,
     .hasItem = true},
    {.name = "only the first item counts",
     .answer =
         J(R"({"item_list":[{"aweme_id":"1"},{"aweme_id":"2","video":{"play_addr":{"url_list":["u2"]}}}]})"),
     .id = u"1"_qs,
     .hasItem = true},
    {.name = "relaxed spelling",
     .answer = J("// service answer\n{status_code:0, 'item_list':[{aweme_id:'73', "
                 "\"video\":{\"play_addr\":{\"url_list\":"
                 "['https://v.example/aweme/v1/playwm/?video_id=v0&ratio=720p',],},},},],} trailing text"),
     .play = Play,
     .id = u"73"_qs,
     .hasItem = true},
    {.name = "HTML page",
     .answer = J("<!DOCTYPE html><html><head><title>404</title></head><body>Not found</body></html>")},
    {.name = "white space alone", .answer = J(" \r\n ")},
};

class ItemInfoReads : public testing::TestWithParam<AnswerRow> {};

// Reads each answer without naming an id, so the first item counts whatever its id is.
TEST_P(ItemInfoReads, StatusPlayAddressAndId) {
    const AnswerRow& row = GetParam();
    const JsonDocument document = JsonDocument::Parse(row.answer);
    // The parser accepts even the HTML page and white space alone. Such answers therefore pass
    // here and must be told by hasItem being false.
    ASSERT_TRUE(document.IsValid());
    const ItemInfo info = ReadItemInfo(document);
    // Conversions shown by the rows: true gives 1, the text "2053" gives 2053, while "fail" and
    // 0.5 give 0. Of two status_code members the last counts, and STATUS_CODE is another key.
    EXPECT_EQ(info.statusCode, row.status);
    // Just the first entry of url_list is considered, and it must be a string: [7] gives an empty
    // address, as does an empty list. A missing address does not make the item missing.
    EXPECT_EQ(info.play, row.play);
    // An integer id keeps all its digits: 7301234567890123456 lies beyond 2^53, where a double
    // could no longer hold each integer. An object as the id gives an empty text, since its JSON
    // spelling could not name a file.
    EXPECT_EQ(info.item.id, row.id);
    // Separates three cases with similar ids: null sets the flag, while the string "null" and the
    // bare word Null are plain texts and do not.
    EXPECT_EQ(info.item.nullId, row.nullId);
    // An object in the right place is enough, whatever its id or video. An item_list that is
    // itself an object holds no item, even with a member named 0.
    EXPECT_EQ(info.hasItem, row.hasItem);
}

INSTANTIATE_TEST_SUITE_P(Rows, ItemInfoReads, testing::ValuesIn(AnswerRows), mirelo::test::RowName{});

// Why an answer names no video, as the job reports it.
struct ReasonRow {
    const char* name;
    QString answer;
    // The text for the status code. Rows with code 0 state it too, as the test asks for both
    // reasons whatever the answer.
    QString statusReason;
    // The text for an answer without an item, which depends on the lists found and not on the
    // status code.
    QString noItemReason;
};

// The rows keep apart an answer that has no list, one whose list is empty and one with entries in
// filter_list. An item_list of null counts as no list, and an empty filter_list as no filter.
const ReasonRow ReasonRows[] = {
    {.name = "status without a message",
     .answer = J(R"({"status_code":2053})"),
     .statusReason = u"status code 2053"_qs,
     .noItemReason = u"the answer names no item"_qs},
    {.name = "status with its message",
     .answer =
         J(R"({"status_code":2053,"status_msg":"\u8be5\u5185\u5bb9\u6682\u65f6\u65e0\u6cd5\u67e5\u770b"})"),
     .statusReason = J("status code 2053 (\"该内容暂时无法查看\")"),
     .noItemReason = u"the answer names no item"_qs},
    {.name = "unsigned request",
     .answer = J(R"({"status_code":11110,"status_msg":""})"),
     .statusReason = u"status code 11110: the service refused the request because it carries no signature"_qs,
     .noItemReason = u"the answer names no item"_qs},
    {.name = "status_msg not a string",
     .answer = J(R"({"status_code":8,"status_msg":{"text":"x"}})"),
     .statusReason = u"status code 8"_qs,
     .noItemReason = u"the answer names no item"_qs},
    {.name = "long status_msg shortened",
     .answer = u"{\"status_code\":8,\"status_msg\":\""_qs + QString(300, u'm') + u"\"}"_qs,
     .statusReason = u"status code 8 (\""_qs + QString(200, u'm') + u"\")"_qs,
     .noItemReason = u"the answer names no item"_qs},
    {.name = "deleted item",
     .answer = J(R"({"status_code":0,"item_list":[]})"),
     .statusReason = u"status code 0"_qs,
     .noItemReason = u"the answer's list of items is empty or holds no item"_qs},
    {.name = "item_list null",
     .answer = J(R"({"status_code":0,"item_list":null})"),
     .statusReason = u"status code 0"_qs,
     .noItemReason = u"the answer names no item"_qs},
    {.name = "private item under filter_list",
     .answer = J(R"({"status_code":0,"item_list":[],"filter_list":[{"aweme_id":"73"}]})"),
     .statusReason = u"status code 0"_qs,
     .noItemReason = u"the item was removed or made private"_qs},
    {.name = "empty filter_list",
     .answer = J(R"({"status_code":0,"item_list":[],"filter_list":[]})"),
     .statusReason = u"status code 0"_qs,
     .noItemReason = u"the answer's list of items is empty or holds no item"_qs},
    {.name = "empty aweme_details",
     .answer = J(R"({"status_code":0,"aweme_details":[]})"),
     .statusReason = u"status code 0"_qs,
     .noItemReason = u"the answer's list of items is empty or holds no item"_qs},
    {.name = "aweme_detail null beside an empty aweme_details",
     .answer = J(R"({"status_code":0,"aweme_detail":null,"aweme_details":[]})"),
     .statusReason = u"status code 0"_qs,
     .noItemReason = u"the answer's list of items is empty or holds no item"_qs},
};

class ItemInfoReasons : public testing::TestWithParam<ReasonRow> {};

TEST_P(ItemInfoReasons, SayWhyThereIsNoVideo) {
    const ReasonRow& row = GetParam();
    // The parsed document is a temporary that ends with this statement, so both reasons below must
    // come from what ItemInfo itself holds.
    const ItemInfo info = ReadItemInfo(JsonDocument::Parse(row.answer));
    // A status_msg is added in brackets and quotes if it is a string with text in it; an empty one
    // or an object is left off. One of 300 characters is cut to 200. Code 11110 has a wording of
    // its own.
    EXPECT_EQ(info.StatusReason(), row.statusReason);
    // Entries in filter_list decide first: with an empty item_list beside them the reason is still
    // that the item was removed or made private. An empty aweme_details counts as an empty list
    // even next to an aweme_detail of null.
    EXPECT_EQ(info.NoItemReason(), row.noItemReason);
}

INSTANTIATE_TEST_SUITE_P(Rows, ItemInfoReasons, testing::ValuesIn(ReasonRows), mirelo::test::RowName{});

} // namespace

namespace {

// The shapes the service has held its item in: item_list[0] (item-info), aweme_details[0] (slidesinfo) and
// aweme_detail (the web's detail route). The first of them that holds an object is the item.
struct ShapeRow {
    const char* name;
    QString answer;
    QString itemAt = {}; // empty: no item
    // From here on the defaults are what a row without an item expects, so the rows for a wrong
    // shape state the answer alone.
    QString id = {};
    QString play = {};
    QString desc = {};
    QString author = {};
    qint64 created = 0;
};

// A whole item, as every route holds it.
QString Item(const char* id) {
    return J(R"({"aweme_id":")") + J(id) +
           J(R"(","desc":"\u6625\u96e8","create_time":1700012345,"author":{"nickname":"\u5c0f\u96e8"},)"
             R"("video":{"play_addr":{"url_list":["https:\/\/v.example\/aweme\/v1\/playwm\/?video_id=)") +
           J(id) + J(R"("]}}})");
}

// The play address of Item(id) after reading, with the slashes unescaped. Both must be changed
// together.
QString PlayOf(const char* id) {
    return u"https://v.example/aweme/v1/playwm/?video_id="_qs + J(id);
}

// By their ids, 71 stands under item_list, 72 under aweme_details and 73 under aweme_detail, so
// the id in a result shows which place won. The places are tried in that order whatever their
// order in the text. An empty item_list, or one holding null, lets the search go on to the next
// place.
const ShapeRow ShapeRows[] = {
    {.name = "item_list",
     .answer = u"{\"status_code\":0,\"item_list\":["_qs + Item("71") + u"]}"_qs,
     .itemAt = u"item_list[0]"_qs,
     .id = u"71"_qs,
     .play = PlayOf("71"),
     .desc = J("春雨"),
     .author = J("小雨"),
     .created = 1700012345},
    {.name = "aweme_details",
     .answer = u"{\"status_code\":0,\"status_msg\":\"\",\"aweme_details\":["_qs + Item("72") + u"]}"_qs,
     .itemAt = u"aweme_details[0]"_qs,
     .id = u"72"_qs,
     .play = PlayOf("72"),
     .desc = J("春雨"),
     .author = J("小雨"),
     .created = 1700012345},
    {.name = "aweme_detail",
     .answer = u"{\"status_code\":0,\"aweme_detail\":"_qs + Item("73") + u",\"log_pb\":{}}"_qs,
     .itemAt = u"aweme_detail"_qs,
     .id = u"73"_qs,
     .play = PlayOf("73"),
     .desc = J("春雨"),
     .author = J("小雨"),
     .created = 1700012345},
    {.name = "aweme_detail before item_list in the text, item_list first in the order",
     .answer = u"{\"aweme_detail\":"_qs + Item("73") + u",\"item_list\":["_qs + Item("71") + u"]}"_qs,
     .itemAt = u"item_list[0]"_qs,
     .id = u"71"_qs,
     .play = PlayOf("71"),
     .desc = J("春雨"),
     .author = J("小雨"),
     .created = 1700012345},
    {.name = "aweme_details and aweme_detail",
     .answer = u"{\"aweme_detail\":"_qs + Item("73") + u",\"aweme_details\":["_qs + Item("72") + u"]}"_qs,
     .itemAt = u"aweme_details[0]"_qs,
     .id = u"72"_qs,
     .play = PlayOf("72"),
     .desc = J("春雨"),
     .author = J("小雨"),
     .created = 1700012345},
    {.name = "empty item_list then aweme_detail",
     .answer = u"{\"item_list\":[],\"aweme_detail\":"_qs + Item("73") + u"}"_qs,
     .itemAt = u"aweme_detail"_qs,
     .id = u"73"_qs,
     .play = PlayOf("73"),
     .desc = J("春雨"),
     .author = J("小雨"),
     .created = 1700012345},
    {.name = "item_list of null then aweme_details",
     .answer = u"{\"item_list\":[null],\"aweme_details\":["_qs + Item("72") + u"]}"_qs,
     .itemAt = u"aweme_details[0]"_qs,
     .id = u"72"_qs,
     .play = PlayOf("72"),
     .desc = J("春雨"),
     .author = J("小雨"),
     .created = 1700012345},
    {.name = "aweme_detail null", .answer = J(R"({"status_code":0,"aweme_detail":null})")},
    {.name = "aweme_detail a string", .answer = J(R"({"aweme_detail":"73"})")},
    {.name = "aweme_detail a list of items", .answer = u"{\"aweme_detail\":["_qs + Item("73") + u"]}"_qs},
    {.name = "aweme_details an object", .answer = u"{\"aweme_details\":"_qs + Item("72") + u"}"_qs},
    {.name = "aweme_details of numbers", .answer = J(R"({"aweme_details":[72]})")},
    {.name = "item under another letter case", .answer = u"{\"Aweme_Detail\":"_qs + Item("73") + u"}"_qs},
    {.name = "item without a video",
     .answer = J(R"({"aweme_detail":{"aweme_id":"73","video":null}})"),
     .itemAt = u"aweme_detail"_qs,
     .id = u"73"_qs},
};

// The fixture adds nothing to gtest's; its parameter type ties the test to ShapeRows.
class ItemShapes : public testing::TestWithParam<ShapeRow> {};

// Besides the place, the test compares the fields read there, so an item found in one shape with
// fields taken from another would fail.
TEST_P(ItemShapes, ItemTakenFromTheFirstShapeThatHoldsOne) {
    const ShapeRow& row = GetParam();
    const JsonDocument document = JsonDocument::Parse(row.answer);
    ASSERT_TRUE(document.IsValid());
    const ItemInfo info = ReadItemInfo(document);
    // An empty itemAt means that no item was found, so the row needs no flag of its own. The kind
    // must fit the place: a list under aweme_detail, an object under aweme_details or a number in
    // the list is no item.
    EXPECT_EQ(info.hasItem, !row.itemAt.isEmpty());
    EXPECT_EQ(info.itemAt, row.itemAt);
    EXPECT_EQ(info.item.id, row.id);
    // Empty in the row whose video is null, though that row does have an item: hasItem says
    // nothing about a play address.
    EXPECT_EQ(info.play, row.play);
    EXPECT_EQ(info.item.desc, row.desc);
    EXPECT_EQ(info.item.author, row.author);
    EXPECT_EQ(info.item.created, row.created);
}

INSTANTIATE_TEST_SUITE_P(Rows, ItemShapes, testing::ValuesIn(ShapeRows), mirelo::test::RowName{});

} // namespace

namespace {

// The feed's shape: aweme_list holds the item asked for among the items the feed shows next. Only the entry
// with the asked id is the item; and from every shape, an item with another id is not the one asked for.
struct AskedRow {
    // One answer, the id asked for and the outcome. A row states either itemAt or noItemReason;
    // otherItem goes with an item whose id differs from the one asked for.
    const char* name;
    QString answer;
    // Handed to ReadItemInfo as its second argument, and to OtherItemReason afterwards.
    QString asked;
    QString itemAt = {};       // empty: no item
    QString noItemReason = {}; // with no item
    QString otherItem = {};    // OtherItemReason(asked)
};

// The id matters at two points. In aweme_list it selects the entry, so an answer of other items
// has no item at all. In the other places the item is taken whatever its id, and the mismatch is
// reported by OtherItemReason. With both lists present item_list wins, even if the asked item
// stands in aweme_list.
const AskedRow AskedRows[] = {
    {.name = "the feed's item among others",
     .answer = u"{\"status_code\":0,\"aweme_list\":["_qs + Item("75") + u","_qs + Item("71") + u","_qs +
               Item("76") + u"]}"_qs,
     .asked = u"71"_qs,
     .itemAt = u"aweme_list[1]"_qs},
    {.name = "the feed's item with an integer id",
     .answer = J(R"({"aweme_list":[{"aweme_id":75},{"aweme_id":7301234567890123456,"video":null}]})"),
     .asked = u"7301234567890123456"_qs,
     .itemAt = u"aweme_list[1]"_qs},
    {.name = "entries that are no items passed over",
     .answer = u"{\"aweme_list\":[null,71,\"71\","_qs + Item("71") + u"]}"_qs,
     .asked = u"71"_qs,
     .itemAt = u"aweme_list[3]"_qs},
    {.name = "the feed lists other items",
     .answer = u"{\"status_code\":0,\"aweme_list\":["_qs + Item("75") + u","_qs + Item("76") + u"]}"_qs,
     .asked = u"71"_qs,
     .noItemReason = u"the feed lists other items (2), not the one asked for"_qs},
    {.name = "an entry with a null id is no item asked for",
     .answer = J(R"({"aweme_list":[{"aweme_id":null}]})"),
     .asked = u"null"_qs,
     .noItemReason = u"the feed lists other items (1), not the one asked for"_qs},
    {.name = "the feed's list empty",
     .answer = J(R"({"status_code":0,"aweme_list":[]})"),
     .asked = u"71"_qs,
     .noItemReason = u"the answer's list of items is empty or holds no item"_qs},
    {.name = "no id asked: no entry is it",
     .answer = u"{\"aweme_list\":["_qs + Item("") + u"]}"_qs,
     .asked = {},
     .noItemReason = u"the feed lists other items (1), not the one asked for"_qs},
    {.name = "item_list before the feed's list",
     .answer = u"{\"aweme_list\":["_qs + Item("71") + u"],\"item_list\":["_qs + Item("75") + u"]}"_qs,
     .asked = u"71"_qs,
     .itemAt = u"item_list[0]"_qs,
     .otherItem = u"answered with item 75, not 71"_qs},
    {.name = "another item under item_list",
     .answer = u"{\"status_code\":0,\"item_list\":["_qs + Item("75") + u"]}"_qs,
     .asked = u"71"_qs,
     .itemAt = u"item_list[0]"_qs,
     .otherItem = u"answered with item 75, not 71"_qs},
    {.name = "another item's id with controls, cut",
     .answer =
         J(R"({"aweme_detail":{"aweme_id":"7\u001b[2J12345678901234567890123456789012345678901234567890"}})"),
     .asked = u"71"_qs,
     .itemAt = u"aweme_detail"_qs,
     .otherItem = u"answered with item 7\\x1b[2J12345678901234567890123456789012…, not 71"_qs},
    {.name = "the asked item under aweme_details",
     .answer = u"{\"aweme_details\":["_qs + Item("71") + u"]}"_qs,
     .asked = u"71"_qs,
     .itemAt = u"aweme_details[0]"_qs},
    {.name = "a null id stays the item",
     .answer = J(R"({"aweme_detail":{"aweme_id":null}})"),
     .asked = u"71"_qs,
     .itemAt = u"aweme_detail"_qs},
    {.name = "an empty id is left to the name's check",
     .answer = J(R"({"item_list":[{"aweme_id":""}]})"),
     .asked = u"71"_qs,
     .itemAt = u"item_list[0]"_qs},
};

class AskedItem : public testing::TestWithParam<AskedRow> {};

// Follows the two steps a caller needs: read with the asked id, then ask whether the item found is
// another one.
TEST_P(AskedItem, OnlyTheAskedItemIsTaken) {
    const AskedRow& row = GetParam();
    const JsonDocument document = JsonDocument::Parse(row.answer);
    ASSERT_TRUE(document.IsValid());
    // An integer id in the feed matches the asked text, digit for digit. An empty asked id matches
    // no entry, not even one whose own id is empty, and the asked text "null" does not match an id
    // of null.
    const ItemInfo info = ReadItemInfo(document, row.asked);
    // The index counts the entries passed over: in [null,71,"71",item] the item stands at
    // aweme_list[3].
    EXPECT_EQ(info.itemAt, row.itemAt);
    EXPECT_EQ(info.hasItem, !row.itemAt.isEmpty());
    // Rows with an item leave noItemReason empty without claiming anything about it, so it is
    // compared just when no item was found.
    if (!info.hasItem) {
        // The number in brackets is the count of items the feed listed, 2 for the ids 75 and 76.
        // An entry with a null id is counted too, though it can never be the one asked for.
        EXPECT_EQ(info.NoItemReason(), row.noItemReason);
    }
    // Empty when there is no item, when the ids agree, and when the item's id is null or empty,
    // which is left to a later check. The foreign id is made printable and then cut: the escape
    // character becomes the four characters \x1b, and the text ends after 40 characters with an
    // ellipsis (1 + 4 + 3 + 32 in the row with controls).
    EXPECT_EQ(info.OtherItemReason(row.asked), row.otherItem);
}

INSTANTIATE_TEST_SUITE_P(Rows, AskedItem, testing::ValuesIn(AskedRows), mirelo::test::RowName{});

} // namespace

#pragma once

#include "job/JobHost.h"
#include "support/SimulatedService.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

// Item-info answers that name no video, or name it in a way that must not become a file, each with where
// the job has to stop and what it has to say. One table for every front end: the test host, the window
// and the command line run the same rows.
namespace mirelo::test {

inline const QByteArray ItemInfoApiPath = "/web/api/v2/aweme/iteminfo/";
inline const QByteArray AnswerExtra =
    R"("extra":{"now":1593155123000,"logid":"202006261545230100140470960D0A5C3D"})";

struct NoVideoRow {
    const char* label;
    // The item-info answer for the item `id`; most rows change the service's own answer for it.
    std::function<QByteArray(const SimulatedService&, const QByteArray& id)> answer;
    JobStep failedAt;
    QString step;       // the command line's words for that step
    QStringList reason; // what the reason says, in parts
    QString answerId;   // the item id as the answer spelled it, decoded; "{id}" stands for the row's item
};

inline QString AnswerIdOf(const NoVideoRow& row, const QByteArray& id) {
    return QString(row.answerId).replace(u"{id}"_qs, QString::fromLatin1(id));
}

// The service's answer for `id` with both of its "aweme_id" values replaced by a JSON literal.
inline QByteArray WithAwemeId(const SimulatedService& service, const QByteArray& id,
                              const QByteArray& literal) {
    QByteArray answer = service.ItemInfoJson(id);
    answer.replace("\"aweme_id\":\"" + id + "\"", "\"aweme_id\":" + literal);
    return answer;
}

// The service's answer for `id` with the play address's url_list replaced by a JSON array.
inline QByteArray WithUrlList(const SimulatedService& service, const QByteArray& id,
                              const QByteArray& array) {
    QByteArray play = service.PlayAddress(id).toUtf8();
    play.replace("/", "\\/").replace("&", "\\u0026");
    QByteArray answer = service.ItemInfoJson(id);
    answer.replace("\"url_list\":[\"" + play + "\"]", "\"url_list\":" + array);
    return answer;
}

inline std::vector<NoVideoRow> NoVideoRows() {
    const auto fixed = [](QByteArray body) {
        return [body](const SimulatedService&, const QByteArray&) { return body; };
    };
    const QByteArray hostileId = R"("a\n..\n\u001b[31mb")";
    return {
        {"empty item_list: a deleted item",
         fixed(R"({"status_code":0,"item_list":[],)" + AnswerExtra + "}"),
         JobStep::NoItem,
         u"no item"_qs,
         {u"item_list is empty"_qs},
         {}},
        {"empty item_list with filter_list: a private item",
         [](const SimulatedService&, const QByteArray& id) {
             return R"({"status_code":0,"item_list":[],"filter_list":[{"aweme_id":")" + id +
                    R"(","filter_reason":"status_self_see","detail_msg":"\u56e0\u4f5c\u8005\u8bbe\u7f6e"}],)" +
                    AnswerExtra + "}";
         },
         JobStep::NoItem,
         u"no item"_qs,
         {u"removed or is private"_qs},
         {}},
        {"no item_list at all",
         fixed(R"({"status_code":0,)" + AnswerExtra + "}"),
         JobStep::NoItem,
         u"no item"_qs,
         {u"no item_list"_qs},
         {}},
        {"item_list null",
         fixed(R"({"status_code":0,"item_list":null,)" + AnswerExtra + "}"),
         JobStep::NoItem,
         u"no item"_qs,
         {u"no item_list"_qs},
         {}},
        {"status 11110: an unsigned request refused",
         fixed(R"({"status_code":11110,"status_msg":"","item_list":null,)" + AnswerExtra + "}"),
         JobStep::StatusCode,
         u"status code 11110"_qs,
         {u"status_code 11110"_qs, u"signature"_qs},
         {}},
        {"status_msg with terminal controls",
         fixed(R"({"status_code":2053,"status_msg":"\u001b[2J\u009b31mgone\r\nfailed: forged line"})"),
         JobStep::StatusCode,
         u"status code 2053"_qs,
         {u"status_code 2053"_qs, u"gone"_qs},
         {}},
        {"empty aweme_id",
         [](const SimulatedService& s, const QByteArray& id) { return WithAwemeId(s, id, R"("")"); },
         JobStep::VideoName,
         u"video name"_qs,
         {u"aweme_id) is empty"_qs},
         {}},
        {"aweme_id null",
         [](const SimulatedService& s, const QByteArray& id) { return WithAwemeId(s, id, "null"); },
         JobStep::VideoName,
         u"video name"_qs,
         {u"aweme_id) is empty"_qs},
         {}},
        {"empty url_list",
         [](const SimulatedService& s, const QByteArray& id) { return WithUrlList(s, id, "[]"); },
         JobStep::NoPlayAddress,
         u"no play address"_qs,
         {u"no play address"_qs},
         u"{id}"_qs},
        {"empty play address",
         [](const SimulatedService& s, const QByteArray& id) { return WithUrlList(s, id, R"([""])"); },
         JobStep::NoPlayAddress,
         u"no play address"_qs,
         {u"no play address"_qs},
         u"{id}"_qs},
        {"id climbing out of the folder",
         [](const SimulatedService& s, const QByteArray& id) {
             return WithAwemeId(s, id, R"("..\/)" + id + '"');
         },
         JobStep::VideoName,
         u"video name"_qs,
         {u"no plain file name"_qs},
         u"../{id}"_qs},
        {"id ..",
         [](const SimulatedService& s, const QByteArray& id) { return WithAwemeId(s, id, R"("..")"); },
         JobStep::VideoName,
         u"video name"_qs,
         {u"\"..\" is no plain file name"_qs},
         u".."_qs},
        {"id with line breaks and an escape sequence",
         [hostileId](const SimulatedService& s, const QByteArray& id) {
             return WithAwemeId(s, id, hostileId);
         },
         JobStep::VideoName,
         u"video name"_qs,
         {u"\"a\\n..\\n\\x1b[31mb\" is no plain file name"_qs},
         u"a\n..\n\x1b[31mb"_qs},
        {"id of 300 digits",
         [](const SimulatedService& s, const QByteArray& id) {
             return WithAwemeId(s, id, '"' + QByteArray(300, '7') + '"');
         },
         JobStep::VideoName,
         u"video name"_qs,
         {u"300 characters"_qs},
         QString(300, u'7')},
    };
}

// The item-info API answers `bodies[id]` for the items named there; every other request as usual.
inline SimulatedService::Hook ItemInfoBodies(QHash<QByteArray, QByteArray> bodies) {
    return [bodies](const ReceivedRequest& request) -> std::optional<Answer> {
        if (TargetPath(request.target) != ItemInfoApiPath)
            return std::nullopt;
        const auto body = bodies.find(QueryValue(request.target, "item_ids"));
        if (body == bodies.end())
            return std::nullopt;
        return Answer::withBody(200, *body, {"Content-Type: application/json; charset=utf-8"});
    };
}

// The job went no further than the item-info answer: nothing asked of the play or the file host, the API
// asked `answers` times, and nothing after it.
inline void ExpectNothingPastTheAnswer(SimulatedService& service, int answers = 1) {
    EXPECT_TRUE(service.playHost().requests().empty());
    EXPECT_TRUE(service.fileHost().requests().empty());
    EXPECT_EQ(service.ItemInfoTargets().size(), answers);
    const auto pages = service.pageHost().requests();
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(TargetPath(pages.back().target), ItemInfoApiPath) << "a request after the answer";
}

// A reason a terminal can show as it is: no control character, whatever the answer held.
inline bool FreeOfControls(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
            return false;
    }
    return true;
}

} // namespace mirelo::test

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
    const char* name;
    // The item-info answer for the item `id`; most rows change the service's own answer for it.
    std::function<QByteArray(const SimulatedService&, const QByteArray& id)> answer;
    JobStep failedAt;
    QString step;          // the command line's words for that step
    QStringList reason;    // what the reason says, in parts
    QString answerId = {}; // the item id as the answer spelled it, decoded; "{id}" stands for the row's item
    // The item sources asked: an answer that refuses (status, no item and no filter_list, another item) has
    // the second and the third source asked, which answer the same.
    int asked = 1;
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
        {.name = "deleted item with an empty item_list",
         .answer = fixed(R"({"status_code":0,"item_list":[],)" + AnswerExtra + "}"),
         .failedAt = JobStep::NoItem,
         .step = u"no item"_qs,
         .reason = {u"list of items is empty"_qs},
         .asked = 3},
        {.name = "private item under filter_list",
         .answer =
             [](const SimulatedService&, const QByteArray& id) {
                 return R"({"status_code":0,"item_list":[],"filter_list":[{"aweme_id":")" + id +
                        R"(","filter_reason":"status_self_see","detail_msg":"\u56e0\u4f5c\u8005\u8bbe\u7f6e"}],)" +
                        AnswerExtra + "}";
             },
         .failedAt = JobStep::NoItem,
         .step = u"no item"_qs,
         .reason = {u"removed or made private"_qs}},
        {.name = "no item_list at all",
         .answer = fixed(R"({"status_code":0,)" + AnswerExtra + "}"),
         .failedAt = JobStep::NoItem,
         .step = u"no item"_qs,
         .reason = {u"the answer names no item"_qs},
         .asked = 3},
        {.name = "item_list null",
         .answer = fixed(R"({"status_code":0,"item_list":null,)" + AnswerExtra + "}"),
         .failedAt = JobStep::NoItem,
         .step = u"no item"_qs,
         .reason = {u"the answer names no item"_qs},
         .asked = 3},
        {.name = "status 11110 for an unsigned request",
         .answer = fixed(R"({"status_code":11110,"status_msg":"","item_list":null,)" + AnswerExtra + "}"),
         .failedAt = JobStep::StatusCode,
         .step = u"status code 11110"_qs,
         .reason = {u"status code 11110"_qs, u"signature"_qs},
         .asked = 3},
        {.name = "status_msg with terminal controls",
         .answer =
             fixed(R"({"status_code":2053,"status_msg":"\u001b[2J\u009b31mgone\r\nfailed: forged line"})"),
         .failedAt = JobStep::StatusCode,
         .step = u"status code 2053"_qs,
         .reason = {u"status code 2053"_qs, u"gone"_qs},
         .asked = 3},
        {.name = "empty aweme_id",
         .answer = [](const SimulatedService& s,
                      const QByteArray& id) { return WithAwemeId(s, id, R"("")"); },
         .failedAt = JobStep::VideoName,
         .step = u"video name"_qs,
         .reason = {u"item id is empty"_qs}},
        {.name = "empty url_list",
         .answer = [](const SimulatedService& s, const QByteArray& id) { return WithUrlList(s, id, "[]"); },
         .failedAt = JobStep::NoPlayAddress,
         .step = u"no play address"_qs,
         .reason = {u"no play address"_qs},
         .answerId = u"{id}"_qs},
        {.name = "empty play address",
         .answer = [](const SimulatedService& s,
                      const QByteArray& id) { return WithUrlList(s, id, R"([""])"); },
         .failedAt = JobStep::NoPlayAddress,
         .step = u"no play address"_qs,
         .reason = {u"no play address"_qs},
         .answerId = u"{id}"_qs},
        // An item with another id is not the one asked for, whatever its id would make of a file name: each
        // source refuses it, and its id is neither taken nor printed as it stands.
        {.name = "id climbing out of the folder",
         .answer = [](const SimulatedService& s,
                      const QByteArray& id) { return WithAwemeId(s, id, R"("..\/)" + id + '"'); },
         .failedAt = JobStep::NoItem,
         .step = u"no item"_qs,
         .reason = {u"item-info: answered with item ../"_qs, u"feed: answered with item ../"_qs},
         .asked = 3},
        {.name = "id dot dot",
         .answer = [](const SimulatedService& s,
                      const QByteArray& id) { return WithAwemeId(s, id, R"("..")"); },
         .failedAt = JobStep::NoItem,
         .step = u"no item"_qs,
         .reason = {u"item-info: answered with item .., not "_qs},
         .asked = 3},
        {.name = "id with line breaks and an escape sequence",
         .answer = [hostileId](const SimulatedService& s,
                               const QByteArray& id) { return WithAwemeId(s, id, hostileId); },
         .failedAt = JobStep::NoItem,
         .step = u"no item"_qs,
         .reason = {u"answered with item a\\n..\\n\\x1b[31mb, not "_qs},
         .asked = 3},
        {.name = "id of 300 digits",
         .answer = [](const SimulatedService& s,
                      const QByteArray& id) { return WithAwemeId(s, id, '"' + QByteArray(300, '7') + '"'); },
         .failedAt = JobStep::NoItem,
         .step = u"no item"_qs,
         .reason = {u"answered with item 7777777777777777777777777777777777777777…, not "_qs},
         .asked = 3},
    };
}

// The built-in item sources (item-info, slidesinfo and the feed) answer `bodies[id]` for the items named
// there; every other request as usual.
inline SimulatedService::Hook ItemInfoBodies(QHash<QByteArray, QByteArray> bodies) {
    return [bodies](const ReceivedRequest& request) -> std::optional<Answer> {
        const std::optional<QByteArray> id = AskedItemId(request);
        if (!id || TargetPath(request.target) == DetailRoute)
            return std::nullopt;
        const auto body = bodies.find(*id);
        if (body == bodies.end())
            return std::nullopt;
        return Answer::WithBody(200, *body, {"Content-Type: application/json; charset=utf-8"});
    };
}

// The job went no further than the item sources' answers: nothing asked of the play or the file host, the
// item-info API asked once, the sources `answers` times in their order, and nothing after them.
inline void ExpectNothingPastTheAnswer(SimulatedService& service, int answers = 1) {
    EXPECT_TRUE(service.PlayHost().Requests().empty());
    EXPECT_TRUE(service.FileHost().Requests().empty());
    EXPECT_EQ(service.ItemInfoTargets().size(), 1);
    QList<QByteArray> routes;
    for (const ReceivedRequest& request : service.ItemRequests())
        routes.append(TargetPath(request.target));
    const QList<QByteArray> order{ItemInfoRoute.toByteArray(), SlidesInfoRoute.toByteArray(),
                                  FeedRoute.toByteArray()};
    EXPECT_EQ(routes, order.mid(0, answers));
    const auto pages = service.PageHost().Requests();
    ASSERT_FALSE(pages.empty());
    EXPECT_TRUE(AskedItemId(pages.back())) << "a request after the answer";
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

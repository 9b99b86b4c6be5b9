#include "support/RealMedia.h"
#include "support/ShareSample.h"
#include "support/SimulatedService.h"
#include "support/VideoBytes.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <iostream>
#include <string>

// The simulated service for the page's browser test, in a process of its own so that a Python test can
// drive it: it prints one JSON line on stdout with the server's arguments that point a job at it and the
// share texts the page is to be given, then serves until its standard input closes.
namespace mirelo::test {
namespace {

const QByteArray SavedId = "7301245698812345671";
const QByteArray RemovedId = "7301245698812345672";
const QByteArray SlowId = "7301245698812345673";

// A share text as the phone app copies it, around `link`.
QString ShareTextAround(const QString& link, const QString& title) {
    QString text = ShareText;
    text.replace(u"【小明的作品】今天的晚霞 # 日落"_qs, title);
    text.replace(ShareLink, link);
    return text;
}

QString Sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

int Run() {
    SimulatedService service;

    // The saved item comes in pieces with pauses, so that the page shows the bar moving before it is full;
    // its cover is a real JPEG, so that the row's thumbnail can show it.
    SimulatedService::Item saved{SavedId, MakeVideo(2 * 1024 * 1024 + 321, 11), 64 * 1024, 100};
    saved.desc = u"春天的第一场雨 #vlog"_qs;
    saved.originCover = RealMedia("baseline.jpg");
    saved.cover = RealMedia("progressive.jpg");
    const QByteArray savedVideo = saved.video;
    const QString savedLink = service.AddItem(saved);

    // The removed item: every item route answers with it under filter_list, as for a deleted post.
    SimulatedService::Item removed{RemovedId, MakeVideo(4096, 12)};
    const QString removedLink = service.AddItem(removed);
    const QByteArray removedAnswer =
        R"({"status_code":0,"item_list":[],"filter_list":[{"aweme_id":")" + RemovedId +
        R"(","filter_reason":"status_deleted","detail_msg":""}],"extra":{"now":1593155123000}})";
    service.OverridePages([removedAnswer](const ReceivedRequest& request) -> std::optional<Answer> {
        if (AskedItemId(request) != RemovedId)
            return std::nullopt;
        return Answer::WithBody(200, removedAnswer, {"Content-Type: application/json"});
    });

    // The slow item takes minutes to come whole: it is still running when the page cancels it.
    SimulatedService::Item slow{SlowId, MakeVideo(16 * 1024 * 1024, 13), 16 * 1024, 250};
    slow.desc = u"一条很长的视频"_qs;
    const QString slowLink = service.AddItem(slow);

    const QStringList serverArguments{u"--api-endpoint"_qs, service.Endpoint(), u"--ca-file"_qs,
                                      service.CaFile(),     u"--any-host"_qs,   u"--cover"_qs};
    const QJsonObject scene{
        {u"server_args"_qs, QJsonArray::fromStringList(serverArguments)},
        {u"saved_text"_qs, ShareTextAround(savedLink, u"【小雨的作品】春天的第一场雨 # vlog"_qs)},
        {u"saved_id"_qs, QString::fromLatin1(SavedId)},
        {u"saved_bytes"_qs, static_cast<qint64>(savedVideo.size())},
        {u"saved_sha256"_qs, Sha256(savedVideo)},
        {u"removed_text"_qs, ShareTextAround(removedLink, u"【小雨的作品】已删除的作品"_qs)},
        {u"removed_id"_qs, QString::fromLatin1(RemovedId)},
        // What the job says of an item the service lists under filter_list.
        {u"removed_reason"_qs, u"removed or made private"_qs},
        {u"slow_text"_qs, ShareTextAround(slowLink, u"【小雨的作品】一条很长的视频"_qs)},
        {u"slow_id"_qs, QString::fromLatin1(SlowId)},
    };
    std::cout << QJsonDocument(scene).toJson(QJsonDocument::Compact).toStdString() << std::endl;

    // The service answers on threads of its own; this one only waits for the test to let go.
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

} // namespace
} // namespace mirelo::test

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return mirelo::test::Run();
}

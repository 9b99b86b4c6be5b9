// Parse + what the job reads of a 1 MiB answer in the item-info shape (ReadItemInfo): our reader from the
// QString the fetcher hands over, nlohmann-json from the UTF-8 bytes of the same answer, reading the same
// members. Rates count the UTF-8 bytes for both (1 MB = 10^6 bytes), so the ratio is the ratio of processor
// times.
#include "api/ItemInfo.h"

#include "json/JsonDocument.h"
#include <QByteArray>
#include <QString>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using namespace mirelo;

namespace {

// One item as the service writes it: escaped slashes, \u0026 in addresses, Chinese text both escaped and
// raw, many members the job never reads.
QByteArray Item(int n) {
    const QByteArray id = QByteArray::number(7301234567890000000LL + n);
    const QByteArray vid = "v0200fg10000cl4" + QByteArray::number(1000000 + n * 7919, 36) + "abcdefghij";
    QByteArray item;
    item +=
        R"({"aweme_id":")" + id + R"(","desc":"山里的晨雾 \u6668\u96fe #)" + QByteArray::number(n) +
        R"( #\u65c5\u884c","create_time":)" + QByteArray::number(1700000000 + n * 37) +
        R"(,"author":{"uid":")" + QByteArray::number(68412345678LL + n) +
        R"(","short_id":"2245187731","nickname":"\u96fe\u91cc\u770b\u5c71","signature":"每周一座山\n商务请私信",)"
        R"("avatar_larger":{"uri":"1080x1080\/aweme-avatar\/tos-cn-avt-0015_8f3e2a","url_list":["https:\/\/)"
        R"(p3-dy.byteimg.example\/aweme\/1080x1080\/aweme-avatar\/tos-cn-avt-0015_8f3e2a.jpeg?from=4010531038"]},)"
        R"("unique_id":"","followers_detail":null,"platform_sync_info":null,"policy_version":null},)"
        R"("music":{"mid":"7301234500000000001","title":"@\u96fe\u91cc\u770b\u5c71\u521b\u4f5c\u7684\u539f\u58f0",)"
        R"("play_url":{"uri":"https:\/\/sf3-cdn-tos.example\/obj\/ies-music\/7301234500000000001.mp3","url_list":)"
        R"(["https:\/\/sf3-cdn-tos.example\/obj\/ies-music\/7301234500000000001.mp3"]},"duration":15,"status":1},)"
        R"("cha_list":[{"cid":"1573390282716174","cha_name":"\u65c5\u884c","desc":"","user_count":0,"type":1}],)"
        R"("video":{"play_addr":{"uri":")" +
        vid + R"(","url_list":["https:\/\/aweme.snssdk.com\/aweme\/v1\/playwm\/?video_id=)" + vid +
        R"(\u0026ratio=720p\u0026line=0","https:\/\/aweme.snssdk.com\/aweme\/v1\/playwm\/?video_id=)" + vid +
        R"(\u0026ratio=720p\u0026line=1"]},"cover":{"uri":"tos-cn-p-0015\/a1b2c3d4e5f6","url_list":["https:\/\/)"
        R"(p3-sign.douyinpic.example\/tos-cn-p-0015\/a1b2c3d4e5f6~c5_300x400.jpeg?x-expires=1701219600\u0026)"
        R"(x-signature=AbCdEf%2BgH%3D"]},"height":1280,"width":720,"ratio":"540p","has_watermark":true,)"
        R"("bit_rate":null,"duration":)" +
        QByteArray::number(15000 + n % 997) + R"(,"vid":")" + vid + R"("},"statistics":{"aweme_id":")" + id +
        R"(","comment_count":)" + QByteArray::number(n * 13 % 5000) + R"(,"digg_count":)" +
        QByteArray::number(n * 971 % 100000) +
        R"(,"play_count":0,"share_count":977,"forward_count":31},"text_extra":[{"start":6,"end":9,"type":1,)"
        R"("hashtag_name":"\u65c5\u884c","hashtag_id":1573390282716174,"is_commerce":false}],)"
        R"("is_live_replay":false,"duration":15234,"aweme_type":4,"image_infos":null,"risk_infos":{"warn":false,)"
        R"("type":0,"content":"","reflow_unplayable":0,"score":0.5},"group_id":)" +
        id + R"(,"forward_id":"0","is_preview":0})";
    return item;
}

QByteArray Answer(qsizetype targetBytes) {
    QByteArray answer = R"({"status_code":0,"item_list":[)";
    for (int n = 0; answer.size() < targetBytes; ++n) {
        if (n > 0)
            answer += ',';
        answer += Item(n);
    }
    answer +=
        R"(],"filter_list":[],"extra":{"now":1700019876543,"logid":"2023111510243801020304050607080910"}})";
    return answer;
}

// The fastest of many runs over about two seconds, in processor time: on a machine shared with other work,
// wall time would charge a long run for every time slice it waits, a short run far less.
double CpuSeconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

double SecondsPerRun(const std::function<void()>& run) {
    run(); // warm up caches and allocators
    double best = 1e9;
    const double until = CpuSeconds() + 2.0;
    for (int runs = 0; runs < 5 || CpuSeconds() < until; ++runs) {
        const double start = CpuSeconds();
        run();
        best = std::min(best, CpuSeconds() - start);
    }
    return best;
}

volatile std::size_t Sink = 0;

std::size_t Weight(const ItemInfo& info) {
    return static_cast<std::size_t>(info.statusCode) + info.statusMessage.size() +
           static_cast<std::size_t>(info.hasItem) + static_cast<std::size_t>(info.hasItemList) +
           static_cast<std::size_t>(info.filtered) + info.play.size() + info.item.id.size() +
           info.item.desc.size() + info.item.author.size() + static_cast<std::size_t>(info.item.created);
}

// The members ReadItemInfo reads, read the nlohmann way, present or not.
std::size_t TheirReads(const nlohmann::json& document) {
    std::size_t weight = static_cast<std::size_t>(document.value("status_code", std::int64_t{0}));
    if (const auto message = document.find("status_msg"); message != document.end() && message->is_string())
        weight += message->get_ref<const std::string&>().size();
    const auto list = document.find("item_list");
    const bool isList = list != document.end() && list->is_array();
    const auto filtered = document.find("filter_list");
    weight +=
        static_cast<std::size_t>(isList) +
        static_cast<std::size_t>(filtered != document.end() && filtered->is_array() && !filtered->empty());
    if (!isList || list->empty())
        return weight;
    const nlohmann::json& item = (*list)[0];
    weight += 1 + item.at("video").at("play_addr").at("url_list").at(0).get_ref<const std::string&>().size() +
              item.at("aweme_id").get_ref<const std::string&>().size() +
              item.at("desc").get_ref<const std::string&>().size() +
              item.at("author").at("nickname").get_ref<const std::string&>().size() +
              static_cast<std::size_t>(item.at("create_time").get<std::int64_t>());
    return weight;
}

} // namespace

int main() {
#if defined(__GLIBC__)
    // Keep freed memory in the process: otherwise glibc hands the megabytes back after every run and the
    // next run pays a page fault per 4 KiB, which on a virtualised machine outweighs either parser's work.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
#endif
    const QByteArray bytes = Answer(1024 * 1024);
    const QString text = QString::fromUtf8(bytes); // what the fetcher hands the job

    auto ours = [&] { Sink = Sink + Weight(ReadItemInfo(JsonDocument::Parse(text))); };
    auto oursWithDecode = [&] {
        Sink = Sink + Weight(ReadItemInfo(JsonDocument::Parse(QString::fromUtf8(bytes))));
    };
    auto theirs = [&] {
        Sink = Sink + TheirReads(nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size()));
    };

    // The readers must agree before their speed means anything.
    const ItemInfo check = ReadItemInfo(JsonDocument::Parse(text));
    const nlohmann::json reference =
        nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size());
    const nlohmann::json& first = reference["item_list"][0];
    if (check.play != QString::fromStdString(first["video"]["play_addr"]["url_list"][0]) ||
        check.item.id != QString::fromStdString(first["aweme_id"]) ||
        check.item.author != QString::fromStdString(first["author"]["nickname"]) ||
        check.item.created != first["create_time"].get<std::int64_t>() || check.statusCode != 0 ||
        !check.hasItem || !check.hasItemList || check.filtered) {
        std::fprintf(stderr, "bench_json: the readers disagree on the answer\n");
        return 1;
    }

    const double megabytes = static_cast<double>(bytes.size()) / 1e6;
    const double oursSeconds = SecondsPerRun(ours);
    const double decodeSeconds = SecondsPerRun(oursWithDecode);
    const double theirsSeconds = SecondsPerRun(theirs);
    std::printf("answer: %lld bytes UTF-8, %lld UTF-16 code units, %lld items\n",
                static_cast<long long>(bytes.size()), static_cast<long long>(text.size()),
                static_cast<long long>(reference["item_list"].size()));
    std::printf("mirelo reader, from the fetcher's QString : %8.1f MB/s (%.3f ms)\n", megabytes / oursSeconds,
                oursSeconds * 1e3);
    std::printf("mirelo reader, UTF-8 decoding included    : %8.1f MB/s (%.3f ms)\n",
                megabytes / decodeSeconds, decodeSeconds * 1e3);
    std::printf("nlohmann-json %d.%d.%d, from the UTF-8 bytes  : %8.1f MB/s (%.3f ms)\n",
                NLOHMANN_JSON_VERSION_MAJOR, NLOHMANN_JSON_VERSION_MINOR, NLOHMANN_JSON_VERSION_PATCH,
                megabytes / theirsSeconds, theirsSeconds * 1e3);
    std::printf("ratio mirelo / nlohmann: %.2fx (UTF-8 decoding included: %.2fx)\n",
                theirsSeconds / oursSeconds, theirsSeconds / decodeSeconds);
    return 0;
}

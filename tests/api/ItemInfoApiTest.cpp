/*
 * Checks how an item id is turned into the addresses that are asked for: by the plain endpoint
 * function, by the list of built-in sources and by a source made from a user's own address.
 * Expected addresses are mostly written out in full, so a changed host, path or query parameter
 * fails the comparison. Apart from two single tests, each suite pairs a table of rows with one
 * test body, and the row's name labels the case. Rows that expect less than the full set of
 * sources leave their fields empty, and the body branches on that.
 */
#include "api/ItemInfoApi.h"

#include "support/RowName.h"

#include <gtest/gtest.h>

using namespace mirelo;

namespace {

TEST(ItemInfoAddress, Endpoint) {
    EXPECT_EQ(ItemInfoEndpoint, u"https://www.iesdouyin.com/web/api/v2/aweme/iteminfo/?item_ids=");
}

struct AddressRow {
    const char* name;
    QString id;
};

// The id is joined as plain text, so an empty id must give back the bare endpoint, and " 73 \t"
// must keep both its blank and its tab.
const AddressRow AddressRows[] = {
    {.name = "digits", .id = u"7301234567890123456"_qs},
    {.name = "empty id", .id = {}},
    {.name = "no trimming", .id = u" 73 \t"_qs},
    {.name = "no percent-encoding", .id = u"a&b=c d/é#%"_qs},
};

class ItemInfoAddressRows : public testing::TestWithParam<AddressRow> {};

TEST_P(ItemInfoAddressRows, AppendsTheIdUnchanged) {
    const AddressRow& row = GetParam();
    EXPECT_EQ(ItemInfoAddress(row.id), ItemInfoEndpoint.toString() + row.id);
    // The two-argument form takes the endpoint first and must use it in place of ItemInfoEndpoint,
    // with the same plain joining.
    EXPECT_EQ(ItemInfoAddress(u"http://127.0.0.1:8080/info?ids="_qs, row.id),
              u"http://127.0.0.1:8080/info?ids="_qs + row.id);
}

INSTANTIATE_TEST_SUITE_P(Rows, ItemInfoAddressRows, testing::ValuesIn(AddressRows), mirelo::test::RowName{});

} // namespace

#include "api/ItemSource.h"

namespace {

TEST(ItemSources, BuiltInOrder) {
    const QList<ItemSource> sources = BuiltInItemSources(ItemInfoEndpoint.toString());
    // ASSERT rather than EXPECT, because the lines below index up to sources[2] and must not run
    // on a shorter list.
    ASSERT_EQ(sources.size(), 3);
    // The first exactly as it always was: the id appended, the fetcher's own agents, no Referer.
    EXPECT_EQ(sources[0].name, u"item-info"_qs);
    EXPECT_EQ(sources[0].AddressFor(u"7301234567890123456"_qs),
              u"https://www.iesdouyin.com/web/api/v2/aweme/iteminfo/?item_ids=7301234567890123456"_qs);
    // A null and an empty QString compare equal, so either passes here.
    EXPECT_EQ(sources[0].userAgent, QString());
    EXPECT_FALSE(sources[0].sendsReferer);
    EXPECT_EQ(sources[1].name, u"slidesinfo"_qs);
    // The id sits inside brackets with another parameter after it, so appending the id to a fixed
    // prefix could not produce this address.
    EXPECT_EQ(sources[1].AddressFor(u"7301234567890123456"_qs),
              u"https://www.iesdouyin.com/web/api/v2/aweme/slidesinfo/?aweme_ids=[7301234567890123456]"
              u"&request_source=200"_qs);
    // The call above passes no agent, so this source and the feed each show their own default.
    // SecondRows covers a given agent, which replaces both.
    EXPECT_EQ(
        sources[1].userAgent,
        u"Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
        u"Version/17.5 Mobile/15E148 Safari/604.1"_qs);
    EXPECT_TRUE(sources[1].sendsReferer);
    EXPECT_EQ(WebReferer, u"https://www.douyin.com/");
    // The app's feed on its own host, then the app's older one; an Android phone's agent, no Referer.
    EXPECT_EQ(sources[2].name, u"feed"_qs);
    // List equality goes position by position, so swapping the two hosts would fail as well.
    EXPECT_EQ(
        sources[2].AddressesFor(u"7301234567890123456"_qs),
        QStringList(
            {u"https://api5-normal-c-hl.amemv.com/aweme/v1/feed/?aweme_id=7301234567890123456&aid=1128"_qs,
             u"https://aweme.snssdk.com/aweme/v1/feed/?aweme_id=7301234567890123456&aid=1128"_qs}));
    EXPECT_EQ(
        sources[2].userAgent,
        u"Mozilla/5.0 (Linux; Android 6.0; Nexus 5 Build/MRA58N) AppleWebKit/537.36 (KHTML, like Gecko) "
        u"Chrome/55.0.2883.87 Mobile Safari/537.36"_qs);
    EXPECT_FALSE(sources[2].sendsReferer);
    // Standings are kept under keys that tell the sources apart and carry no query.
    EXPECT_EQ(sources[0].Key(), u"item-info https://www.iesdouyin.com/web/api/v2/aweme/iteminfo/"_qs);
    // The feed has two addresses, but its key is built from the first one, cut before the "?".
    EXPECT_EQ(sources[2].Key(), u"feed https://api5-normal-c-hl.amemv.com/aweme/v1/feed/"_qs);
}

// `endpoint` and `userAgent` are the input to BuiltInItemSources, and the rest is what should come
// out. The defaults let a row without further sources stop after its endpoint.
struct SecondRow {
    const char* name;
    QString endpoint;
    QString userAgent = {};
    QString second = {}; // the second source's address for the id "7"; empty: there is none
    QString secondAgent = {};
    QString third = {}; // the feed's, asked there alone
    QString thirdAgent = {};
};

const SecondRow SecondRows[] = {
    {.name = "port and path of a test server",
     .endpoint = u"https://127.0.0.1:8443/web/api/v2/aweme/iteminfo/?item_ids="_qs,
     .second = u"https://127.0.0.1:8443/web/api/v2/aweme/slidesinfo/?aweme_ids=[7]&request_source=200"_qs,
     .secondAgent = IosUserAgent.toString(),
     .third = u"https://127.0.0.1:8443/aweme/v1/feed/?aweme_id=7&aid=1128"_qs,
     .thirdAgent = AndroidUserAgent.toString()},
    {.name = "plain http, default port, user information dropped",
     .endpoint = u"HTTP://user:pw@api.example:80/other/path?x=1#frag"_qs,
     .userAgent = u"Agent/1.0"_qs,
     .second = u"http://api.example/web/api/v2/aweme/slidesinfo/?aweme_ids=[7]&request_source=200"_qs,
     .secondAgent = u"Agent/1.0"_qs,
     .third = u"http://api.example/aweme/v1/feed/?aweme_id=7&aid=1128"_qs,
     .thirdAgent = u"Agent/1.0"_qs},
    {.name = "no host to put it beside", .endpoint = u"/relative?item_ids="_qs},
    {.name = "no address at all", .endpoint = u""_qs},
};

class SecondSource : public testing::TestWithParam<SecondRow> {};

TEST_P(SecondSource, SameSchemeHostAndPort) {
    const SecondRow& row = GetParam();
    const QList<ItemSource> sources = BuiltInItemSources(row.endpoint, row.userAgent);
    ASSERT_FALSE(sources.isEmpty());
    // The first source keeps the endpoint text as given, without normalising it, so in the second
    // row the "7" lands right after "#frag".
    EXPECT_EQ(sources[0].AddressFor(u"7"_qs), row.endpoint + u"7"_qs);
    // An empty `second` marks an endpoint that names no host. Then the first source must stand
    // alone, and the test returns before it indexes the others.
    if (row.second.isEmpty()) {
        EXPECT_EQ(sources.size(), 1);
        return;
    }
    ASSERT_EQ(sources.size(), 3);
    EXPECT_EQ(sources[1].AddressFor(u"7"_qs), row.second);
    EXPECT_EQ(sources[1].userAgent, row.secondAgent);
    // One address is expected here, on the endpoint's own host, whereas the default endpoint in
    // BuiltInOrder gives two.
    EXPECT_EQ(sources[2].AddressesFor(u"7"_qs), QStringList{row.third});
    EXPECT_EQ(sources[2].userAgent, row.thirdAgent);
    // The user information of the endpoint never reaches a key.
    for (const ItemSource& source : sources)
        EXPECT_FALSE(source.Key().contains(u"pw"_qs)) << source.Key().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, SecondSource, testing::ValuesIn(SecondRows), mirelo::test::RowName{});

struct TemplateRow {
    const char* name;
    QString address;
    QString id;
    QString asked;
    QString named; // source 2's name
};

const TemplateRow TemplateRows[] = {
    {.name = "id in the middle, query kept out of the name",
     .address = u"https://www.douyin.com/aweme/v1/web/aweme/detail/?aweme_id={id}&aid=6383&msToken=SECRET"_qs,
     .id = u"73"_qs,
     .asked = u"https://www.douyin.com/aweme/v1/web/aweme/detail/?aweme_id=73&aid=6383&msToken=SECRET"_qs,
     .named = u"source 2 (www.douyin.com)"_qs},
    {.name = "no mark appends the id unencoded",
     .address = u"http://127.0.0.1:9000/item?id="_qs,
     .id = u"a&b c"_qs,
     .asked = u"http://127.0.0.1:9000/item?id=a&b c"_qs,
     .named = u"source 2 (127.0.0.1:9000)"_qs},
    {.name = "every mark takes the id",
     .address = u"https://h.example/{id}/detail?ids=[{id}]"_qs,
     .id = u"73"_qs,
     .asked = u"https://h.example/73/detail?ids=[73]"_qs,
     .named = u"source 2 (h.example)"_qs},
};

class UserTemplate : public testing::TestWithParam<TemplateRow> {};

TEST_P(UserTemplate, IdPlacedAndHostNamed) {
    const TemplateRow& row = GetParam();
    // The number 2 shows up again in the expected name, as in "source 2 (h.example)".
    const ItemSource source = UserItemSource(2, row.address);
    EXPECT_EQ(source.AddressFor(row.id), row.asked);
    EXPECT_EQ(source.name, row.named);
    EXPECT_EQ(source.userAgent, IosUserAgent.toString());
    EXPECT_TRUE(source.sendsReferer);
    // Leaving out the third argument gives the iPhone agent checked above; passing one replaces
    // it.
    EXPECT_EQ(UserItemSource(2, row.address, u"UA"_qs).userAgent, u"UA"_qs);
}

INSTANTIATE_TEST_SUITE_P(Rows, UserTemplate, testing::ValuesIn(TemplateRows), mirelo::test::RowName{});

} // namespace

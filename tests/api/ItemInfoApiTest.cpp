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
    EXPECT_EQ(ItemInfoAddress(u"http://127.0.0.1:8080/info?ids="_qs, row.id),
              u"http://127.0.0.1:8080/info?ids="_qs + row.id);
}

INSTANTIATE_TEST_SUITE_P(Rows, ItemInfoAddressRows, testing::ValuesIn(AddressRows), mirelo::test::RowName{});

} // namespace

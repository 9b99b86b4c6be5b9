#include "api/ItemInfoApi.h"

#include <gtest/gtest.h>

using namespace mirelo;

namespace {

struct AddressRow {
    const char* label;
    QString id;
};

TEST(ItemInfoAddress, AppendsTheIdUnchanged) {
    EXPECT_EQ(ItemInfoEndpoint, u"https://www.iesdouyin.com/web/api/v2/aweme/iteminfo/?item_ids=");
    const AddressRow rows[] = {
        {"digits", u"7301234567890123456"_qs},
        {"empty id", {}},
        {"no trimming", u" 73 \t"_qs},
        {"no percent-encoding", u"a&b=c d/é#%"_qs},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(ItemInfoAddress(row.id), ItemInfoEndpoint.toString() + row.id);
        EXPECT_EQ(ItemInfoAddress(u"http://127.0.0.1:8080/info?ids="_qs, row.id),
                  u"http://127.0.0.1:8080/info?ids="_qs + row.id);
    }
}

} // namespace

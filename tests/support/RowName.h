#pragma once

#include <cctype>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace mirelo::test {

// Names a TEST_P row after its `name` field, so each row shows, runs and fails on its own:
//   INSTANTIATE_TEST_SUITE_P(Rows, SomeTest, testing::ValuesIn(SomeRows), RowName{});
//   build/default/bin/test_x --gtest_filter='*/link_at_the_name'
// GoogleTest takes letters, digits and '_' only; anything else becomes '_'. Two rows of one name fail the
// whole suite at start, so a table cannot hide a row behind another.
struct RowName {
    template <typename Row> std::string operator()(const testing::TestParamInfo<Row>& info) const {
        std::string name;
        for (const char c : std::string_view(info.param.name))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    }
};

} // namespace mirelo::test

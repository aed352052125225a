// Names for the rows of a parameterised table: each row runs as its own test, named after what
// it describes ("package missing" becomes ".../package_missing"), so that one row can be run alone.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace pi::test {

inline std::string row_name(const std::string& what) {
    std::string name;
    for (char c : what) {
        bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (word)
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    return name;
}

// For INSTANTIATE_TEST_SUITE_P over rows that have a `what`.
struct RowName {
    template <class Row> std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
        return row_name(info.param.what);
    }
};

} // namespace pi::test

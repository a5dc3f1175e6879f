#include "common/trim.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(TrimWhitespace, StripsAsciiAndUnicodeBlanksAtBothEnds) {
    struct Case {
        std::string in, out;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"", ""},
             {"abc", "abc"},
             {" \t\r\n\v\fabc \n", "abc"},
             {"a b\tc", "a b\tc"},
             {"\u3000全角\u3000", "全角"},
             {"\u00a0x\u2028\u2029\u0085", "x"},
             {"   ", ""},
             {"\xff abc ", "\xff abc"},  // not UTF-8: ASCII blanks only
         })
        EXPECT_EQ(trimWhitespace(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace kiv

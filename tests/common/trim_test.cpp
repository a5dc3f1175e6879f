/*
 * Runs two trimming functions over tables of input and expected output. trimWhitespace takes
 * blanks and line breaks off both ends, while trimSpacesAndTabs stops at a line break. Blanks
 * inside the text stay, and input that is not valid UTF-8 loses ASCII blanks only.
 */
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

TEST(TrimSpacesAndTabs, KeepsLineBreaks) {
    struct Case {
        std::string in, out;
    };
    // In " \r\n x" just the first space goes: trimming stops at the carriage return, so the space
    // before x stays.
    for (const Case& c : std::initializer_list<Case>{
             {"", ""},
             {" \thttps://a.example/ \t", "https://a.example/"},
             {"\u3000\u00a0\u2009x\u202f\u205f", "x"},
             {"\nx\n", "\nx\n"},
             {" \r\n x", "\r\n x"},
             {"\u2028x", "\u2028x"},  // a line separator is a line break, not a space
             {"\xff x\t", "\xff x"},
         })
        EXPECT_EQ(trimSpacesAndTabs(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace kiv

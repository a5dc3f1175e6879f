/*
 * Checks that fixedDecimal writes the asked number of decimals with a full stop, whether the
 * active locale is C or the suite's comma locale.
 */
#include "common/decimal_text.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

TEST(DecimalText, AFullStopUnderEveryLocale) {
    struct Case {
        double value;
        int digits;
        const char* text;
    } cases[] = {
        {0.5, 2, "0.50"},   {1, 3, "1.000"},     {0.97, 3, "0.970"}, {1.125, 2, "1.12"},  // ties round to even
        {1.5, 0, "2"},      {2.5, 0, "2"},       {-0.25, 1, "-0.2"}, {5000, 2, "5000.00"},
        {123456789.125, 2, "123456789.12"},
    };
    // 1.125 and 2.5 are exact in binary and so real ties: they go down to 1.12 and 2, while 1.5
    // goes up to 2.
    for (const char* locale : {"C", kiv::test::kCommaLocale}) {
        kiv::test::ScopedLocale scoped(locale);
        ASSERT_TRUE(scoped.active()) << locale << " is missing: scripts/install-deps.sh generates it";
        for (const auto& c : cases)
            EXPECT_EQ(kiv::fixedDecimal(c.value, c.digits), c.text) << c.value << " under " << locale;
    }
}

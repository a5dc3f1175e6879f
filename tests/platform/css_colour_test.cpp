#include "platform/css_colour.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

// A comma in rgba() makes GTK drop the whole rule, and the window keeps its default colours.
TEST(CssColour, RgbaIsValidCssUnderACommaLocale) {
    kiv::test::ScopedLocale german(kiv::test::kCommaLocale);
    ASSERT_TRUE(german.active()) << "scripts/install-deps.sh generates " << kiv::test::kCommaLocale;
    EXPECT_EQ(kiv::platform::cssRgba({0.07, 0.07, 0.08, 1}), "rgba(18,18,20,1.000)");
    EXPECT_EQ(kiv::platform::cssRgba({0.97, 0.97, 0.97, 0.5}), "rgba(247,247,247,0.500)");
}

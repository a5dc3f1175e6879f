/*
 * Checks what openWithDesktop hands to the desktop opener. The fixture swaps in an opener that
 * records each URI, and the tests compare the record: absolute paths arrive as percent-encoded
 * file URIs, addresses arrive unchanged, and relative or empty input never reaches the opener.
 */
#include <vector>

#include "platform/desktop.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda captures this, so TearDown must replace it before the fixture is destroyed.
        platform::setDesktopOpener([this](const std::string& uri) { opened_.push_back(uri); });
    }
    void TearDown() override { platform::setDesktopOpener(nullptr); }
    std::vector<std::string> opened_;
};

TEST_F(DesktopTest, PathsBecomeEscapedFileUris) {
    platform::openWithDesktop("/tmp/a folder/岚卷#1");
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0], "file:///tmp/a%20folder/%E5%B2%9A%E5%8D%B7%231");
}

TEST_F(DesktopTest, AddressesPassThrough) {
    platform::openWithDesktop("https://example.org/a?b=1");
    platform::openWithDesktop("file:///tmp/x");
    EXPECT_EQ(opened_, (std::vector<std::string>{"https://example.org/a?b=1", "file:///tmp/x"}));
}

TEST_F(DesktopTest, RelativePathsOpenNothing) {
    platform::openWithDesktop("relative/folder");
    platform::openWithDesktop("");
    EXPECT_TRUE(opened_.empty());
}

}  // namespace
}  // namespace kiv

// Every test program runs with its own HOME, XDG folders and temporary folder, so nothing touches
// the user's, and what one test leaves in its temporary folder is not taken for another's. A test
// that runs its own program again (in another namespace, say) hands its folders down: only the
// outermost run makes them, and removes them at its end.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

int main(int argc, char** argv) {
    const bool inherited = getenv("LANJUAN_TEST_HOME") != nullptr;
    char templ[] = "/tmp/lanjuan-test-XXXXXX";
    const char* home = inherited ? nullptr : mkdtemp(templ);
    if (home) {
        std::string h = home;
        setenv("LANJUAN_TEST_HOME", h.c_str(), 1);
        setenv("HOME", h.c_str(), 1);
        setenv("XDG_DATA_HOME", (h + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (h + "/config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (h + "/cache").c_str(), 1);
        if (mkdir((h + "/tmp").c_str(), 0700) == 0) setenv("TMPDIR", (h + "/tmp").c_str(), 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    if (home) {
        std::string cmd = std::string("rm -rf '") + home + "'";
        (void)system(cmd.c_str());
    }
    return rc;
}

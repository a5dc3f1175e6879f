#pragma once
// A fixture that points the pack roots at fresh trees: <app data>/assets for the installed
// packs and a resources folder standing for the bundle.
#include <gtest/gtest.h>

#include <string>

#include "common/paths.h"
#include "common/settings.h"
#include "support/test_support.h"

namespace kiv::test {

class PackRoots : public ::testing::Test {
protected:
    void SetUp() override {
        paths::overrideAppDataDir(appData_.path());
        paths::overrideResourcesDir(bundle_.path());
        for (const char* key : {"assetURL.voice", "assetURL.llm", "assetManifestURL"}) Settings::shared().remove(key);
    }
    void TearDown() override {
        paths::overrideAppDataDir("");
        paths::overrideResourcesDir("");
    }

    std::string externalRootPath() const { return appData_.file("assets"); }
    std::string bundleRootPath() const { return bundle_.path(); }
    std::string appDataPath() const { return appData_.path(); }
    // Files below the external root and the bundle root; parent folders are created.
    std::string putExternal(const std::string& rel, const std::string& content = "x") const {
        return appData_.write("assets/" + rel, content);
    }
    std::string putBundled(const std::string& rel, const std::string& content = "x") const {
        return bundle_.write(rel, content);
    }

private:
    TempDir appData_;
    TempDir bundle_;
};

}  // namespace kiv::test

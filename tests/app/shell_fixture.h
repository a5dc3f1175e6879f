#pragma once
// An AppDelegate on the fake toolkit with the real local server.
#include <gtest/gtest.h>

#include <memory>

#include "app/app_delegate.h"
#include "app/shell_fakes.h"
#include "server/kiv_http_server.h"
#include "support/shell_wiring.h"
#include "support/test_support.h"

namespace kiv::test {

class ShellTest : public ::testing::Test {
protected:
    ~ShellTest() override {
        delegate.reset();
        test::shellServices().server.stop();
    }

    // The whole launch sequence, with the server listening.
    void launch() {
        delegate->applicationDidFinishLaunching();
        settleLoads();
    }

    // The window and the loads as they are when the server is not listening.
    void launchWithoutServer() {
        test::shellServices().server.stop();
        delegate->setupWindow();
        delegate->tryLoad();
        settleLoads();
    }

    // Until the page script, gathered off the main thread, is installed and the loads that
    // waited for it have started; and the second tryLoad queued by setupWindow has run.
    void settleLoads() {
        EXPECT_TRUE(pumpUntil([this] { return !view().userScript.empty(); })) << "no page script";
        pumpFor(std::chrono::milliseconds(20));
    }

    FakeKernelView& view() { return toolkit.mainView(); }
    std::string base() { return test::shellServices().server.baseURL().value_or(""); }

    // Loads that give up and retry sooner than the shipped ones.
    static constexpr KernelLoader::Timings kQuickLoads{.watchdogMs = 300, .retryDelayMs = 150};

    std::shared_ptr<AppDelegate> makeDelegate(AppDelegateOptions options = {.loadTimings = kQuickLoads}) {
        return std::make_shared<AppDelegate>(toolkit, test::shellServices(), test::shellWiring(), std::move(options));
    }

    FakeToolkit toolkit;
    LogCapture log;
    std::shared_ptr<AppDelegate> delegate = makeDelegate();
};

}  // namespace kiv::test

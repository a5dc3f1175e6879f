#pragma once
// The main queue is the default GLib main context: GTK runs it in the app, headless tests
// run it with a GMainLoop.
#include <functional>

namespace kiv {

// Queues fn to run on the main context, always asynchronously (also when called from it).
// Safe from any thread.
void runOnMain(std::function<void()> fn);

// True on the thread that owns (or last iterated) the default main context.
bool isMainThread();

}  // namespace kiv

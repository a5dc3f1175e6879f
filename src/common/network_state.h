#pragma once
// Whether the system has a network at all, so that a failed lookup can be told apart from a
// wrong name: offline, every name fails to resolve. libcurl does not wait for a network.
#include <functional>

namespace kiv::net {

// Asked from any thread, and only after a lookup failed. Handed to whoever classifies transfer
// failures, so that tests can be offline without touching the machine.
using NetworkPresence = std::function<bool()>;

// GLib's network monitor, which follows the kernel's routes (or NetworkManager where it runs).
NetworkPresence systemNetworkPresence();

}  // namespace kiv::net

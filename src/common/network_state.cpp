#include "common/network_state.h"

#include <gio/gio.h>

namespace kiv::net {

NetworkPresence systemNetworkPresence() {
    // GIO owns the monitor for the life of the process. Making it loads GIO's modules (about
    // 15 ms), so that waits for the first failed lookup instead of the launch; it attaches to the
    // default main context, which keeps it current.
    return [] { return g_network_monitor_get_network_available(g_network_monitor_get_default()) != FALSE; };
}

}  // namespace kiv::net

#include "support/shell_wiring.h"

namespace kiv::test {

const ShellServices& shellServices() {
    static const ShellServices& services = makeProcessServices();
    return services;
}

const BridgeWiring& shellWiring() {
    // Never destroyed: bridges of any test may still use it while the process exits.
    static const BridgeWiring* wiring = makeShellBridgeWiring(shellServices()).release();
    return *wiring;
}

}  // namespace kiv::test

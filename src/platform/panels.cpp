#include "platform/panels.h"

#include <mutex>

namespace kiv::platform {
namespace {

std::mutex providerMutex;
std::shared_ptr<Panels> provider;

}  // namespace

std::shared_ptr<Panels> panels() {
    std::lock_guard lock(providerMutex);
    return provider;
}

void setPanels(std::shared_ptr<Panels> installed) {
    std::lock_guard lock(providerMutex);
    provider = std::move(installed);
}

}  // namespace kiv::platform

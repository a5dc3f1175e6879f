/*
 * Keeps the panels provider in a mutex-guarded slot; a caller's shared pointer keeps a replaced
 * provider alive.
 */
#include "platform/panels.h"

#include "platform/provider_slot.h"

namespace kiv::platform {
namespace {

ProviderSlot<Panels> installed;

}  // namespace

std::shared_ptr<Panels> panels() { return installed.get(); }

void setPanels(std::shared_ptr<Panels> provider) { installed.set(std::move(provider)); }

}  // namespace kiv::platform

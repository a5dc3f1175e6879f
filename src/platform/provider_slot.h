#pragma once
// The one installed implementation of a platform interface: the toolkit layer sets it at
// start-up, tests set their own, any thread may read it.
#include <memory>
#include <mutex>

namespace kiv::platform {

template <typename Interface>
class ProviderSlot {
public:
    std::shared_ptr<Interface> get() const {
        std::lock_guard lock(mutex_);
        return provider_;
    }
    void set(std::shared_ptr<Interface> provider) {
        std::lock_guard lock(mutex_);
        provider_ = std::move(provider);
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<Interface> provider_;
};

}  // namespace kiv::platform

#pragma once
// Where a kernel's web view (main or mini) may navigate. The kernel stays on the local server:
// its own fallback files are allowed, links the user clicks go to the desktop's browser, and
// everything else is refused.
#include <optional>
#include <string>

#include "platform/kernel_view.h"

namespace kiv {

struct KernelNavigationVerdict {
    platform::PolicyDecision decision = platform::PolicyDecision::Cancel;
    std::string logLine;                      // "" when nothing is logged
    std::optional<std::string> openOnDesktop;  // an address handed to the desktop's browser
};

// wwwFolder: the kernel's folder in the resources, whose files the fallback load may open.
KernelNavigationVerdict decideKernelNavigation(const platform::NavigationAction& action, const std::string& wwwFolder);

}  // namespace kiv

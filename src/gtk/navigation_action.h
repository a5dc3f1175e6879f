#pragma once
#include <webkit2/webkit2.h>

#include "platform/kernel_view.h"

namespace kiv::gtk {

// The navigation a policy decision of a navigation action (or a new-window action) is about.
platform::NavigationAction navigationActionOf(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

// Carries out the logic's answer to a policy decision.
void answerPolicy(WebKitPolicyDecision* decision, platform::PolicyDecision answer);

}  // namespace kiv::gtk

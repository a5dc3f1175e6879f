/*
 * Translates between WebKit's policy decisions and the platform's own navigation types, in both
 * directions.
 */
#include "gtk/navigation_action.h"

namespace kiv::gtk {
namespace {

platform::NavigationType navigationType(WebKitNavigationType type) {
    switch (type) {
        case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return platform::NavigationType::LinkActivated;
        case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return platform::NavigationType::FormSubmitted;
        case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return platform::NavigationType::BackForward;
        case WEBKIT_NAVIGATION_TYPE_RELOAD: return platform::NavigationType::Reload;
        case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return platform::NavigationType::FormResubmitted;
        case WEBKIT_NAVIGATION_TYPE_OTHER: break;
    }
    // Reached for WEBKIT_NAVIGATION_TYPE_OTHER and for any value without a case above.
    return platform::NavigationType::Other;
}

}  // namespace

// The decision must be for a navigation or a new window: a response decision is of another class,
// which the cast below does not accept.
platform::NavigationAction navigationActionOf(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    WebKitNavigationAction* navigation =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    platform::NavigationAction action;
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(navigation));
    // A null or empty address leaves action.url at its default.
    if (uri && *uri) action.url = uri;
    action.type = navigationType(webkit_navigation_action_get_navigation_type(navigation));
    // A new-window action has no frame to load into yet, so it yields false.
    action.hasTargetFrame = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION;
    return action;
}

void answerPolicy(WebKitPolicyDecision* decision, platform::PolicyDecision answer) {
    // Anything but Allow cancels the navigation.
    if (answer == platform::PolicyDecision::Allow)
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
}

}  // namespace kiv::gtk

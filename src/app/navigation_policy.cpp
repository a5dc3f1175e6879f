/*
 * Judges a navigation by a chain of tests in which the first match wins, ending in refusal.
 * Nothing is opened or logged here: the verdict carries the log line and any address for the
 * desktop, and the caller acts on them.
 */
#include "app/navigation_policy.h"

#include "platform/desktop.h"
#include "windows/url_parts.h"

namespace kiv {
namespace {

using platform::PolicyDecision;

KernelNavigationVerdict refuse(const std::string& shown) {
    return {PolicyDecision::Cancel, "[KivApp] 拦截导航: " + shown, std::nullopt};
}

}  // namespace

KernelNavigationVerdict decideKernelNavigation(const platform::NavigationAction& action, const std::string& wwwFolder) {
    if (!action.url) return refuse("?");
    const std::string& url = *action.url;
    auto parts = parseUrl(url);
    if (parts && parts->host == "127.0.0.1") return {PolicyDecision::Allow, "", std::nullopt};
    if (parts && parts->scheme == "file" && isFileUrlInside(url, wwwFolder))
        return {PolicyDecision::Allow, "", std::nullopt};
    // The same outside address reached without a click is refused below.
    if (action.type == platform::NavigationType::LinkActivated && parts && platform::isWebOrMailScheme(parts->scheme))
        return {PolicyDecision::Cancel, "[KivApp] 外部链接转系统浏览器: " + url, url};
    return refuse(url);
}

}  // namespace kiv

/*
 * Builds the literal in a single pass, so an added backslash is not escaped again: it's becomes
 * 'it\'s'.
 */
#include "app/single_quoted.h"

namespace kiv {

std::string singleQuotedLiteral(const std::string& text) {
    std::string out = "'";
    // Exact when nothing needs escaping; otherwise the string grows.
    out.reserve(text.size() + 2);
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\'': out += "\\'"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    out += "'";
    return out;
}

}  // namespace kiv

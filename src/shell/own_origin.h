// Where the application's pages live: the "quorvel" scheme's one host. The
// shell serves, navigates to and answers only this origin; the web process
// extension speaks only to its pages. No WebKit header, so that both sides
// can include it.
#pragma once

#include <string_view>

namespace quorvel::shell {

inline constexpr std::string_view kScheme = "quorvel";
inline constexpr std::string_view kOrigin = "quorvel://localhost";

// Whether the address is one of the application's pages.
inline bool is_own_address(std::string_view uri) {
    return uri.size() > kOrigin.size() && uri.starts_with(kOrigin) && uri[kOrigin.size()] == '/';
}

}  // namespace quorvel::shell

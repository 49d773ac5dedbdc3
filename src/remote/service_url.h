// Where the maker's service lives. The compiled-in address can be replaced
// by the environment variable QUORVEL_SERVICE_URL (the local stand-in and
// the tests use it); either way the base ends with "/" and a call's URL is
// the base followed directly by the call's path.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::remote {

inline constexpr std::string_view kDefaultServiceUrl = "https://api.pellimore.com/";

// Read on every call, so a changed environment takes effect at once.
std::string service_base_url();

// service_base_url() + path; the path has no leading "/".
std::string service_url(std::string_view path);

}  // namespace quorvel::remote

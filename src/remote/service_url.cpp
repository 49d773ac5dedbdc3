/*
 * Picks the base address and joins a call's path to it as plain text, without escaping.
 */
#include "remote/service_url.h"

#include <cstdlib>

namespace quorvel::remote {

std::string service_base_url() {
    std::string base(kDefaultServiceUrl);
    // A variable set to empty text counts as unset, which also keeps base non-empty for the back()
    // call below.
    if (const char* env = std::getenv("QUORVEL_SERVICE_URL"); env != nullptr && *env != '\0') {
        base = env;
    }
    if (base.back() != '/') base += '/';
    return base;
}

std::string service_url(std::string_view path) {
    return service_base_url() + std::string(path);
}

}  // namespace quorvel::remote

// The application's own scheme, "quorvel": its pages are at
// quorvel://localhost/ and nowhere else. Every request of that host is
// answered from the compiled-in page table (page_source.h) with the pages'
// policy, nosniff and no caching; another host of the scheme gets an error
// and no file. The bridge and the navigation policy use the same test of an
// address. Main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/own_origin.h"

namespace quorvel::shell {

// Whether the address (null for none) is one of the application's pages.
inline bool is_own_address(const char* uri) {
    return uri != nullptr && is_own_address(std::string_view(uri));
}

// Registers the scheme on the context, as secure and open to CORS.
void register_page_scheme(WebKitWebContext* context);

}  // namespace quorvel::shell

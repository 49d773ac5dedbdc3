/*
 * Adapts the page table's answers for the scheme handler, putting the bytes in a shared string
 * that a response can keep alive.
 */
#include "shell/page_source.h"

#include "pages/page_files.h"

namespace quorvel::shell {

PageFile find_page(std::string_view request_path) {
    auto served = pages::serve_page(request_path);
    return {std::make_shared<const std::string>(std::move(served.bytes)),
            std::move(served.content_type)};
}

std::string page_content_security_policy() {
    return pages::content_security_policy();
}

}  // namespace quorvel::shell

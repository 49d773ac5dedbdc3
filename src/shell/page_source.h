// The page files as the shell's scheme serves them: the compiled-in table's
// answer for a request path, held in a shared string that the response
// stream keeps alive, and the policy every page response carries.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace quorvel::shell {

struct PageFile {
    std::shared_ptr<const std::string> bytes;
    std::string content_type;
};

PageFile find_page(std::string_view request_path);

std::string page_content_security_policy();

}  // namespace quorvel::shell

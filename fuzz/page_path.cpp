// Feeds the page-file lookup: the input is the path of a request to the
// page's scheme (what follows the host), served by pages::serve_page from
// the fixture page table, which is the same lookup over another table.
//
// Checks: every answer is a file of the table, whole (its size as the table
// says) and typed by its own name, so no path, traversal or escape reaches
// anything but the table; a path that is itself a table path, written
// plainly, serves that file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "pages/page_files.h"

namespace {

using namespace quorvel;

const pages::PageFile* table_file(std::string_view path) {
    const auto files = pages::page_files();
    const auto it = std::find_if(files.begin(), files.end(),
                                 [&](const pages::PageFile& f) { return f.path == path; });
    return it == files.end() ? nullptr : &*it;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view request(reinterpret_cast<const char*>(data), size);
    const pages::ServedPage served = pages::serve_page(request);

    const pages::PageFile* file = table_file(served.path);
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(served.bytes.size() == file->size);
    FUZZ_CHECK(served.content_type == pages::content_type_for(file->path));

    const bool plain =
        request.find_first_of("?#%") == std::string_view::npos && !request.ends_with('/');
    if (plain && table_file(request) != nullptr) FUZZ_CHECK(served.path == request);
    return 0;
}

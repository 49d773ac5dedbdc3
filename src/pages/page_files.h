// The page's files, compiled into the program: a table sorted by path, built
// from the page folder by tools/pagegen (QUORVEL_PAGE_DIR in CMake), each
// file held Brotli-compressed. Nothing is read from disk and nothing is
// indexed at start-up.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace quorvel::pages {

// One entry of the table: the path from the page folder ("/index.html",
// "/assets/index-AbC123_-.js"), the file's Brotli stream, and the size of
// the file it decompresses to.
struct PageFile {
    std::string_view path;
    std::string_view compressed;
    std::size_t size;
};

// The generated table, sorted by path in byte order.
std::span<const PageFile> page_files();

// 'sha256-<Base64>' of each .js file, quotes included, in table order.
std::span<const std::string_view> script_hashes();

}  // namespace quorvel::pages

// The page's files, compiled into the program: a table sorted by path, built
// from the page folder by tools/pagegen (QUORVEL_PAGE_DIR in CMake), each
// file held Brotli-compressed. The shell's scheme handler answers every page
// request from here; nothing is read from disk and nothing is indexed at
// start-up.
#pragma once

#include <cstddef>
#include <span>
#include <string>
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

struct ServedPage {
    std::string path;  // the table path of the file served
    std::string content_type;
    std::string bytes;
};

// The file answering a request path, the part of the address after the host.
// A query or fragment is dropped, then one trailing "/", then percent escapes
// are decoded (an invalid one stays as written); the empty path is
// "/index.html". The file is the first of PATH, PATH.html, PATH/index.html
// that the table holds, else /index.html: the page routes every other path
// itself. Decompressed anew on each call.
ServedPage serve_page(std::string_view request_path);

// The content type for a file name, by its extension (case ignored); text
// types carry "; charset=utf-8". Unknown extensions are
// "application/octet-stream".
std::string content_type_for(std::string_view path);

// The policy every page response carries: only the page's own scripts, by
// origin and by hash; inline styles are allowed because the code editor
// writes them; no frames at all, so nothing else ever runs beside the page.
std::string content_security_policy();

}  // namespace quorvel::pages

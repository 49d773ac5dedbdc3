/*
 * Answers page requests from a table of compressed files. serve_page reduces the request to a
 * table path, tries up to four binary searches and decompresses the file found.
 * content_security_policy stands apart from that path and builds its text from the script hashes.
 */
#include "pages/page_files.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <utility>

#include <brotli/decode.h>

#include "util/diagnostic.h"

namespace quorvel::pages {
namespace {

constexpr std::string_view kIndex = "/index.html";

// The binary search relies on the table being sorted in byte order; an entry out of place could be
// missed. lower_bound gives the first path not below the one sought, which may be a different one,
// hence the test for equality.
const PageFile* find_file(std::string_view path) {
    auto files = page_files();
    auto it = std::lower_bound(files.begin(), files.end(), path,
                               [](const PageFile& f, std::string_view p) { return f.path < p; });
    if (it == files.end() || it->path != path) return nullptr;
    return &*it;
}

std::optional<int> hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two characters after the percent sign. In %41 the digits 4 and 1 give
        // 65, the letter A; in a%2 only one follows, so the text is kept as written.
        if (text[i] == '%' && i + 2 < text.size()) {
            auto high = hex_value(text[i + 1]);
            auto low = hex_value(text[i + 2]);
            if (high && low) {
                out += static_cast<char>(*high * 16 + *low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// What the table is searched for: the request's path alone, decoded.
std::string normalise(std::string_view request_path) {
    // Cut before decoding, so an escaped question mark (%3F) stays part of the path instead of
    // starting a query.
    std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
    if (path.ends_with('/')) path.remove_suffix(1);
    if (path.empty()) return std::string(kIndex);
    return percent_decode(path);
}

std::string decompress(const PageFile& file) {
    std::string bytes(file.size, '\0');
    // Goes in as the room available and comes back as the bytes written, so the comparison below
    // also catches a stream shorter than the table says.
    std::size_t size = bytes.size();
    auto result = BrotliDecoderDecompress(
        file.compressed.size(), reinterpret_cast<const std::uint8_t*>(file.compressed.data()),
        &size, reinterpret_cast<std::uint8_t*>(bytes.data()));
    // The table is built with the program, so this only fails on a broken
    // build; an empty answer keeps the window alive while saying why.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != file.size) {
        util::diagnostic("page file " + std::string(file.path) + " does not decompress");
        return {};
    }
    return bytes;
}

}  // namespace

std::string content_type_for(std::string_view path) {
    // Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole text is the name.
    // Looking only past the last slash keeps a dot in a folder name from counting: /a.b/file has
    // no extension.
    std::string_view name = path.substr(path.rfind('/') + 1);
    auto dot = name.rfind('.');
    std::string extension;
    if (dot != std::string_view::npos) {
        for (char c : name.substr(dot + 1)) {
            // tolower is undefined for negative values other than EOF, hence the cast to unsigned
            // char.
            extension += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {"html", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"txt", "text/plain; charset=utf-8"},
        {"json", "application/json"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"ico", "image/x-icon"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"wasm", "application/wasm"},
    };
    for (const auto& [ext, type] : kTypes) {
        if (ext == extension) return std::string(type);
    }
    return "application/octet-stream";
}

ServedPage serve_page(std::string_view request_path) {
    std::string path = normalise(request_path);
    const PageFile* file = find_file(path);
    if (!file) file = find_file(path + ".html");
    if (!file) file = find_file(path + "/index.html");
    if (!file) file = find_file(kIndex);
    // pagegen refuses a page folder without index.html.
    if (!file) return {std::string(kIndex), content_type_for(kIndex), {}};
    // The type follows the file found, not the path asked for: a request for an absent /a.js gets
    // the index page as text/html.
    return {std::string(file->path), content_type_for(file->path), decompress(*file)};
}

std::string content_security_policy() {
    std::string policy = "default-src 'self'; script-src 'self'";
    // The text so far ends inside script-src with no semicolon, so the hashes extend that
    // directive; the next piece opens with the semicolon that closes it.
    for (std::string_view hash : script_hashes()) {
        policy += ' ';
        policy += hash;
    }
    policy +=
        "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self'; "
        "object-src 'none'; base-uri 'none'; frame-ancestors 'none'; frame-src 'none'; "
        "child-src 'none'";
    return policy;
}

}  // namespace quorvel::pages

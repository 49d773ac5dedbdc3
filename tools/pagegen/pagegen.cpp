// pagegen PAGE_DIR OUTPUT: writes the C++ source of the page file table that
// pages/page_files.h declares. Every file under PAGE_DIR becomes one entry,
// keyed by its path from the folder ("/index.html"), holding its bytes
// Brotli-compressed; the table is sorted by path so that the lookup can
// binary-search it without building anything at start-up. The SHA-256 of each
// .js file goes into the script hashes that the content security policy lists.
//
// The bytes are written as string literals: g++ reads a literal far faster
// than an initializer list of integers (one expression per byte), which is
// what keeps a table of several MB quick to compile.
#include <algorithm>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace {

namespace fs = std::filesystem;

template <class T>
using TextResult = std::expected<T, std::string>;

struct PageFile {
    std::string path;  // "/assets/index-3fJk9_aZ.js"
    std::string bytes;
    std::string compressed;
};

TextResult<std::string> read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::unexpected("cannot open " + file.string());
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::unexpected("cannot read " + file.string());
    return bytes;
}

TextResult<std::string> brotli_compress(const std::string& bytes) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                               bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                               &size, reinterpret_cast<std::uint8_t*>(out.data()))) {
        return std::unexpected(std::string("Brotli compression failed"));
    }
    out.resize(size);
    return out;
}

// 'sha256-<standard Base64 with padding>', the form a policy's script-src takes.
std::string script_hash(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    unsigned char base64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<const char*>(base64)) + "'";
}

// The path relative to the folder, "/"-separated, with a leading "/".
std::string table_path(const fs::path& root, const fs::path& file) {
    std::string path;
    for (const auto& part : file.lexically_relative(root)) path += "/" + part.string();
    return path;
}

TextResult<std::vector<PageFile>> read_page(const fs::path& root) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return std::unexpected(root.string() + " is not a folder");
    std::vector<PageFile> files;
    fs::recursive_directory_iterator it(root, fs::directory_options::follow_directory_symlink, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        auto bytes = read_bytes(it->path());
        if (!bytes) return std::unexpected(bytes.error());
        auto compressed = brotli_compress(*bytes);
        if (!compressed) return std::unexpected(it->path().string() + ": " + compressed.error());
        files.push_back({table_path(root, it->path()), std::move(*bytes), std::move(*compressed)});
    }
    if (ec) return std::unexpected("cannot list " + root.string() + ": " + ec.message());
    // std::string orders by unsigned bytes, as std::string_view does in the
    // lookup; the two must agree or the binary search misses entries.
    std::sort(files.begin(), files.end(),
              [](const PageFile& a, const PageFile& b) { return a.path < b.path; });
    bool has_index = std::any_of(files.begin(), files.end(),
                                 [](const PageFile& f) { return f.path == "/index.html"; });
    // Every unknown path is answered with /index.html; a page without one
    // would answer nothing at all.
    if (!has_index) return std::unexpected(root.string() + " has no index.html");
    return files;
}

// Bytes as the inside of a string literal. Octal escapes are always three
// digits, so a following digit never joins the escape (a hex escape would
// swallow every hex digit after it); "?" is escaped so that no trigraph
// warning fires on binary data.
void append_literal_body(std::string& out, std::string_view bytes) {
    static constexpr char kOctal[] = "01234567";
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
            out += static_cast<char>(c);
        } else {
            out += '\\';
            out += kOctal[c >> 6];
            out += kOctal[(c >> 3) & 7];
            out += kOctal[c & 7];
        }
    }
}

std::string literal(std::string_view bytes) {
    std::string out = "\"";
    append_literal_body(out, bytes);
    out += '"';
    return out;
}

// Adjacent literals, one line per chunk of input bytes; the string is one
// array whatever its length. An empty file is the empty literal.
void append_blob(std::string& out, std::string_view bytes) {
    constexpr std::size_t kChunk = 96;
    if (bytes.empty()) out += "    \"\"\n";
    for (std::size_t i = 0; i < bytes.size(); i += kChunk) {
        out += "    \"";
        append_literal_body(out, bytes.substr(i, kChunk));
        out += "\"\n";
    }
}

std::string generate(const std::vector<PageFile>& files) {
    std::string out;
    out +=
        "// Generated by pagegen from the page folder; edit the page, not this file.\n"
        "#include <array>\n"
        "#include <span>\n"
        "#include <string_view>\n"
        "\n"
        "#include \"pages/page_files.h\"\n"
        "\n"
        "namespace quorvel::pages {\n"
        "namespace {\n"
        "\n"
        "using namespace std::string_view_literals;\n\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        out += "// " + literal(files[i].path) + "\n";
        out += "constexpr std::string_view kBlob" + std::to_string(i) + " =\n";
        append_blob(out, files[i].compressed);
        out += "    \"\"sv;\n\n";
    }
    out += "constexpr std::array<PageFile, " + std::to_string(files.size()) + "> kFiles{{\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        out += "    {" + literal(files[i].path) + "sv, kBlob" + std::to_string(i) + ", " +
               std::to_string(files[i].bytes.size()) + "},\n";
    }
    out += "}};\n\n";
    std::vector<std::string> hashes;
    for (const auto& f : files) {
        if (f.path.ends_with(".js")) hashes.push_back(script_hash(f.bytes));
    }
    out += "constexpr std::array<std::string_view, " + std::to_string(hashes.size()) +
           "> kScriptHashes{{\n";
    for (const auto& h : hashes) out += "    " + literal(h) + "sv,\n";
    out +=
        "}};\n"
        "\n"
        "}  // namespace\n"
        "\n"
        "std::span<const PageFile> page_files() { return kFiles; }\n"
        "\n"
        "std::span<const std::string_view> script_hashes() { return kScriptHashes; }\n"
        "\n"
        "}  // namespace quorvel::pages\n";
    return out;
}

// Written beside the output and renamed over it, so that an interrupted run
// never leaves a half table for the next build to compile.
TextResult<void> write_atomically(const fs::path& output, const std::string& text) {
    fs::path temporary = output;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return std::unexpected("cannot create " + temporary.string());
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        if (!out) return std::unexpected("cannot write " + temporary.string());
    }
    std::error_code ec;
    fs::rename(temporary, output, ec);
    if (ec) return std::unexpected("cannot rename to " + output.string() + ": " + ec.message());
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pagegen PAGE_DIR OUTPUT\n");
        return 2;
    }
    auto files = read_page(argv[1]);
    if (!files) {
        std::fprintf(stderr, "pagegen: %s\n", files.error().c_str());
        return 1;
    }
    auto written = write_atomically(argv[2], generate(*files));
    if (!written) {
        std::fprintf(stderr, "pagegen: %s\n", written.error().c_str());
        return 1;
    }
    return 0;
}

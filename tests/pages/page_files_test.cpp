// The compiled page table against the folder it was built from, and the
// lookup the scheme handler answers with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <brotli/decode.h>

#include "pages/page_files.h"
#include "support/testing.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using pages::page_files;
using pages::serve_page;

// The build names the folder, which may be the fixture or another page. Tests that hold for any
// page compare against the disk; those that name particular files first check built_from_fixture.
const fs::path kPageDir = QUORVEL_PAGE_DIR;

// Every file of the folder by its table path.
std::map<std::string, std::string> files_on_disk() {
    // The map's byte order by path is relied on twice: the table must have the same order, and so
    // must the script hashes.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(kPageDir)) {
        if (!entry.is_regular_file()) continue;
        // Built part by part, so the separator is "/" whatever the platform uses. A file app.css
        // in the folder assets becomes "/assets/app.css", with the leading slash that table paths
        // have.
        std::string path;
        for (const auto& part : entry.path().lexically_relative(kPageDir))
            path += "/" + part.string();
        files[path] = testing::read_file(entry.path());
    }
    return files;
}

bool built_from_fixture() {
    // equivalent asks whether both paths lead to the same folder, so a different spelling of the
    // path does not matter.
    return fs::equivalent(kPageDir, fs::path(QUORVEL_SOURCE_DIR) / "tests/pages/fixture");
}

// A whole Brotli stream, or nothing: trailing bytes or a cut stream fail.
std::optional<std::string> brotli_decode(std::string_view stream) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    std::string out;
    auto* next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
    std::size_t available_in = stream.size();
    // Not a real result yet; this value lets the loop run its first round.
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // All input is handed over at once, so the sole reason to go round again is a full buffer. A
    // cut stream makes the decoder ask for more input, which ends the loop and is then refused as
    // no success.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::uint8_t buffer[4096];
        std::uint8_t* next_out = buffer;
        std::size_t available_out = sizeof buffer;
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                               &next_out, nullptr);
        // available_out is what the decoder left unused. If 96 of the 4096 bytes remain, 4000 were
        // written and are appended.
        out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    }
    BrotliDecoderDestroyInstance(state);
    // The decoder stops with success at the end of the stream even if bytes follow it, so the
    // leftover input has to be checked as well.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
    return out;
}

// Returns what the command printed. A command that ends with a status other than 0 fails the
// calling test, with the command in the message, but the output is returned all the same.
std::string run_shell(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[256];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return out;
}

std::string shell_quote(const std::string& text) {
    std::string out = "'";
    // Inside single quotes the shell takes everything literally except the quote itself. So each
    // one closes the quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

TEST(PageTable, HoldsEveryFileOfTheFolderSortedAndBrotliCompressed) {
    const auto disk = files_on_disk();
    auto table = page_files();
    // Must be an ASSERT: the loop below steps through the map alongside the table, and with
    // unequal sizes the iterator could run past the end.
    ASSERT_EQ(table.size(), disk.size());
    // std::map orders by bytes as the lookup's binary search does.
    auto expected = disk.begin();
    for (const auto& file : table) {
        // Comparing in step checks the sorting as well as the names. A table in another order
        // would leave the binary search unable to find some of its entries.
        EXPECT_EQ(file.path, expected->first);
        const std::string& bytes = expected->second;
        EXPECT_EQ(file.size, bytes.size()) << file.path;
        auto decoded = brotli_decode(file.compressed);
        ASSERT_TRUE(decoded) << file.path << " is not one whole Brotli stream";
        EXPECT_TRUE(*decoded == bytes) << file.path;
        if (!bytes.empty()) {
            EXPECT_NE(file.compressed, bytes) << file.path;
        }
        ++expected;
    }
    // Whether a file shrinks depends on its content, so this is checked only for the known text of
    // the fixture.
    if (built_from_fixture()) {
        // Brotli can also frame bytes uncompressed; text that shrinks shows
        // the encoder compressed it.
        const auto& index = disk.at("/index.html");
        auto it = std::find_if(table.begin(), table.end(),
                               [](const auto& f) { return f.path == "/index.html"; });
        EXPECT_LT(it->compressed.size(), index.size());
    }
}

TEST(PageTable, ServesEachFileByItsPathByteForByte) {
    for (const auto& [path, bytes] : files_on_disk()) {
        auto page = serve_page(path);
        EXPECT_EQ(page.path, path);
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both files in full on a
        // failure, images included; the message gives their sizes instead.
        EXPECT_TRUE(page.bytes == bytes)
            << path << ": " << page.bytes.size() << " bytes served, " << bytes.size() << " on disk";
    }
}

// The expected hashes come from the openssl program, not from the code that built the table, so a
// mistake there cannot confirm itself.
TEST(PageTable, ScriptHashesAreThoseOfOpensslForEachScript) {
    std::vector<std::string> expected;
    for (const auto& [path, bytes] : files_on_disk()) {
        if (!path.ends_with(".js")) continue;
        // The leading "/" has to go: joining a folder with an absolute path would drop the folder
        // and look for the file at the root.
        std::string file = (kPageDir / path.substr(1)).string();
        // The policy wants the base64 of the raw digest, hence -binary; the default output is
        // hexadecimal text. base64 ends its output with a newline, which is stripped below.
        std::string base64 =
            run_shell("openssl dgst -sha256 -binary < " + shell_quote(file) + " | base64");
        while (!base64.empty() && base64.back() == '\n') base64.pop_back();
        // The single quotes belong to the policy's syntax for a hash source, so they are part of
        // the stored string.
        expected.push_back("'sha256-" + base64 + "'");
    }
    if (built_from_fixture()) {
        ASSERT_EQ(expected.size(), 2u);
    }
    auto hashes = pages::script_hashes();
    // Order counts: both lists run by path, so in the fixture the index script comes before the
    // vendor one.
    EXPECT_EQ(std::vector<std::string>(hashes.begin(), hashes.end()), expected);

    // Each hash brings its own leading space. With no scripts at all the directive would read
    // "script-src 'self';" with nothing in between.
    std::string scripts;
    for (const auto& h : expected) scripts += " " + h;
    EXPECT_EQ(pages::content_security_policy(),
              "default-src 'self'; script-src 'self'" + scripts +
                  "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self'; "
                  "object-src 'none'; base-uri 'none'; frame-ancestors 'none'; frame-src 'none'; "
                  "child-src 'none'");
}

TEST(ServePage, RequestPathsAndTheFileThatAnswers) {
    // Skipped rather than failed for other pages, whose files these cases do not know.
    if (!built_from_fixture()) GTEST_SKIP() << "the cases name the fixture page's files";
    const auto disk = files_on_disk();
    struct Case {
        std::string request;
        std::string served;
        std::string content_type;
    };
    const std::string html = "text/html; charset=utf-8";
    const std::string js = "text/javascript; charset=utf-8";
    const std::string txt = "text/plain; charset=utf-8";
    // The cases fix the order of the steps. Query and fragment are cut first, then one trailing
    // slash is dropped, then escapes are decoded, then the table is searched. "/about/?x=1"
    // becomes "/about/", then "/about", which is not in the table, and so "/about.html". What is
    // still not found gets /index.html with the HTML type, even if the request ended in ".js".
    const std::vector<Case> cases = {
        {"", "/index.html", html},
        {"/", "/index.html", html},
        {"/index.html", "/index.html", html},
        // Pages the router draws are not files: the page itself answers.
        {"dialog.html", "/index.html", html},
        {"/dialog.html", "/index.html", html},
        {"/assets/index-ZZZZZZZZ.js", "/index.html", html},
        {"/assets/index", "/index.html", html},
        {"/ASSETS/index-3fJk9_aZ.js", "/index.html", html},
        // Table paths begin with "/"; a bare name is no table path.
        {"assets/index-3fJk9_aZ.js", "/index.html", html},
        {"/assets/index-3fJk9_aZ.js", "/assets/index-3fJk9_aZ.js", js},
        {"/assets/vendor-D9x_Kq0T.js", "/assets/vendor-D9x_Kq0T.js", js},
        {"/assets/index-Bq7-Lw2e.css", "/assets/index-Bq7-Lw2e.css", "text/css; charset=utf-8"},
        {"/assets/icon-Tz0_pL9c.png", "/assets/icon-Tz0_pL9c.png", "image/png"},
        {"/assets/logo-Qm4x_7Zp.svg", "/assets/logo-Qm4x_7Zp.svg", "image/svg+xml"},
        {"/assets/empty-0Ab1Cd2E.json", "/assets/empty-0Ab1Cd2E.json", "application/json"},
        // One trailing "/" is dropped, no more.
        {"/assets/index-3fJk9_aZ.js/", "/assets/index-3fJk9_aZ.js", js},
        {"/assets/index-3fJk9_aZ.js//", "/index.html", html},
        // PATH, then PATH.html, then PATH/index.html.
        {"/about", "/about.html", html},
        {"/about/", "/about.html", html},
        {"/about.html", "/about.html", html},
        {"/guide", "/guide/index.html", html},
        {"/guide/", "/guide/index.html", html},
        {"/guide/index.html", "/guide/index.html", html},
        // Percent escapes, in either case; an invalid one stays as written.
        {"/assets/with%20space-aaaaaaaa.txt", "/assets/with space-aaaaaaaa.txt", txt},
        {"/assets/with space-aaaaaaaa.txt", "/assets/with space-aaaaaaaa.txt", txt},
        {"/%61bout", "/about.html", html},
        {"/%41bout", "/index.html", html},
        {"/assets/index-3fJk9%5FaZ.js", "/assets/index-3fJk9_aZ.js", js},
        {"/assets/index-3fJk9%5faZ.js", "/assets/index-3fJk9_aZ.js", js},
        {"/assets/rate-100%-bbbbbbbb.txt", "/assets/rate-100%-bbbbbbbb.txt", txt},
        {"/assets/rate-100%25-bbbbbbbb.txt", "/assets/rate-100%-bbbbbbbb.txt", txt},
        {"/about%", "/index.html", html},
        {"/about%6", "/index.html", html},
        // A decoded "/" is a path's "/": it is not dropped as the trailing one.
        {"/about%2F", "/index.html", html},
        // The query and the fragment are not part of the path; an escaped
        // "?" is.
        {"/about?x=1", "/about.html", html},
        {"/about#top", "/about.html", html},
        {"/about/?x=1", "/about.html", html},
        {"/assets/index-3fJk9_aZ.js?v=2#x", "/assets/index-3fJk9_aZ.js", js},
        {"/assets/index-3fJk9_aZ.js#x?v=2", "/assets/index-3fJk9_aZ.js", js},
        {"/?next=/about", "/index.html", html},
        {"/#/editor", "/index.html", html},
        {"?x", "/index.html", html},
        {"/about%3Fx", "/index.html", html},
    };
    for (const auto& c : cases) {
        auto page = serve_page(c.request);
        // The brackets keep an empty request visible in the failure message.
        EXPECT_EQ(page.path, c.served) << "[" << c.request << "]";
        EXPECT_EQ(page.content_type, c.content_type) << "[" << c.request << "]";
        // The bytes are checked against the file that should answer, so a right path with another
        // file's content would fail.
        EXPECT_TRUE(page.bytes == disk.at(c.served)) << "[" << c.request << "]";
    }
}

TEST(ServePage, AnEscapeCutShortByTheEndIsNotReadPastIt) {
    if (!built_from_fixture()) GTEST_SKIP() << "the case names the fixture page's files";
    // The request ends before "C": a decoder reading one past the end
    // would see "%6C", an "l", and serve /about.html.
    std::string_view address = "/about.htm%6C";
    // The view still points into the longer literal, so the byte after its end really is "C". A
    // copied string would have a zero there, and reading too far would go unnoticed.
    EXPECT_EQ(serve_page(address.substr(0, address.size() - 1)).path, "/index.html");
    // The counterpart: with its last digit the escape is valid and decodes to the "l" of ".html".
    EXPECT_EQ(serve_page(address).path, "/about.html");
}

TEST(ServePage, ContentTypeByExtension) {
    // The type depends on the text of the path alone, so these files need not exist. Case is
    // ignored, as "/A.PNG" shows. Only what follows the last dot counts: "/a.js.gz" is judged by
    // "gz" and is not a script. An unknown, empty or missing extension gives
    // application/octet-stream.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/a.js", "text/javascript; charset=utf-8"},
        {"/a.mjs", "text/javascript; charset=utf-8"},
        {"/a.css", "text/css; charset=utf-8"},
        {"/a.txt", "text/plain; charset=utf-8"},
        {"/a.json", "application/json"},
        {"/a.svg", "image/svg+xml"},
        {"/a.png", "image/png"},
        {"/a.jpg", "image/jpeg"},
        {"/a.jpeg", "image/jpeg"},
        {"/a.gif", "image/gif"},
        {"/a.webp", "image/webp"},
        {"/favicon.ico", "image/x-icon"},
        {"/a.woff", "font/woff"},
        {"/a.woff2", "font/woff2"},
        {"/a.wasm", "application/wasm"},
        {"/A.PNG", "image/png"},
        {"/a.Html", "text/html; charset=utf-8"},
        {"/a.map", "application/octet-stream"},
        {"/a.tar.gz", "application/octet-stream"},
        {"/a.js.gz", "application/octet-stream"},
        {"/assets/index", "application/octet-stream"},
        {"/a.", "application/octet-stream"},
        // The extension is the file name's, not a folder's.
        {"/v1.js/readme", "application/octet-stream"},
        {"/.css/x", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(pages::content_type_for(path), type) << path;
}

}  // namespace
}  // namespace quorvel

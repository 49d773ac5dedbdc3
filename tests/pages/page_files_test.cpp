// The compiled page table against the folder it was built from.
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

const fs::path kPageDir = QUORVEL_PAGE_DIR;

// Every file of the folder by its table path.
std::map<std::string, std::string> files_on_disk() {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(kPageDir)) {
        if (!entry.is_regular_file()) continue;
        std::string path;
        for (const auto& part : entry.path().lexically_relative(kPageDir))
            path += "/" + part.string();
        files[path] = testing::read_file(entry.path());
    }
    return files;
}

bool built_from_fixture() {
    return fs::equivalent(kPageDir, fs::path(QUORVEL_SOURCE_DIR) / "tests/pages/fixture");
}

// A whole Brotli stream, or nothing: trailing bytes or a cut stream fail.
std::optional<std::string> brotli_decode(std::string_view stream) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    std::string out;
    auto* next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
    std::size_t available_in = stream.size();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::uint8_t buffer[4096];
        std::uint8_t* next_out = buffer;
        std::size_t available_out = sizeof buffer;
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                               &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    }
    BrotliDecoderDestroyInstance(state);
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
    return out;
}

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
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

TEST(PageTable, HoldsEveryFileOfTheFolderSortedAndBrotliCompressed) {
    const auto disk = files_on_disk();
    auto table = page_files();
    ASSERT_EQ(table.size(), disk.size());
    // std::map orders by bytes as the lookup's binary search does.
    auto expected = disk.begin();
    for (const auto& file : table) {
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
    if (built_from_fixture()) {
        // Brotli can also frame bytes uncompressed; text that shrinks shows
        // the encoder compressed it.
        const auto& index = disk.at("/index.html");
        auto it = std::find_if(table.begin(), table.end(),
                               [](const auto& f) { return f.path == "/index.html"; });
        EXPECT_LT(it->compressed.size(), index.size());
    }
}

TEST(PageTable, ScriptHashesAreThoseOfOpensslForEachScript) {
    std::vector<std::string> expected;
    for (const auto& [path, bytes] : files_on_disk()) {
        if (!path.ends_with(".js")) continue;
        std::string file = (kPageDir / path.substr(1)).string();
        std::string base64 =
            run_shell("openssl dgst -sha256 -binary < " + shell_quote(file) + " | base64");
        while (!base64.empty() && base64.back() == '\n') base64.pop_back();
        expected.push_back("'sha256-" + base64 + "'");
    }
    if (built_from_fixture()) {
        ASSERT_EQ(expected.size(), 2u);
    }
    auto hashes = pages::script_hashes();
    EXPECT_EQ(std::vector<std::string>(hashes.begin(), hashes.end()), expected);
}

}  // namespace
}  // namespace quorvel

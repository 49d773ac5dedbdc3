// Feeds an extension's installation from its archive: the input is written
// as the downloaded archive into a folder of its own and extract_zip_entry
// takes the library "ext.dylib" out of it into that folder, as an
// installation does, through an Env that watches every path it is given.
//
// The library is bounded low (kLibraryBound), so that an archive that
// inflates far past its own size writes no more than that: the seed bomb.zip
// is one, 64 MiB of zeros in 195 bytes of bzip2.
//
// Checks: nothing is opened, renamed, synced or removed outside the folder
// and nothing appears beside it; no file is written past the bound;
// afterwards the folder holds the archive and, only when the extraction
// succeeded, the library as a regular file: no temporary file is left, and a
// failed extraction leaves no library.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "extension/zip_install.h"
#include "fuzz_check.h"
#include "platform/env.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvel;

// Above every seed's library, far below the application's bound.
constexpr std::uint64_t kLibraryBound = std::uint64_t{64} << 10;

// The folder the installation works in, inside a private parent so that a
// write beside it is seen too. tmpfs when there is one: every extraction
// syncs its file.
struct Folders {
    fs::path parent;
    fs::path work;

    Folders() {
        std::error_code ec;
        fs::path base =
            fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "quorvel-fuzz-zip-XXXXXX").string();
        FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
        parent = pattern;
        work = parent / "work";
        FUZZ_CHECK(fs::create_directory(work));
    }
    ~Folders() {
        std::error_code ec;
        fs::remove_all(parent, ec);
    }
};

const Folders& folders() {
    static const Folders f;
    return f;
}

bool inside(const std::string& path) {
    const fs::path normal = fs::absolute(path).lexically_normal();
    const fs::path relative = normal.lexically_relative(folders().work);
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

// A real file that no extraction may write past the bound.
class BoundedFile : public WritableFile {
  public:
    explicit BoundedFile(std::unique_ptr<WritableFile> real) : real_(std::move(real)) {}
    TextResult<void> append(std::string_view data) override {
        written_ += data.size();
        FUZZ_CHECK(written_ <= kLibraryBound);
        return real_->append(data);
    }
    TextResult<void> sync() override { return real_->sync(); }
    TextResult<void> close() override { return real_->close(); }

  private:
    std::unique_ptr<WritableFile> real_;
    std::uint64_t written_ = 0;
};

// The real Env, refusing to go on with any path outside the folder.
class FolderEnv : public Env {
  public:
    TextResult<std::unique_ptr<WritableFile>> open_writable(const std::string& path,
                                                            WriteMode mode) override {
        FUZZ_CHECK(inside(path));
        auto file = real_->open_writable(path, mode);
        if (!file) return file;
        return std::make_unique<BoundedFile>(std::move(*file));
    }
    TextResult<std::unique_ptr<ReadableFile>> open_readable(const std::string& path) override {
        FUZZ_CHECK(inside(path));
        return real_->open_readable(path);
    }
    TextResult<void> rename_file(const std::string& from, const std::string& to) override {
        FUZZ_CHECK(inside(from) && inside(to));
        return real_->rename_file(from, to);
    }
    TextResult<void> sync_folder(const std::string& path) override {
        FUZZ_CHECK(fs::absolute(path).lexically_normal() == folders().work);
        return real_->sync_folder(path);
    }
    TextResult<void> remove_file(const std::string& path) override {
        FUZZ_CHECK(inside(path));
        return real_->remove_file(path);
    }
    std::chrono::system_clock::time_point now() override { return real_->now(); }
    TextResult<void> random_bytes(std::span<std::uint8_t> out) override {
        return real_->random_bytes(out);
    }
    bool start_thread(std::function<void()>) override {
        FUZZ_CHECK(!"an extraction starts no thread");
        return false;
    }

  private:
    std::shared_ptr<Env> real_ = Env::default_env();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& work = folders().work;
    const fs::path archive = work / "archive.zip";
    const fs::path library = work / "ext.dylib";
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        FUZZ_CHECK(out.good());
    }

    FolderEnv env;
    const auto installed =
        extract_zip_entry(archive.string(), "ext.dylib", library.string(), env, kLibraryBound);
    if (!installed) FUZZ_CHECK(!installed.error().empty());

    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(work)) {
        ++entries;
        const fs::path name = entry.path().filename();
        if (name == "archive.zip") continue;
        FUZZ_CHECK(name == "ext.dylib" && installed.has_value());
        FUZZ_CHECK(entry.symlink_status().type() == fs::file_type::regular);
    }
    FUZZ_CHECK(entries == (installed ? 2u : 1u));
    std::size_t beside = 0;
    for (const auto& entry : fs::directory_iterator(folders().parent)) {
        FUZZ_CHECK(entry.path() == work);
        ++beside;
    }
    FUZZ_CHECK(beside == 1);

    std::error_code ec;
    fs::remove(library, ec);
    return 0;
}

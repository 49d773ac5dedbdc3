// Shared ground of the catalogue tests: a data folder laid out as start-up
// leaves it (download, sqlite), the application object over a fake shell,
// one stand-in of the maker's service whose catalogue folder each test fills,
// and zip archives made by real tools (the zip command, Python's zipfile).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "corvane/corvane_app.h"
#include "support/fake_shell.h"
#include "support/service_stand_in.h"
#include "support/testing.h"

namespace quorvel::testing {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<std::string>>;

inline std::string shell_word(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a command line through the shell; a non-zero exit is a test error.
inline void run_command(const std::string& line) {
    if (std::system(line.c_str()) != 0) throw std::runtime_error("command failed: " + line);
}

inline std::string python() {
    return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

inline std::string zipper() {
    return QUORVEL_SOURCE_DIR "/tests/catalogue/zipper.py";
}

// The test extension as the build made it: entry point sqlite3_probe_init,
// so its catalogue file_name is "probe".
inline fs::path probe_path() {
    return QUORVEL_BINARY_DIR "/extensions/probe.dylib";
}
inline std::string probe_library() {
    return read_file(probe_path());
}

// An archive written by Python's zipfile: method stored, deflate, bzip2 or
// lzma; entries as (name in the archive, file on disk).
inline void python_zip(const fs::path& out, const std::string& method,
                       const std::vector<std::pair<std::string, fs::path>>& entries) {
    std::string line = shell_word(python()) + " " + shell_word(zipper()) + " zipfile " +
                       shell_word(out.string()) + " " + method;
    for (const auto& [name, file] : entries) line += " " + shell_word(name + "=" + file.string());
    run_command(line);
}

// An archive of the files, by their names relative to dir, written by the
// zip command with its options (e.g. "-0" for stored entries).
inline void tool_zip(const fs::path& out, const fs::path& dir,
                     const std::vector<std::string>& files, const std::string& options = "") {
    std::string line = "cd " + shell_word(dir.string()) + " && zip -q -X " + options + " " +
                       shell_word(out.string());
    for (const auto& f : files) line += " " + shell_word(f);
    run_command(line);
}

// A one-entry archive built field by field (see zipper.py raw).
inline void raw_zip(const fs::path& out, const std::string& name, int method, const fs::path& data,
                    const std::string& flags = "") {
    run_command(shell_word(python()) + " " + shell_word(zipper()) + " raw " +
                shell_word(out.string()) + " " + shell_word(name) + " " + std::to_string(method) +
                " " + shell_word(data.string()) + " " + flags);
}

// A catalogue row as the refresh would have stored it.
inline ExtensionRecord extension_row(std::string id, std::uint64_t revision, std::string version,
                                     std::string title, bool installed,
                                     std::string file_name = "probe") {
    ExtensionRecord r;
    r.extension_id = std::move(id);
    r.revision = revision;
    r.name = r.extension_id;
    r.version = std::move(version);
    r.title = std::move(title);
    r.setup_func = "probe_setup";
    r.file_name = std::move(file_name);
    r.is_installed = installed;
    return r;
}

class CatalogueTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        bypass_proxy_for_loopback();
        catalogue_ = new TempDir();
        service_ = new ServiceStandIn({.extensions_dir = catalogue_->path()});
    }
    static void TearDownTestSuite() {
        delete service_;
        service_ = nullptr;
        delete catalogue_;
        catalogue_ = nullptr;
    }
    void SetUp() override {
        service_->reset();
        for (const auto& item : fs::directory_iterator(catalogue_->path())) fs::remove_all(item);
        use_service("");
        fs::create_directories(home.path() / "download");
        fs::create_directories(home.path() / "sqlite");
    }

    // Points the application at the stand-in, under a fault prefix such as
    // "_fault/pieces:65536/" when one is given.
    void use_service(const std::string& prefix) {
        env_.reset();
        env_ = std::make_unique<ScopedEnv>("QUORVEL_SERVICE_URL", service_->url(prefix));
    }

    static ServiceStandIn& service() { return *service_; }
    static fs::path catalogue_dir() { return catalogue_->path(); }
    // Writes <name>.json into the catalogue folder (the stand-in lists the
    // files in name order).
    static void catalogue_entry(const std::string& name, const Json& entry) {
        write_file(catalogue_->path() / (name + ".json"), util::dump_compact(entry));
    }

    SystemStorage storage() const {
        auto s = app.system_db_conn();
        if (!s) throw std::runtime_error("system database: " + s.error().display());
        return std::move(*s);
    }
    Rows rows(const std::string& sql) const { return query_rows(storage().raw(), sql); }
    void insert(const ExtensionRecord& row) const {
        auto r = storage().insert_record("extension", row);
        if (!r) throw std::runtime_error("insert: " + r.error().display());
    }
    // The journal as (event_type, event_data), oldest first.
    Rows journal() const { return rows("select event_type, event_data from event order by rowid"); }
    fs::path data(const std::string& relative) const { return home.path() / relative; }
    // The names in a folder of the data folder, in the order listed.
    std::vector<std::string> names_in(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(data(folder))) {
            names.push_back(item.path().filename().string());
        }
        return names;
    }

    TempDir home;
    std::shared_ptr<FakeShell> shell = fake_shell(home.path());
    CorvaneApp app{shell};

  private:
    static inline TempDir* catalogue_ = nullptr;
    static inline ServiceStandIn* service_ = nullptr;
    std::unique_ptr<ScopedEnv> env_;
};

}  // namespace quorvel::testing

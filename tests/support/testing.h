// Helpers shared by the tests: temporary folders and files.
#pragma once

#include <filesystem>
#include <string>

namespace quorvel::testing {

// A fresh folder under the system's temporary folder, removed on destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

}  // namespace quorvel::testing

#include <vector>

#include <sqlite3.h>

#include "storage/sqlite.h"

namespace quorvel::testing {

// Rows of a query as text cells ("NULL" for null), for comparisons.
std::vector<std::vector<std::string>> query_rows(sqlite3* db, const std::string& sql);

// A second, independent connection on a database file.
sql::Database open_plain(const std::string& path);

}  // namespace quorvel::testing

#include <ostream>

#include "error/app_error.h"

namespace quorvel {
// Lets test failures show an AppError by its kind and display text.
inline void PrintTo(const AppError& e, std::ostream* os) {
    *os << "AppError(" << static_cast<int>(e.kind()) << ", \"" << e.display() << "\")";
}
}  // namespace quorvel

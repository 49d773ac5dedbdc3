/*
 * Gives tests scratch folders, whole-file reads and writes, and direct SQLite access. A TempDir
 * owns its folder, so paths taken from it are good only while the object lives. open_plain()
 * returns a connection whose raw handle can go to query_rows(), which turns a result into text
 * cells that are easy to compare.
 */
#include "support/testing.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quorvel::testing {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable string, and pattern holds the real
    // path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

}  // namespace quorvel::testing

namespace quorvel::testing {

std::vector<std::vector<std::string>> query_rows(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string("prepare failed: ") + sqlite3_errmsg(db));
    }
    std::vector<std::vector<std::string>> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            if (sqlite3_column_type(stmt, i) == SQLITE_NULL) {
                row.emplace_back("NULL");
            } else {
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                // The length comes from SQLite, so text with embedded zero bytes is kept whole.
                row.emplace_back(t, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
            }
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return rows;
}

sql::Database open_plain(const std::string& path) {
    auto db = sql::Database::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!db) throw std::runtime_error("open failed: " + db.error());
    // Waits up to five seconds for a lock instead of failing at once when the application is
    // writing.
    sqlite3_busy_timeout(db->raw(), 5000);
    return std::move(*db);
}

}  // namespace quorvel::testing

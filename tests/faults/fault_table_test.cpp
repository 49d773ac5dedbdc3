// What the user sees, and what stays on disk and in the database, when the
// machine fails under a command: the disk fills while a library or an
// archive is written, a sync, a rename or a read fails, no thread can be
// made, a run cannot open the system database. Every row is a fresh,
// started application whose catalogue (from the stand-in of the service)
// holds "probe" 1.0.0, not installed, with an earlier library already in
// sqlite/ (and, where a row says so, an earlier archive of 1.0.0 in
// download/), and one task; the faults come from a FaultEnv.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <mutex>

#include "catalogue/catalogue_fixture.h"
#include "corvane/task_run.h"
#include "extension/zip_install.h"
#include "support/dispatch_fixture.h"
#include "support/fault_env.h"
#include "util/diagnostic.h"
#include "util/ids.h"

namespace quorvel {
namespace {

using testing::FaultEnv;
using testing::Rows;
using Op = FaultEnv::Op;
namespace fs = std::filesystem;

const std::string kOldLibrary = "the library installed before\n";
// The temporary file an installation writes: "." name "." ten hex digits.
const std::string kTempFile = "/sqlite/.probe.dylib.";
const std::string kArchive = "/download/probe-1.0.0.zip";
// The download's temporary file, renamed over the archive once complete.
const std::string kArchiveTemp = "/download/.probe-1.0.0.zip.";

// The diagnostic lines written while it lives.
class DiagnosticLines {
  public:
    DiagnosticLines() {
        previous_ = util::set_diagnostic_sink([this](std::string_view line) {
            std::lock_guard<std::mutex> lk(m_);
            lines_.emplace_back(line);
        });
    }
    ~DiagnosticLines() { util::set_diagnostic_sink(std::move(previous_)); }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lk(m_);
        return lines_;
    }

  private:
    util::DiagnosticSink previous_;
    std::mutex m_;
    std::vector<std::string> lines_;
};

// One started application over a FaultEnv, set up as the file comment says.
struct Place : testing::DispatchFixture {
    explicit Place(const std::shared_ptr<FaultEnv>& env) : DispatchFixture({}, env), faults(*env) {
        start();
        ok("set_secret_key", Json{{"secret_key", "pw"}});
        ok("get_extensions", Json{{"refresh", true}});
        testing::write_file(library(), kOldLibrary);
        task_id = ok("add_record", Json{{"record",
                                         {{"record_type", "task"},
                                          {"title", "T"},
                                          {"sql_query", "select 1 as id"},
                                          {"connections", Json::array()},
                                          {"target_table", "t"}}}})
                      .get<std::string>();
    }

    fs::path library() const { return dir.path() / "sqlite" / "probe.dylib"; }
    fs::path archive() const { return dir.path() / "download" / "probe-1.0.0.zip"; }
    fs::path system_db() const { return dir.path() / "system.sqlite"; }
    Rows rows(const std::string& sql) const {
        auto storage = CorvaneApp(shell).system_db_conn();
        return testing::query_rows(storage->raw(), sql);
    }
    // The rows of the task's target table; none when it was never made.
    int target_rows() const {
        const fs::path tasks = dir.path() / "data" / "tasks.sqlite";
        if (!fs::exists(tasks)) return 0;
        sqlite3* db = nullptr;
        sqlite3_open_v2(tasks.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        auto made = testing::query_rows(db, "select count(*) from sqlite_master where name='t'");
        const int n = made.at(0).at(0) == "0"
                          ? 0
                          : std::stoi(testing::query_rows(db, "select count(*) from t")[0][0]);
        sqlite3_close(db);
        return n;
    }
    std::vector<std::string> journal() const {
        std::vector<std::string> kinds;
        for (auto& r : rows("select event_type from event order by rowid")) kinds.push_back(r[0]);
        return kinds;
    }
    // In sqlite/ and download/ both.
    std::size_t temp_files() const {
        std::size_t n = 0;
        for (const char* folder : {"sqlite", "download"}) {
            for (const auto& item : fs::directory_iterator(dir.path() / folder)) {
                n += item.path().filename().string().rfind('.', 0) == 0;
            }
        }
        return n;
    }

    // Runs started from now on find a folder where system.sqlite was, which
    // SQLite cannot open; only they do, since the command that starts them
    // has answered (and closed the database) before they go.
    void break_system_db_for_runs() {
        faults.hold_threads();
        break_db_for_runs_ = true;
    }
    // Lets held runs go and waits for every run to end.
    void let_runs_go() {
        const fs::path aside = dir.path() / "system.sqlite.aside";
        if (break_db_for_runs_) {
            fs::rename(system_db(), aside);
            fs::create_directory(system_db());
        }
        faults.release_threads();
        corvane::wait_for_task_runs();
        if (break_db_for_runs_) {
            fs::remove(system_db());
            fs::rename(aside, system_db());
        }
    }

    FaultEnv& faults;
    std::string task_id;

  private:
    bool break_db_for_runs_ = false;
};

enum class Library { old, fresh };
enum class Archive { none, whole, earlier };

// A row; what it leaves out is what a failed installation leaves: the old
// library, no temporary file, the whole archive, not installed, no entry.
struct FaultCase {
    const char* fault;
    std::function<void(Place&)> arm;
    const char* command = "download_extension";  // or run_task
    bool earlier_archive = false;                // an archive of 1.0.0 lies in download/
    std::string reply;                           // "ok", or "err: " and the text
    // ---- right after the command (and its run) ----
    Library library = Library::old;
    std::size_t temp_files = 0;
    Archive archive = Archive::whole;
    bool installed = false;
    std::vector<std::string> journal = {};  // the entries the command added
    Rows run = {};                          // the run's status, result and error
    std::vector<std::string> diagnostics = {};
    // ---- after the next start-up's tidying (which never leaves a temporary file) ----
    Rows run_after_start = {};
};

class Faults : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        testing::bypass_proxy_for_loopback();
        catalogue_ = new testing::TempDir();
        const fs::path files = catalogue_->path() / "files";
        fs::create_directories(files);
        fs::copy_file(testing::probe_path(), files / "probe.dylib");
        testing::python_zip(catalogue_->path() / "probe-1.0.0.zip", "deflate",
                            {{"probe.dylib", files / "probe.dylib"}});
        testing::write_file(catalogue_->path() / "probe.json",
                            util::dump_compact(Json{{"extension_id", "probe"},
                                                    {"version", "1.0.0"},
                                                    {"title", "Probe"},
                                                    {"file_name", "probe"},
                                                    {"setup_func", "probe_setup"},
                                                    {"archive", "probe-1.0.0.zip"}}));
        // An earlier build of 1.0.0, whose library the row's would replace.
        const fs::path earlier = catalogue_->path() / "earlier";
        fs::create_directories(earlier);
        testing::write_file(earlier / "probe.dylib", kEarlierLibrary);
        testing::python_zip(catalogue_->path() / "earlier.zip", "deflate",
                            {{"probe.dylib", earlier / "probe.dylib"}});
        service_ = new testing::ServiceStandIn({.extensions_dir = catalogue_->path()});
    }
    static void TearDownTestSuite() {
        delete service_;
        delete catalogue_;
    }
    void SetUp() override { service_->reset(); }

    static std::string served_archive() {
        return testing::read_file(catalogue_->path() / "probe-1.0.0.zip");
    }
    static std::string earlier_archive() {
        return testing::read_file(catalogue_->path() / "earlier.zip");
    }

    static inline const std::string kEarlierLibrary = "the library of an earlier download\n";

    testing::ScopedEnv service_url{"QUORVEL_SERVICE_URL", service_->url("")};

  private:
    static inline testing::TempDir* catalogue_ = nullptr;
    static inline testing::ServiceStandIn* service_ = nullptr;
};

std::string reply_text(const std::optional<Reply>& r) {
    if (!r) return "not found";
    if (r->ok) return "ok";
    return "err: " + (r->value.is_string() ? r->value.get<std::string>() : r->value.dump());
}

TEST_F(Faults, WhatEachFaultAnswersAndLeaves) {
    const std::string library = testing::probe_library();
    const std::string archive = served_archive();
    const std::string earlier = earlier_archive();
    const std::string enospc = "err: " + system_error_text(ENOSPC);
    const std::string eio = "err: " + system_error_text(EIO);
    const std::string not_written =
        "err: Download of extension Probe failed: the archive could not be written: ";
    const std::string not_created =
        "err: Download of extension Probe failed: the archive file could not be created: ";
    const Rows started = {{"started", "", ""}};
    const Rows not_started = {{"stopped", "failure", "The task run could not be started"}};
    const Rows interrupted = {{"stopped", "failure", "The application ended during the run"}};
    const Rows succeeded = {{"stopped", "success", ""}};

    const FaultCase cases[] = {
        {.fault = "none (installation)",
         .reply = "ok",
         .library = Library::fresh,
         .installed = true,
         .journal = {"extension_install"}},
        {.fault = "disk full half way through the library",
         .arm = [&](Place& p) { p.faults.fail(Op::write, kTempFile, ENOSPC, library.size() / 2); },
         .reply = enospc},
        {.fault = "disk full creating the temporary file",
         .arm = [](Place& p) { p.faults.fail(Op::create, kTempFile, ENOSPC); },
         .reply = enospc},
        {.fault = "the temporary file's sync fails",
         .arm = [](Place& p) { p.faults.fail(Op::sync, kTempFile, EIO); },
         .reply = eio},
        {.fault = "the rename over the library fails",
         .arm = [](Place& p) { p.faults.fail(Op::rename, kTempFile, EACCES); },
         .reply = "err: " + system_error_text(EACCES)},
        // The rename has happened: the new library is whole and in place,
        // only whether its name would survive a power cut is unknown. The
        // catalogue says what is on disk (installed, and journalled), and the
        // answer tells of the failing device.
        {.fault = "the folder's sync after the rename fails",
         .arm = [](Place& p) { p.faults.fail(Op::sync_folder, "/sqlite", EIO); },
         .reply = eio,
         .library = Library::fresh,
         .installed = true,
         .journal = {"extension_install"}},
        // The clean-up cannot remove the temporary file either: it stays
        // until the next start-up sweeps it away.
        {.fault = "disk full in the library, and its clean-up fails",
         .arm =
             [&](Place& p) {
                 p.faults.fail(Op::write, kTempFile, ENOSPC, library.size() / 2);
                 p.faults.fail(Op::remove, kTempFile, EIO);
             },
         .reply = enospc,
         .temp_files = 1},
        {.fault = "the archive cannot be opened for reading",
         .arm = [](Place& p) { p.faults.fail(Op::open_read, kArchive, EACCES); },
         .reply = "err: " + system_error_text(EACCES)},
        {.fault = "reading the archive fails",
         .arm = [](Place& p) { p.faults.fail(Op::read, kArchive, EIO); },
         .reply = "err: invalid Zip archive: " + system_error_text(EIO)},
        // A download that fails is answered by itself and installs nothing;
        // the archive is written beside the old one and renamed over it only
        // once whole, so an earlier archive of the version stays as it was.
        {.fault = "disk full half way through the archive",
         .arm =
             [&](Place& p) { p.faults.fail(Op::write, kArchiveTemp, ENOSPC, archive.size() / 2); },
         .reply = not_written + system_error_text(ENOSPC),
         .archive = Archive::none},
        {.fault = "disk full half way through the archive, over an earlier one",
         .arm =
             [&](Place& p) { p.faults.fail(Op::write, kArchiveTemp, ENOSPC, archive.size() / 2); },
         .earlier_archive = true,
         .reply = not_written + system_error_text(ENOSPC),
         .archive = Archive::earlier},
        {.fault = "disk full creating the archive file",
         .arm = [](Place& p) { p.faults.fail(Op::create, kArchiveTemp, ENOSPC); },
         .reply = not_created + system_error_text(ENOSPC),
         .archive = Archive::none},
        {.fault = "disk full creating the archive file, with an earlier one",
         .arm = [](Place& p) { p.faults.fail(Op::create, kArchiveTemp, ENOSPC); },
         .earlier_archive = true,
         .reply = not_created + system_error_text(ENOSPC),
         .archive = Archive::earlier},
        {.fault = "the archive's sync fails",
         .arm = [](Place& p) { p.faults.fail(Op::sync, kArchiveTemp, EIO); },
         .earlier_archive = true,
         .reply = not_written + system_error_text(EIO),
         .archive = Archive::earlier},
        {.fault = "the rename over the archive fails",
         .arm = [](Place& p) { p.faults.fail(Op::rename, kArchiveTemp, EACCES); },
         .earlier_archive = true,
         .reply = not_written + system_error_text(EACCES),
         .archive = Archive::earlier},
        // The new archive is in place; the installation does not go on from
        // an archive whose name may not survive a power cut.
        {.fault = "the download folder's sync after the rename fails",
         .arm = [](Place& p) { p.faults.fail(Op::sync_folder, "/download", EIO); },
         .earlier_archive = true,
         .reply = not_written + system_error_text(EIO)},
        {.fault = "disk full in the archive, and its clean-up fails",
         .arm =
             [&](Place& p) {
                 p.faults.fail(Op::write, kArchiveTemp, ENOSPC, archive.size() / 2);
                 p.faults.fail(Op::remove, kArchiveTemp, EIO);
             },
         .reply = not_written + system_error_text(ENOSPC),
         .temp_files = 1,
         .archive = Archive::none},
        {.fault = "none (task run)",
         .command = "run_task",
         .reply = "ok",
         .archive = Archive::none,
         .journal = {"sql_run_success", "task_run_success"},
         .run = succeeded,
         .run_after_start = succeeded},
        // Identifiers still differ by the clock and the process's counter.
        {.fault = "the random source fails",
         .arm = [](Place& p) { p.faults.fail(Op::random, "", EIO); },
         .command = "run_task",
         .reply = "ok",
         .archive = Archive::none,
         .journal = {"sql_run_success", "task_run_success"},
         .run = succeeded,
         .run_after_start = succeeded},
        {.fault = "no thread can be made",
         .arm = [](Place& p) { p.faults.fail(Op::start_thread, "", EAGAIN); },
         .command = "run_task",
         .reply = "err: The task run could not be started",
         .archive = Archive::none,
         .journal = {"task_run_failure"},
         .run = not_started,
         .run_after_start = not_started},
        // The run has nowhere to record its end, so its row stays "started"
        // for as long as this process lives; the next start-up finishes it.
        {.fault = "the run cannot open the system database",
         .arm = [](Place& p) { p.break_system_db_for_runs(); },
         .command = "run_task",
         .reply = "ok",
         .archive = Archive::none,
         .run = started,
         .diagnostics = {"error connecting to db"},
         .run_after_start = interrupted},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        Place p(std::make_shared<FaultEnv>());
        if (c.earlier_archive) testing::write_file(p.archive(), earlier);
        const std::size_t journal_before = p.journal().size();
        DiagnosticLines diagnostics;
        if (c.arm) c.arm(p);

        EXPECT_EQ(reply_text(p.call(c.command, c.command == std::string("run_task")
                                                   ? Json{{"task_id", p.task_id}}
                                                   : Json{{"extension_id", "probe"}})),
                  c.reply);
        p.let_runs_go();

        // Files are told apart by name: a failure shows which one lies there.
        auto which = [&](const fs::path& file) -> std::string {
            if (!fs::exists(file)) return "none";
            const std::string content = testing::read_file(file);
            for (const auto& [name, known] :
                 {std::pair<const char*, const std::string&>{"old library", kOldLibrary},
                  {"fresh library", library},
                  {"whole archive", archive},
                  {"earlier archive", earlier}}) {
                if (content == known) return name;
            }
            return std::to_string(content.size()) + " other bytes";
        };
        EXPECT_EQ(which(p.library()), c.library == Library::old ? "old library" : "fresh library");
        EXPECT_EQ(p.temp_files(), c.temp_files);
        const char* const archive_names[] = {"none", "whole archive", "earlier archive"};
        EXPECT_EQ(which(p.archive()), archive_names[static_cast<int>(c.archive)]);
        EXPECT_EQ(p.rows("select is_installed from extension where extension_id='probe'"),
                  (Rows{{c.installed ? "1" : "0"}}));
        const auto journal = p.journal();
        EXPECT_EQ(std::vector<std::string>(journal.begin() + journal_before, journal.end()),
                  c.journal);
        EXPECT_EQ(p.rows("select status, result, error from task_run"), c.run);
        EXPECT_EQ(diagnostics.lines(), c.diagnostics);
        // Only a run that succeeded added its row: one that could not record
        // its end did none of its work.
        EXPECT_EQ(p.target_rows(), c.run == succeeded ? 1 : 0);

        // What the next start-up does on a folder no process holds.
        CorvaneApp(p.shell).stop_interrupted_runs();
        remove_install_leftovers((p.dir.path() / "sqlite").string());
        remove_install_leftovers((p.dir.path() / "download").string());
        EXPECT_EQ(p.temp_files(), 0u);
        EXPECT_EQ(p.rows("select status, result, error from task_run"), c.run_after_start);
    }
}

// The time stamps of a run's row and of its journal entries come from the
// application's Env, as the identifiers' clock reading does.
TEST_F(Faults, TheClockIsTheEnvs) {
    auto env = std::make_shared<FaultEnv>();
    Place p(env);
    const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1234567890123));
    env->freeze_clock(at);
    auto run = p.ok("run_task", Json{{"task_id", p.task_id}});
    corvane::wait_for_task_runs();
    EXPECT_EQ(run["created_at"], 1234567890123u);
    EXPECT_EQ(p.rows("select created_at from task_run"), (Rows{{"1234567890123"}}));
    EXPECT_EQ(p.rows("select event_type, created_at from event where created_at = 1234567890123 "
                     "order by rowid"),
              (Rows{{"sql_run_success", "1234567890123"}, {"task_run_success", "1234567890123"}}));
    // Two identifiers at one clock reading still differ.
    EXPECT_NE(util::rand_str(*env, 10), util::rand_str(*env, 10));
}

}  // namespace
}  // namespace quorvel

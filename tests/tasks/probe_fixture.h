// A started application (dispatcher, fake shell, data folder) with the
// probe test extension in its catalogue and installed, the password
// unlocked, and helpers to add connections and tasks and to wait for runs.
#pragma once

#include <chrono>
#include <filesystem>
#include <thread>

#include "corvane/task_run.h"
#include "support/dispatch_fixture.h"

namespace quorvel::testing {

inline const char* kProbeLibrary = QUORVEL_BINARY_DIR "/extensions/probe.dylib";

// Puts the extension in place by inserting its records straight into the system database and
// copying the library, so no install command is run. Tests then work through the application's
// commands.
class ProbeApp : public DispatchFixture {
  public:
    ProbeApp() {
        // Everything below depends on this call, since the commands and the storage need a running
        // application.
        start();
        ok("set_secret_key", Json{{"secret_key", "pw"}});
        auto storage = CorvaneApp(shell).system_db_conn();
        ExtensionRecord ext{"probe-ext",   1,       "probe", "1.0.0", "Probe", "s", "l", "u",
                            "probe_setup", "probe", {},      "c",     "i",     true};
        storage->insert_record("extension", ext);
        // Function names are stored without a prefix; a connection's own prefix is added when the
        // editor lists them.
        storage->insert_record(
            "extension_function",
            ExtensionFunctionRecord{"probe-ext", "probe_items", "probe_items()"});
        storage->insert_record(
            "extension_function",
            ExtensionFunctionRecord{"probe-ext", "probe_received", "probe_received()"});
        storage->insert_record("extension_param",
                               ExtensionParamRecord{"probe-ext", "prefix", "Table prefix", "string",
                                                    std::nullopt, false, 0});
        storage->insert_record("extension_param",
                               ExtensionParamRecord{"probe-ext", "token", "Token", "secret_string",
                                                    std::nullopt, true, 1});
        storage->insert_record("extension_param",
                               ExtensionParamRecord{"probe-ext", "probe_fail", "Fail", "string",
                                                    std::nullopt, false, 2});
        // Each application gets its own copy, so a test can delete it without harming others. The
        // sqlite folder must exist by now, as copy_file creates no folders.
        std::filesystem::copy_file(kProbeLibrary, app_dir() / "sqlite" / "probe.dylib",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // This body runs before the base class is destroyed, so no run thread is left using the
    // application or its folder while they are taken down.
    ~ProbeApp() { corvane::wait_for_task_runs(); }

    std::filesystem::path app_dir() const { return dir.path(); }
    std::string tasks_db() const { return (dir.path() / "data" / "tasks.sqlite").string(); }

    // Returns the new connection's id. The prefix travels beside params, not inside them, and an
    // empty one leaves the function names as they are.
    std::string add_connection(const std::string& title, const std::string& prefix,
                               const Json& params) {
        return ok("add_record", Json{{"record",
                                      {{"record_type", "connection"},
                                       {"extension_id", "probe-ext"},
                                       {"title", title},
                                       {"prefix", prefix},
                                       {"params", params}}}})
            .get<std::string>();
    }
    // The title comes from the target table, so the target "out" gives a task called "T out".
    std::string add_task(const std::string& sql, const std::vector<std::string>& connections,
                         const std::string& target) {
        return ok("add_record", Json{{"record",
                                      {{"record_type", "task"},
                                       {"title", "T " + target},
                                       {"sql_query", sql},
                                       {"connections", connections},
                                       {"target_table", target}}}})
            .get<std::string>();
    }
    // Starts a run and polls its row until it is stopped.
    Json run_and_wait(const std::string& task_id) {
        const std::string run_id = ok("run_task", Json{{"task_id", task_id}})["task_run_id"];
        return wait_run(run_id);
    }
    // Polls up to 3000 times with 10 ms between tries, so it gives up after 30 seconds or a little
    // more. The throw turns a hanging run into a test failure instead of a test that never ends.
    Json wait_run(const std::string& run_id) {
        for (int i = 0; i < 3000; ++i) {
            Json run = ok("get_task_run", Json{{"task_run_id", run_id}});
            if (run["status"] == "stopped") return run;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        throw std::runtime_error("run " + run_id + " did not stop");
    }
    // The journal once every run thread has ended (a run writes its last
    // entry just after its row says "stopped").
    std::vector<std::string> journal_kinds() {
        corvane::wait_for_task_runs();
        auto storage = CorvaneApp(shell).system_db_conn();
        std::vector<std::string> kinds;
        // Entries can share a created_at value; rowid settles such ties, so the order stays the
        // same from one call to the next.
        for (auto& r : query_rows(storage->raw(),
                                  "select event_type from event order by created_at, rowid")) {
            kinds.push_back(r[0]);
        }
        return kinds;
    }
};

}  // namespace quorvel::testing

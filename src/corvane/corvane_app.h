// CorvaneApp: the per-call application object. It carries the shell's handle,
// the Env its files, clock, random bytes and run threads come from (the real
// one unless a test gives another) and, for the few commands that copy it in,
// the unlocked password. Built for one call and dropped; every data operation
// takes its own connection to system.sqlite (a kept one where nothing can
// tell it from a new one) and gives it back before answering.
// The operations are grouped by subject; each group is defined in its own
// source file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connection/connection_record.h"
#include "credential/credential_record.h"
#include "dashboard/editor_records.h"
#include "dashboard/query_result.h"
#include "error/app_error.h"
#include "event/event_type.h"
#include "extension/extension_record.h"
#include "extension/zip_install.h"
#include "platform/env.h"
#include "platform/shell.h"
#include "record_args/record_args.h"
#include "setup/app_settings.h"
#include "setup/setup_record.h"
#include "storage/system_storage.h"
#include "task/task_record.h"
#include "util/ordered_map.h"

namespace quorvel {

struct AppState;

class CorvaneApp {
  public:
    explicit CorvaneApp(AppHandle app, std::string secret_key = {})
        : app(std::move(app)), secret_key(std::move(secret_key)) {}
    CorvaneApp(AppHandle app, EnvHandle env)
        : app(std::move(app)), env(env ? std::move(env) : EnvHandle(Env::default_env())) {}

    AppHandle app;
    std::string secret_key;
    // Never null.
    EnvHandle env = Env::default_env();
    // The most an installed library may hold (tests lower it); a downloaded
    // archive may hold that and its own records (max_archive_bytes).
    std::uint64_t max_library_bytes = kMaxLibraryBytes;

    CorvaneApp set_secret_key(std::string key) && {
        secret_key = std::move(key);
        return std::move(*this);
    }

    // ---- paths and the system database (corvane_app.cpp) ----

    // The relative path joined onto the application data folder, or
    // Unspecified when that folder cannot be determined.
    AppResult<std::string> resolve_path_str(std::string_view relative) const;
    // Makes the folders data, download and sqlite of the application data
    // folder, in this order, one level each, 0700 (an existing folder is
    // kept, narrowed to 0700 when group or others can reach it); the first
    // that cannot be made ends the step with its error.
    AppResult<void> prepare_app() const;
    // system.sqlite of the application data folder, opened (and created with
    // its schema when new). No data folder is an error: nothing is written
    // to a throw-away database.
    AppResult<SystemStorage> system_db_conn() const;

    // ---- the event journal (app_events.cpp); writes never fail ----

    void insert_event(SystemStorage& storage, EventType type) const;
    void add_event(EventType type) const;
    AppResult<EventObject> fetch_event(const std::string& event_id) const;
    AppResult<RecordsList<EventObject>> read_events(std::uint64_t before_at, std::uint64_t offset,
                                                    std::uint64_t limit) const;
    AppResult<void> clear_events() const;

    // ---- record reads, metrics and clears (app_queries.cpp) ----

    SetupObject read_setup() const;
    AppResult<TaskObject> fetch_task(const std::string& task_id) const;
    std::vector<TaskSummaryRecord> read_tasks() const;
    AppResult<TaskRunRecord> fetch_task_run(const std::string& task_run_id) const;
    std::vector<TaskRunRecord> read_task_runs(const std::string& task_id,
                                              std::uint64_t limit) const;
    std::vector<ConnectionObject> read_connections() const;
    AppResult<ConnectionObject> fetch_connection(const std::string& connection_id) const;
    std::vector<CredentialObject> read_credentials(const std::string& connection_id) const;
    AppResult<AppMetrics> read_metrics() const;
    // The reads behind read_metrics, on the storage given, whatever was
    // read before.
    AppMetrics count_metrics(SystemStorage& storage) const;
    AppResult<void> clear_tasks() const;
    AppResult<void> clear_connections() const;

    // ---- record writes (app_records.cpp) ----

    // The new record's id. Adding a connection or a credential needs the
    // unlocked password: its parameters are stored encrypted under it.
    AppResult<std::string> add_record(RecordInsert record) const;
    AppResult<void> update_record(RecordUpdate record) const;
    AppResult<void> remove_record(RecordRemove record) const;

    // ---- the extension catalogue (app_extensions.cpp) ----

    // One entry per extension id, sorted by title byte by byte: the newest
    // revision, or the newest installed one (has_update) when the newest is
    // not installed.
    AppResult<std::vector<ExtensionObject>> read_extensions() const;
    // The entry with the installed library's path in file_buf.
    AppResult<ExtensionObject> fetch_extension(const std::string& extension_id) const;
    // Fetches the catalogue from the service and upserts it; is_installed stays.
    AppResult<void> refresh_extensions() const;
    // get_extensions: read_extensions, after a refresh when asked (a failed
    // refresh is the answer).
    AppResult<std::vector<ExtensionObject>> get_extensions(bool refresh) const;
    // Start-up: missing migrations, the stored version, a refresh; only the
    // open failure is answered.
    AppResult<void> prepare_version(SetupObject& setup) const;

    // ---- download and installation (app_install.cpp) ----

    // What one download and installation work on, resolved once: the entry
    // as the page sees it, and the newest revision's file name and version
    // (checked to be plain names).
    struct InstallTarget {
        ExtensionObject entry;
        std::string file_name;
        std::string version;
    };
    AppResult<InstallTarget> install_target(const std::string& extension_id) const;
    AppResult<void> download_extension(const InstallTarget& target) const;
    AppResult<void> install_extension(const InstallTarget& target) const;

    // Streams the archive of the extension's newest revision into the folder
    // download, broadcasting "download-progress" after every written chunk;
    // an archive past max_archive_bytes is refused (see ArchiveDownload).
    // The connecting and any 30 s without a byte are bounded, failing with
    // "Timeout after 30 seconds"; a download that keeps arriving is not.
    AppResult<void> download_extension(const std::string& extension_id) const;
    // Takes the library out of that archive into the folder sqlite and marks
    // every revision installed.
    AppResult<void> install_extension(const std::string& extension_id) const;
    // download_extension: both, on one resolved target. Open editors keep the
    // workspaces (and libraries) they have until their connections change.
    AppResult<void> download_and_install(const std::string& extension_id) const;

    // ---- open editors (app_editors.cpp) ----
    // The caller holds the state lock. An editor id that is not open fails
    // with an Unspecified error (the page sees the empty text).

    // A new editor of the type with the connections and SQL, and its window;
    // fails with "Editor is already open" (and keeps nothing) while the
    // editor window exists.
    AppResult<std::string> open_editor(AppState& state, const std::string& editor_type,
                                       const std::vector<std::string>& connections,
                                       const std::string& sql_query) const;
    AppResult<EditorObject> get_editor(AppState& state, const std::string& editor_id) const;
    // Hands the editor's connections and SQL to the main window
    // ("update-editor") and closes the editor.
    AppResult<void> update_editor(AppState& state, const std::string& editor_id,
                                  const std::vector<std::string>& connections,
                                  const std::string& sql_query) const;
    // With a list: reopens the workspace when a connection was dropped, then
    // loads the listed connections not yet loaded (a connection or extension
    // that cannot be fetched is skipped). Answers the connections, their
    // functions by prefixed name and the workspace's tables.
    AppResult<AppEditorSetup> change_editor(
        AppState& state, const std::string& editor_id,
        const std::optional<std::vector<std::string>>& wanted) const;
    // "connect" loads the editor's connections again, "close" closes it;
    // any other step does nothing.
    AppResult<void> manage_editor(AppState& state, const std::string& editor_id,
                                  const std::string& step_name) const;
    // Runs the SQL in the editor's workspace and journals the outcome.
    AppResult<QueryResult> editor_query(AppState& state, const std::string& editor_id,
                                        const std::string& sql_query) const;

    // ---- windows ----

    // True when a window with the label existed (brought to the front).
    bool open_window(const WindowConfig& config) const { return app && app->open_window(config); }
    // Asks the window with the label to close; nothing for the empty text or
    // a label that is not open.
    void close_window(std::string_view label) const {
        if (app && !label.empty()) (void)app->close_window(label);
    }
    // Moves the main window to the route; nothing without a main window.
    void update_route(std::string_view route) const {
        if (app) app->update_route(route);
    }

    // ---- settings and data clearing (app_settings.cpp) ----

    // The fixed facts with the extensions folder and the tasks database; the
    // failure to resolve the extensions folder is the answer.
    AppResult<AppSettings> read_settings() const;
    // Removes the main window's website data (the page's stored settings);
    // nothing without a main window.
    void clear_ui_settings() const;
    // clear_data: every open editor is closed, then the named groups are
    // cleared in the fixed order user_settings, connections, tasks, events,
    // each once; other names are ignored, and so are the groups' failures.
    // The caller holds the state lock.
    void clear_data(AppState& state, const std::vector<std::string>& names) const;

    // ---- task runs (task_run.cpp) ----

    // Records a "started" run of the task and starts its thread; answers the
    // row without waiting for the run.
    AppResult<TaskRunRecord> run_task(const std::string& task_id) const;
    // Start-up, before any run can start: every run still "started" belongs
    // to a process that ended during it, and is finished as a failure with
    // its journal entry. Answers how many were finished.
    std::size_t stop_interrupted_runs() const;

    // ---- the password and credentials (app_password.cpp) ----

    // set_secret_key: the first password ever given is stored (as its hash)
    // and so accepted; later ones must verify against the stored hash. True
    // when accepted (it is then the state's unlocked key); a wrong one
    // leaves the unlocked key as it was. The caller holds the state lock.
    bool unlock(AppState& state, const std::string& secret_key) const;
    // Stores the Argon2id hash of the password as the setup row secret_hash
    // (a plain insert: an existing hash stays).
    AppResult<void> add_secret_key(const std::string& password) const;
    // The decrypted parameters of the connection's newest credential; empty
    // when it has none or its plaintext is not an object of strings.
    AppResult<util::OrderedMap<std::string>> find_connection_credential_params(
        const std::string& connection_id) const;
};

}  // namespace quorvel

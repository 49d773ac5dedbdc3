// The catalogue and download commands through quorvel-call against the
// stand-in: the page's whole path from an empty catalogue to an installed
// extension, the state lock held by a download, and downloads whose answer
// is no archive.
#include <gtest/gtest.h>

#include "catalogue/catalogue_fixture.h"
#include "support/call_process.h"

namespace quorvel {
namespace {

using testing::Rows;
namespace fs = std::filesystem;

class Commands : public testing::CatalogueTest {
  protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        serve(testing::probe_library());
    }
    // The catalogue's one entry, "probe" 1.0.0, with an archive of `library`.
    void serve(const std::string& library) {
        const auto dir = catalogue_dir() / "files";
        fs::create_directories(dir);
        testing::write_file(dir / "probe.dylib", library);
        testing::python_zip(catalogue_dir() / "probe-1.0.0.zip", "deflate",
                            {{"probe.dylib", dir / "probe.dylib"}});
        catalogue_entry("probe", {{"extension_id", "probe"},
                                  {"version", "1.0.0"},
                                  {"title", "Probe"},
                                  {"file_name", "probe"},
                                  {"setup_func", "probe_setup"},
                                  {"archive", "probe-1.0.0.zip"}});
    }
    std::vector<std::string> call(const std::string& script, const std::string& prefix = "") {
        return testing::run_call(
            home.path(), script,
            {{"QUORVEL_SERVICE_URL", service().url(prefix)}, {"NO_PROXY", "127.0.0.1,localhost"}});
    }
    fs::path folder() const { return testing::app_folder(home.path()); }
    Rows app_rows(const std::string& sql) const {
        auto db = testing::open_plain((folder() / "system.sqlite").string());
        return testing::query_rows(db.raw(), sql);
    }
    // The index of the output line that answers input line n.
    static std::size_t line_of(const std::vector<std::string>& out, std::size_t n) {
        const std::string prefix = std::to_string(n) + " ";
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (out[i].rfind(prefix, 0) == 0) return i;
        }
        ADD_FAILURE() << "no reply to line " << n;
        return out.size();
    }
    static Json reply_json(const std::vector<std::string>& out, std::size_t n) {
        auto [status, text] = testing::reply_of(out, n);
        EXPECT_EQ(status, "ok") << text;
        return util::parse_json(text).value_or(Json());
    }
};

TEST_F(Commands, FromTheCatalogueToAnInstalledExtension) {
    auto out = call(R"(set_secret_key {"secret_key":"pw"}
get_extensions {"refresh":true}
download_extension {"extension_id":"probe"}
get_extensions {"refresh":false}
get_extensions {"refresh":"yes"}
download_extension {"extension_id":"nope"}
)");
    EXPECT_EQ(testing::reply_of(out, 1).first, "ok");

    Json listed = reply_json(out, 2);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["extension_id"], "probe");
    EXPECT_EQ(listed[0]["is_installed"], false);
    EXPECT_EQ(listed[0]["download_path"], (folder() / "download/probe-1.0.0.zip").string());
    EXPECT_EQ(listed[0]["file_buf"], nullptr);

    // The progress events come before the download's reply, the last one
    // at the archive's size.
    EXPECT_EQ(testing::reply_of(out, 3), (std::pair<std::string, std::string>{"ok", "null"}));
    const std::size_t answered = line_of(out, 3);
    std::vector<Json> events;
    for (std::size_t i = line_of(out, 2); i < answered; ++i) {
        const std::string head = "event download-progress ";
        if (out[i].rfind(head, 0) == 0)
            events.push_back(*util::parse_json(out[i].substr(head.size())));
    }
    ASSERT_FALSE(events.empty());
    const auto size = fs::file_size(catalogue_dir() / "probe-1.0.0.zip");
    EXPECT_EQ(events.back()["downloaded"], size);
    EXPECT_EQ(events.back()["total_size"], size);

    Json installed = reply_json(out, 4);
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(installed[0]["is_installed"], true);
    EXPECT_EQ(installed[0]["has_update"], false);
    EXPECT_EQ(testing::read_file(folder() / "sqlite/probe.dylib"), testing::probe_library());

    EXPECT_EQ(testing::reply_of(out, 5).first, "err");
    EXPECT_EQ(testing::reply_of(out, 6),
              (std::pair<std::string, std::string>{"err", R"("Extension nope not found")"}));
    // One catalogue request (the refresh asked for), one download.
    auto seen = service().requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].path, "desktop/extensions");
    EXPECT_EQ(seen[1].path, "desktop/download");
    EXPECT_EQ(app_rows("select event_type from event order by rowid"),
              (Rows{{"extensions_refresh"}, {"extension_install"}}));
}

// The download holds the state lock from the look-up to the end of the
// installation: a command that takes the lock waits for it, one that does
// not answers meanwhile.
TEST_F(Commands, ADownloadHoldsTheStateLock) {
    auto first = call("get_extensions {\"refresh\":true}\n");
    ASSERT_EQ(testing::reply_of(first, 1).first, "ok");

    auto out = call(R"(& download_extension {"extension_id":"probe"}
& get_setup
& get_tasks
wait
)",
                    "_fault/slow-head:1.5/");
    EXPECT_EQ(testing::reply_of(out, 1), (std::pair<std::string, std::string>{"ok", "null"}));
    EXPECT_EQ(testing::reply_of(out, 2).first, "ok");
    EXPECT_EQ(testing::reply_of(out, 3), (std::pair<std::string, std::string>{"ok", "[]"}));
    // The progress events are written while the download holds the lock.
    // The lock is released just before the download's reply is written, so
    // the order of those two replies is not fixed; the events' order is.
    std::size_t first_event = out.size(), last_event = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i].rfind("event download-progress ", 0) != 0) continue;
        first_event = std::min(first_event, i);
        last_event = i;
    }
    ASSERT_LT(first_event, out.size());
    EXPECT_LT(line_of(out, 3), first_event);  // get_tasks did not wait
    EXPECT_GT(line_of(out, 2), last_event);   // get_setup did
}

// A download whose answer is an error status, or has no length, is reported
// and installs nothing, not even an archive of that version already on disk.
TEST_F(Commands, ADownloadThatIsNoArchiveInstallsNothing) {
    auto first = call(R"(get_extensions {"refresh":true}
download_extension {"extension_id":"probe"}
)");
    ASSERT_EQ(testing::reply_of(first, 2).first, "ok");
    const fs::path archive = folder() / "download/probe-1.0.0.zip";
    const std::string newer = testing::probe_library() + "trailing bytes of another build";
    serve(newer);

    const std::pair<const char*, const char*> cases[] = {
        {"_fault/status:503/", "the service answered status 503"},
        {"_fault/no-length/", "the answer announced no length"},
        {"_fault/length:8589934592/",
         "the answer announced 8589934592 bytes, more than the 1025 MiB an archive may hold"},
    };
    for (const auto& [prefix, why] : cases) {
        SCOPED_TRACE(prefix);
        // A valid archive of the other build lies where the download would go.
        fs::copy_file(catalogue_dir() / "probe-1.0.0.zip", archive,
                      fs::copy_options::overwrite_existing);
        auto out = call("download_extension {\"extension_id\":\"probe\"}\n", prefix);
        EXPECT_EQ(testing::reply_of(out, 1),
                  (std::pair<std::string, std::string>{
                      "err", "\"Download of extension Probe failed: " + std::string(why) + "\""}));
        EXPECT_EQ(testing::read_file(folder() / "sqlite/probe.dylib"), testing::probe_library());
        EXPECT_EQ(app_rows("select event_type from event order by rowid"),
                  (Rows{{"extensions_refresh"}, {"extension_install"}}));
        for (const auto& line : out) EXPECT_EQ(line.rfind("event ", 0), std::string::npos) << line;
    }

    // With the fault gone the other build installs, as an update.
    auto again = call("download_extension {\"extension_id\":\"probe\"}\n");
    EXPECT_EQ(testing::reply_of(again, 1).first, "ok");
    EXPECT_EQ(testing::read_file(folder() / "sqlite/probe.dylib"), newer);
    EXPECT_EQ(app_rows("select event_type from event order by rowid").back(),
              (std::vector<std::string>{"extension_update"}));
}

// An update while an editor has the extension loaded leaves the editor's
// workspace as it was: its connections and its scratch tables stay.
TEST_F(Commands, AnUpdateKeepsAnOpenEditorsWorkspace) {
    testing::CallSession s(home.path(), {{"QUORVEL_SERVICE_URL", service().url("")},
                                         {"NO_PROXY", "127.0.0.1,localhost"}});
    ASSERT_EQ(s.call(R"(set_secret_key {"secret_key":"pw"})").first, "ok");
    ASSERT_EQ(s.call(R"(get_extensions {"refresh":true})").first, "ok");
    ASSERT_EQ(s.call(R"(download_extension {"extension_id":"probe"})").first, "ok");
    auto conn = s.call(
        R"(add_record {"record":{"record_type":"connection","extension_id":"probe","title":"P","prefix":"","params":{}}})");
    ASSERT_EQ(conn.first, "ok") << conn.second;
    auto editor = s.call(R"(open_editor {"editor_type":"play","connections":[],"sql_query":""})");
    ASSERT_EQ(editor.first, "ok") << editor.second;
    const std::string id = editor.second;
    auto changed =
        s.call("change_editor {\"editor_id\":" + id + ",\"connection_ids\":[" + conn.second + "]}");
    ASSERT_EQ(changed.first, "ok") << changed.second;
    const std::string query = "editor_query {\"editor_id\":" + id + ",\"sql_query\":";
    ASSERT_EQ(s.call(query + "\"create table scratch(x)\"}").first, "ok");

    serve(testing::probe_library() + "trailing bytes of another build");
    ASSERT_EQ(s.call(R"(download_extension {"extension_id":"probe"})").first, "ok");

    auto kept = s.call(query + "\"select count(*) as n from scratch\"}");
    EXPECT_EQ(kept.first, "ok") << kept.second;
    auto listed = s.call("change_editor {\"editor_id\":" + id + ",\"connection_ids\":null}");
    ASSERT_EQ(listed.first, "ok") << listed.second;
    const Json state = util::parse_json(listed.second).value_or(Json());
    EXPECT_EQ(state["connections"], Json::array({Json::parse(conn.second)}));
    ASSERT_EQ(state["tables"].size(), 1u) << listed.second;
    EXPECT_EQ(state["tables"][0]["table_id"], "scratch");
    EXPECT_EQ(s.finish(), 0);
}

}  // namespace
}  // namespace quorvel

// Downloading an extension's archive from the stand-in with progress events,
// installing its library, the update to a newer revision, and the answers
// that must not replace what is installed.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "catalogue/catalogue_fixture.h"
#include "dashboard/sqlite_dashboard.h"
#include "extension/archive_download.h"
#include "extension/download_progress.h"
#include "fields/json_write.h"
#include "support/fault_env.h"

namespace quorvel {
namespace {

using testing::Rows;
namespace fs = std::filesystem;

std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(gen() & 0xff);
    return out;
}

class Download : public testing::CatalogueTest {
  protected:
    // Serves revision `revision` of "probe" with an archive holding the
    // library bytes and, when asked, megabytes of padding that do not
    // compress. Answers the archive's bytes.
    std::string serve_probe(std::uint64_t revision, const std::string& version,
                            const std::string& library, std::size_t padding = 0) {
        const auto dir = catalogue_dir() / ("files-" + version);
        fs::create_directories(dir);
        testing::write_file(dir / "probe.dylib", library);
        std::vector<std::pair<std::string, fs::path>> entries = {
            {"probe.dylib", dir / "probe.dylib"}};
        if (padding > 0) {
            testing::write_file(dir / "padding.bin", random_bytes(padding, 7));
            entries.insert(entries.begin(), {"padding.bin", dir / "padding.bin"});
        }
        const std::string archive = "probe-" + version + ".zip";
        testing::python_zip(catalogue_dir() / archive, "deflate", entries);
        catalogue_entry("probe-" + std::to_string(revision), {{"extension_id", "probe"},
                                                              {"revision", revision},
                                                              {"version", version},
                                                              {"title", "Probe"},
                                                              {"setup_func", "probe_setup"},
                                                              {"file_name", "probe"},
                                                              {"archive", archive}});
        return testing::read_file(catalogue_dir() / archive);
    }

    // Loads the library that the lookup reports into a new workspace and
    // asks its table-valued function for four rows.
    void expect_library_answers() {
        auto entry = app.fetch_extension("probe");
        ASSERT_TRUE(entry);
        ASSERT_TRUE(entry->file_buf);
        auto ws = SqliteDashboard::for_conn_string("");
        ASSERT_TRUE(ws);
        auto loaded = ws->enable_extension(*entry->file_buf);
        ASSERT_TRUE(loaded) << loaded.error().display();
        auto result = ws->query("select count(*) from probe_items(4)");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->rows.at(0, 0).int_value, 4);
    }

    // Revision 1 of "probe" served, downloaded and installed; its archive.
    std::string installed_probe(std::size_t padding = 0) {
        const std::string archive = serve_probe(1, "1.0.0", testing::probe_library(), padding);
        EXPECT_TRUE(app.refresh_extensions());
        EXPECT_TRUE(app.download_extension("probe"));
        EXPECT_TRUE(app.install_extension("probe"));
        return archive;
    }

    std::vector<Json> progress_events() const {
        std::vector<Json> out;
        for (const auto& [name, payload] : shell->events()) {
            EXPECT_EQ(name, "download-progress");
            out.push_back(payload);
        }
        return out;
    }
};

TEST_F(Download, StreamsWithGrowingProgressThenInstallsALoadableLibrary) {
    const std::string archive = serve_probe(1, "1.0.0", testing::probe_library(), 4 << 20);
    ASSERT_GT(archive.size(), 4u << 20);
    ASSERT_TRUE(app.refresh_extensions());
    service().reset();
    use_service("_fault/pieces:262144/");

    ASSERT_TRUE(app.download_extension("probe"));
    auto requests = service().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "desktop/download");
    EXPECT_EQ(requests[0].query, "extension_id=probe&version=1.0.0");
    EXPECT_EQ(testing::read_file(data("download/probe-1.0.0.zip")), archive);

    auto events = progress_events();
    ASSERT_GE(events.size(), 16u);  // the body came in at least 16 pieces
    std::uint64_t last = 0;
    for (const auto& e : events) {
        ASSERT_EQ(e.size(), 3u);
        EXPECT_EQ(e.begin().key(), "downloaded");
        EXPECT_EQ(e["total_size"].get<std::uint64_t>(), archive.size());
        EXPECT_GT(e["downloaded"].get<std::uint64_t>(), last);
        EXPECT_GE(e["speed"].get<double>(), 0.0);
        last = e["downloaded"].get<std::uint64_t>();
    }
    EXPECT_EQ(last, archive.size());
    EXPECT_GT(events.back()["speed"].get<double>(), 0.0);

    // Nothing is installed by the download alone.
    EXPECT_FALSE(fs::exists(data("sqlite/probe.dylib")));
    ASSERT_TRUE(app.install_extension("probe"));
    EXPECT_EQ(testing::read_file(data("sqlite/probe.dylib")), testing::probe_library());
    expect_library_answers();
    EXPECT_EQ(rows("select is_installed from extension"), (Rows{{"1"}}));
    EXPECT_EQ(journal(),
              (Rows{{"extensions_refresh", "{}"},
                    {"extension_install", R"({"extension_id":"probe","version":"1.0.0"})"}}));

    // The same version again replaces the archive and installs once more.
    fs::remove(data("download/probe-1.0.0.zip"));
    use_service("");
    ASSERT_TRUE(app.download_extension("probe"));
    ASSERT_TRUE(app.install_extension("probe"));
    EXPECT_EQ(testing::read_file(data("download/probe-1.0.0.zip")), archive);
    EXPECT_EQ(journal().back(),
              (std::vector<std::string>{"extension_update",
                                        R"({"extension_id":"probe","version":"1.0.0"})"}));
    // No temporary file is left beside the library.
    EXPECT_EQ(names_in("sqlite"), (std::vector<std::string>{"probe.dylib"}));
}

// An update fetches and installs the newest revision's archive, not the
// installed revision's again.
TEST_F(Download, AnUpdateInstallsTheNewestRevision) {
    serve_probe(1, "1.0.0", testing::probe_library());
    ASSERT_TRUE(app.refresh_extensions());
    ASSERT_TRUE(app.download_extension("probe"));
    ASSERT_TRUE(app.install_extension("probe"));

    // Trailing bytes tell the new library apart and do not stop it loading.
    const std::string newer = testing::probe_library() + std::string(4096, '\0') + "revision 2";
    serve_probe(2, "2.0.0", newer);
    ASSERT_TRUE(app.refresh_extensions());
    auto offered = app.fetch_extension("probe");
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->revision, 1u);
    EXPECT_TRUE(offered->has_update);

    service().reset();
    ASSERT_TRUE(app.download_extension("probe"));
    ASSERT_EQ(service().requests().size(), 1u);
    EXPECT_EQ(service().requests()[0].query, "extension_id=probe&version=2.0.0");
    EXPECT_TRUE(fs::exists(data("download/probe-2.0.0.zip")));
    ASSERT_TRUE(app.install_extension("probe"));

    EXPECT_EQ(testing::read_file(data("sqlite/probe.dylib")), newer);
    expect_library_answers();
    EXPECT_EQ(rows("select revision, is_installed from extension order by revision"),
              (Rows{{"1", "1"}, {"2", "1"}}));
    auto now = app.fetch_extension("probe");
    ASSERT_TRUE(now);
    EXPECT_EQ(now->revision, 2u);
    EXPECT_TRUE(now->is_installed);
    EXPECT_FALSE(now->has_update);
    EXPECT_EQ(journal(),
              (Rows{{"extensions_refresh", "{}"},
                    {"extension_install", R"({"extension_id":"probe","version":"1.0.0"})"},
                    {"extensions_refresh", "{}"},
                    {"extension_update", R"({"extension_id":"probe","version":"2.0.0"})"}}));
}

// An answer that is not a success, or that announces no length, is no
// archive, and no answer is none either: each is reported, naming the
// extension by its title and quoting the service's own message when its
// error answer carries one, and the archive of that version stays as it was.
TEST_F(Download, AnswersThatAreNoArchiveAreRefused) {
    const std::string archive = serve_probe(1, "1.0.0", testing::probe_library());
    ASSERT_TRUE(app.refresh_extensions());
    ASSERT_TRUE(app.download_extension("probe"));
    ASSERT_TRUE(app.install_extension("probe"));
    const std::size_t events_before = shell->events().size();

    struct Case {
        const char* prefix;
        int canned_status;  // 0: the stand-in's own answer
        const char* canned_body;
        const char* text;
    };
    const std::string unreadable_message = "{\"message\":\"" + std::string(100 << 10, 'x') + "\"}";
    const Case cases[] = {
        // The archive itself under an error status: no message to quote.
        {"_fault/status:503/", 0, "",
         "Download of extension Probe failed: the service answered status 503"},
        {"", 503, R"({"message":"Service temporarily unavailable"})",
         "Download of extension Probe failed: the service answered status 503: Service "
         "temporarily unavailable"},
        {"", 404, R"({"message":"gone"})",
         "Download of extension Probe failed: the service answered status 404: gone"},
        {"", 502, "<html><body>Bad gateway</body></html>",
         "Download of extension Probe failed: the service answered status 502"},
        {"", 500, R"({"error":"no message key"})",
         "Download of extension Probe failed: the service answered status 500"},
        {"", 503, R"({"message":""})",
         "Download of extension Probe failed: the service answered status 503"},
        // An error answer past the bound is not read to its end.
        {"", 503, unreadable_message.c_str(),
         "Download of extension Probe failed: the service answered status 503"},
        {"_fault/no-length/", 0, "",
         "Download of extension Probe failed: the answer announced no length"},
        {"_fault/chunked/", 0, "",
         "Download of extension Probe failed: the answer announced no length"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        service().reset();
        if (c.canned_status) service().answer("desktop/download", c.canned_status, c.canned_body);
        use_service(c.prefix);
        auto r = app.download_extension("probe");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(), c.text);
        EXPECT_EQ(testing::read_file(data("download/probe-1.0.0.zip")), archive);
        EXPECT_EQ(names_in("download"), (std::vector<std::string>{"probe-1.0.0.zip"}));
        EXPECT_EQ(shell->events().size(), events_before);
    }
    // No answer at all is a failed download too, not the archive on disk.
    testing::ScopedEnv unreachable(
        "QUORVEL_SERVICE_URL",
        "http://127.0.0.1:" + std::to_string(testing::unused_loopback_port()) + "/");
    auto r = app.download_extension("probe");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Download of extension Probe failed: Failed to send request");
    EXPECT_EQ(testing::read_file(data("download/probe-1.0.0.zip")), archive);
}

// A transfer that is cut short is reported by the download itself, and the
// archive of that version downloaded before stays whole: the new one is
// written beside it and renamed over it only once complete. The installed
// library and its mark stay, and no temporary file is left.
TEST_F(Download, ATransferCutShortKeepsTheEarlierArchive) {
    const std::string archive = installed_probe(1 << 20);
    const Rows journal_before = journal();

    service().reset();
    use_service("_fault/close-mid-body/");
    const std::size_t events_before = shell->events().size();
    auto r = app.download_extension("probe");
    ASSERT_FALSE(r);
    const std::string size = std::to_string(archive.size());
    EXPECT_EQ(r.error().display(),
              "Download of extension Probe failed: the transfer broke off after " +
                  std::to_string(archive.size() / 2) + " of " + size + " bytes");
    EXPECT_GT(shell->events().size(), events_before);  // the chunks that came
    EXPECT_EQ(testing::read_file(data("download/probe-1.0.0.zip")), archive);
    EXPECT_EQ(testing::read_file(data("sqlite/probe.dylib")), testing::probe_library());
    EXPECT_EQ(journal(), journal_before);
    EXPECT_EQ(names_in("download"), (std::vector<std::string>{"probe-1.0.0.zip"}));
}

// An answer that announces more than an archive may hold (a library of the
// bound and the archive's records) is refused at its head: no file is made
// for it (a made one would fail here as the folder refusing it), the
// earlier archive and the installed library stay.
TEST_F(Download, AnArchiveAnnouncedPastItsBoundIsRefusedBeforeAnythingIsWritten) {
    const std::string archive = installed_probe();
    const Rows journal_before = journal();
    app.max_library_bytes = std::uint64_t{1} << 20;
    const std::uint64_t bound = max_archive_bytes(app.max_library_bytes);
    ASSERT_EQ(bound, std::uint64_t{2} << 20);
    auto env = std::make_shared<testing::FaultEnv>();
    env->fail(testing::FaultEnv::Op::create, data("download").string(), EACCES);
    app.env = env;
    const std::size_t events_before = shell->events().size();

    const std::pair<std::uint64_t, std::string> cases[] = {
        {bound + 1, "the answer announced 2097153 bytes, more than the 2 MiB an archive may hold"},
        {std::uint64_t{8} << 30,
         "the answer announced 8589934592 bytes, more than the 2 MiB an archive may hold"},
        // The bound itself is allowed: the file is made (and refused here).
        {bound, "the archive file could not be created: Permission denied"},
    };
    for (const auto& [announced, why] : cases) {
        SCOPED_TRACE(announced);
        use_service("_fault/length:" + std::to_string(announced) + "/");
        auto r = app.download_and_install("probe");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(), "Download of extension Probe failed: " + why);
        EXPECT_EQ(shell->events().size(), events_before);
        EXPECT_EQ(names_in("download"), (std::vector<std::string>{"probe-1.0.0.zip"}));
        EXPECT_EQ(testing::read_file(data("download/probe-1.0.0.zip")), archive);
        EXPECT_EQ(names_in("sqlite"), (std::vector<std::string>{"probe.dylib"}));
        EXPECT_EQ(testing::read_file(data("sqlite/probe.dylib")), testing::probe_library());
        EXPECT_EQ(journal(), journal_before);
    }
}

// A declared length of 0 is a whole, empty answer: it replaces the archive,
// emits no event, and the installation refuses it; the installed library and
// its mark stay.
TEST_F(Download, AnEmptyArchiveDoesNotInstall) {
    installed_probe();
    const Rows journal_before = journal();

    service().reset();
    service().answer("desktop/download", 200, "");
    const std::size_t events_before = shell->events().size();
    EXPECT_TRUE(app.download_extension("probe"));
    EXPECT_EQ(fs::file_size(data("download/probe-1.0.0.zip")), 0u);
    EXPECT_EQ(shell->events().size(), events_before);
    auto installed = app.install_extension("probe");
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().display().rfind("invalid Zip archive: ", 0), 0u)
        << installed.error().display();
    EXPECT_EQ(testing::read_file(data("sqlite/probe.dylib")), testing::probe_library());
    EXPECT_EQ(journal(), journal_before);
}

TEST_F(Download, NamesThatAreNoPlainNamesAreRefusedBeforeAnythingIsWritten) {
    // The data folder two levels down, so that a climb out of it would
    // still land inside the test's folder, where it can be seen.
    const fs::path folder = home.path() / "a" / "b";
    fs::create_directories(folder / "download");
    fs::create_directories(folder / "sqlite");
    CorvaneApp deep(testing::fake_shell(folder));
    ASSERT_TRUE(deep.system_db_conn());
    auto files = [&] {
        std::set<std::string> out;
        for (const auto& item : fs::recursive_directory_iterator(home.path())) {
            const auto name = item.path().filename().string();
            if (name.rfind("system.sqlite", 0) != 0) out.insert(item.path().string());
        }
        return out;
    };
    const auto before = files();

    const std::pair<const char*, const char*> names[] = {
        {"../evil", "1.0.0"}, {"..", "1.0.0"},    {".", "1.0.0"},   {"a/b", "1.0.0"},
        {"a\\b", "1.0.0"},    {"probe", "../.."}, {"probe", "1/2"}, {"probe", ".."},
    };
    for (const auto& [file_name, version] : names) {
        SCOPED_TRACE(std::string(file_name) + " " + version);
        auto s = deep.system_db_conn();
        ASSERT_TRUE(s);
        ASSERT_TRUE(s->truncate_tables({"extension"}));
        ASSERT_TRUE(s->insert_record(
            "extension", testing::extension_row("evil", 1, version, "Evil", false, file_name)));
        for (auto r : {deep.download_extension("evil"), deep.install_extension("evil")}) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().display(),
                      "Extension evil has a file name or version that is not a plain name");
        }
    }
    EXPECT_TRUE(service().requests().empty());
    EXPECT_EQ(files(), before);
    auto s = deep.system_db_conn();
    EXPECT_TRUE(testing::query_rows(s->raw(), "select * from event").empty());
}

TEST_F(Download, AnUnknownExtensionSendsNothing) {
    for (auto r : {app.download_extension("nope"), app.install_extension("nope")}) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(), "Extension nope not found");
    }
    EXPECT_TRUE(service().requests().empty());
    EXPECT_TRUE(fs::is_empty(data("download")));
    EXPECT_TRUE(shell->events().empty());
}

// Whatever the answer announced, no byte past the bound reaches the disk:
// the chunk that would pass it stops the transfer and the file goes. (The
// HTTP client reads no further than the announced length; this holds should
// a body ever come longer than announced.)
TEST(ArchiveDownload, StopsAtItsBoundWhateverWasAnnounced) {
    testing::TempDir folder;
    const fs::path destination = folder.path() / "probe-1.0.0.zip";
    testing::write_file(destination, "the earlier archive");
    ArchiveDownload download(*Env::default_env(), destination.string(), 10);
    ASSERT_TRUE(download.take_head({200, 4}));
    ASSERT_TRUE(download.take_chunk("123456"));
    ASSERT_TRUE(download.take_chunk("7890"));
    EXPECT_FALSE(download.take_chunk("1"));
    ASSERT_TRUE(download.refused());
    EXPECT_EQ(*download.refused(),
              "the archive passed the 10 bytes an archive may hold and was cut off");
    EXPECT_EQ(download.written(), 10u);
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder.path())) {
        names.push_back(item.path().filename().string());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"probe-1.0.0.zip"}));
    EXPECT_EQ(testing::read_file(destination), "the earlier archive");
}

TEST(DownloadProgress, PayloadAndSpeed) {
    EXPECT_EQ(mib_per_second(1048576, 2.0), 0.5);
    EXPECT_EQ(mib_per_second(1048576, 0.0), 0.0);
    auto text = to_json_text(AppDownloadProgress{1048576, 2097152, 0.5});
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, R"({"downloaded":1048576,"total_size":2097152,"speed":0.5})");
}

}  // namespace
}  // namespace quorvel

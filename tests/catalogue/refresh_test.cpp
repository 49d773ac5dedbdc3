// The catalogue refresh against the stand-in of the service: what it writes
// into the three catalogue tables, what it keeps, and that a failing service
// changes nothing.
#include <gtest/gtest.h>

#include "catalogue/catalogue_fixture.h"

namespace quorvel {
namespace {

using testing::Rows;
namespace fs = std::filesystem;

class Refresh : public testing::CatalogueTest {
  protected:
    Json param(const std::string& label, std::optional<std::string> def = std::nullopt) {
        Json p = {{"label", label}, {"type", "string"}, {"is_required", true}};
        if (def) p["default"] = *def;
        return p;
    }
    // Everything the refresh may touch, for before/after comparisons.
    Rows tables() const {
        Rows all;
        for (const char* sql :
             {"select extension_id, revision, name, version, title, file_name, is_installed "
              "from extension order by extension_id, revision",
              "select * from extension_param order by extension_id, name",
              "select * from extension_function order by extension_id, name"}) {
            for (auto& row : rows(sql)) all.push_back(std::move(row));
            all.push_back({"--"});
        }
        return all;
    }
    std::size_t refresh_events() const {
        return rows("select 1 from event where event_type='extensions_refresh'").size();
    }
};

TEST_F(Refresh, WritesEveryRevisionKeepsTheInstalledMarkAndNumbersParameters) {
    // An earlier refresh stored revision 1 and the user installed it.
    auto old = testing::extension_row("alpha", 1, "1.0.0", "Old title", true);
    insert(old);

    catalogue_entry("a1", {{"extension_id", "alpha"},
                           {"revision", 1},
                           {"version", "1.0.0"},
                           {"title", "Alpha"},
                           {"features", {"auth_vault"}},
                           {"functions",
                            {{"zeta_rows", {{"complete", "zeta_rows()"}}},
                             {"alpha_rows", {{"complete", "alpha_rows(n)"}}}}},
                           {"setup_config",
                            {{"zone", param("Zone", "eu")},
                             {"token", param("Token")},
                             {"account", param("Account", "main")}}}});
    catalogue_entry("a2", {{"extension_id", "alpha"},
                           {"revision", 2},
                           {"version", "2.0.0"},
                           {"title", "Alpha"},
                           {"setup_config", {{"token", param("Token, again")}}}});
    catalogue_entry("b", {{"extension_id", "beta"},
                          {"title", "Beta"},
                          {"setup_config", {{"key", param("Key")}, {"host", param("Host")}}}});

    ASSERT_TRUE(app.refresh_extensions());

    EXPECT_EQ(rows("select extension_id, revision, version, title, features, is_installed "
                   "from extension order by extension_id, revision"),
              (Rows{{"alpha", "1", "1.0.0", "Alpha", R"(["auth_vault"])", "1"},
                    {"alpha", "2", "2.0.0", "Alpha", "[]", "0"},
                    {"beta", "1", "1.0.0", "Beta", "[]", "0"}}));
    // Declaration order, counted afresh for every entry; a name that two
    // revisions declare keeps the later entry's row; no default is NULL.
    EXPECT_EQ(rows("select extension_id, name, label, default_value, order_index "
                   "from extension_param order by extension_id, order_index, name"),
              (Rows{{"alpha", "token", "Token, again", "NULL", "0"},
                    {"alpha", "zone", "Zone", "eu", "0"},
                    {"alpha", "account", "Account", "main", "2"},
                    {"beta", "key", "Key", "NULL", "0"},
                    {"beta", "host", "Host", "NULL", "1"}}));
    EXPECT_EQ(
        rows("select extension_id, name, complete from extension_function order by name"),
        (Rows{{"alpha", "alpha_rows", "alpha_rows(n)"}, {"alpha", "zeta_rows", "zeta_rows()"}}));
    EXPECT_EQ(journal(), (Rows{{"extensions_refresh", "{}"}}));

    auto requests = service().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "desktop/extensions");

    // The same catalogue again changes nothing but the journal.
    const Rows before = tables();
    ASSERT_TRUE(app.refresh_extensions());
    EXPECT_EQ(tables(), before);
    EXPECT_EQ(refresh_events(), 2u);
}

TEST_F(Refresh, AnEmptyCatalogueChangesNothingButIsJournalled) {
    insert(testing::extension_row("alpha", 1, "1.0.0", "Alpha", true));
    ASSERT_TRUE(storage().insert_record(
        "extension_param", ExtensionParamRecord{"alpha", "token", "Token", "string", {}, true, 0}));
    ASSERT_TRUE(storage().insert_record("extension_function",
                                        ExtensionFunctionRecord{"alpha", "alpha_rows", "x()"}));
    const Rows before = tables();

    ASSERT_TRUE(app.refresh_extensions());
    EXPECT_EQ(tables(), before);
    EXPECT_EQ(refresh_events(), 1u);

    auto list = app.read_extensions();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_TRUE(list->front().is_installed);
}

// Parameter and function rows are replaced only for the extensions that the
// new catalogue lists: an extension the service stopped listing keeps its
// rows, so a workspace can still set it up.
TEST_F(Refresh, ReplacesParameterAndFunctionRowsOnlyOfListedExtensions) {
    for (const char* id : {"alpha", "beta", "gone"}) {
        insert(testing::extension_row(id, 1, "1.0.0", id, true));
        ASSERT_TRUE(storage().insert_record(
            "extension_param",
            ExtensionParamRecord{id, "old_param", "Old", "string", {}, true, 0}));
        ASSERT_TRUE(storage().insert_record("extension_function",
                                            ExtensionFunctionRecord{id, "old_fn", "old_fn()"}));
    }
    catalogue_entry("alpha", {{"extension_id", "alpha"},
                              {"setup_config", {{"token", param("Token")}}},
                              {"functions", {{"alpha_rows", {{"complete", "alpha_rows()"}}}}}});
    // beta is listed but declares nothing: its old rows go.
    catalogue_entry("beta", {{"extension_id", "beta"}});

    ASSERT_TRUE(app.refresh_extensions());
    EXPECT_EQ(rows("select extension_id, name from extension_param order by extension_id"),
              (Rows{{"alpha", "token"}, {"gone", "old_param"}}));
    EXPECT_EQ(rows("select extension_id, name from extension_function order by extension_id"),
              (Rows{{"alpha", "alpha_rows"}, {"gone", "old_fn"}}));
    // The rows of an extension are never deleted by a refresh.
    EXPECT_EQ(rows("select extension_id, is_installed from extension order by extension_id"),
              (Rows{{"alpha", "1"}, {"beta", "1"}, {"gone", "1"}}));

    // A catalogue without any parameter or function leaves both tables alone.
    catalogue_entry("beta", {{"extension_id", "beta"}});
    fs::remove(catalogue_dir() / "alpha.json");
    ASSERT_TRUE(app.refresh_extensions());
    EXPECT_EQ(rows("select extension_id, name from extension_param order by extension_id"),
              (Rows{{"alpha", "token"}, {"gone", "old_param"}}));
    EXPECT_EQ(rows("select extension_id, name from extension_function order by extension_id"),
              (Rows{{"alpha", "alpha_rows"}, {"gone", "old_fn"}}));
}

TEST_F(Refresh, AFailingServiceChangesNothing) {
    insert(testing::extension_row("alpha", 1, "1.0.0", "Alpha", true));
    ASSERT_TRUE(storage().insert_record(
        "extension_param", ExtensionParamRecord{"alpha", "token", "Token", "string", {}, true, 0}));
    catalogue_entry("beta", {{"extension_id", "beta"}, {"setup_config", {{"k", param("K")}}}});
    const Rows before = tables();

    struct Case {
        const char* what;
        int status;
        const char* body;
        const char* text;  // the whole failure text, or "" for any non-empty one
    };
    const Case cases[] = {
        {"service error with a message", 500, R"({"message":"Catalogue offline"})",
         "Catalogue offline"},
        {"an object in place of the list", 200, R"({"extension_id":"beta"})", ""},
        {"an entry without its keys", 200, R"([{"extension_id":"beta"}])", ""},
        {"no JSON at all", 200, "<html>maintenance</html>", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service().reset();
        service().answer("desktop/extensions", c.status, c.body);
        auto r = app.refresh_extensions();
        ASSERT_FALSE(r);
        if (*c.text) {
            EXPECT_EQ(r.error().display(), c.text);
        } else {
            EXPECT_FALSE(r.error().display().empty());
        }
        EXPECT_EQ(tables(), before);
    }
    service().reset();

    // The catalogue followed by 100 MiB of spaces, gzip-compressed to about
    // 100 kB: cut off at 64 MiB, not read as the catalogue it starts with.
    use_service("_fault/inflate:100/");
    auto inflated = app.refresh_extensions();
    ASSERT_FALSE(inflated);
    EXPECT_EQ(inflated.error().display(),
              "The service's answer is larger than 64 MiB and was cut off");
    EXPECT_EQ(tables(), before);
    use_service("");

    testing::ScopedEnv nowhere(
        "QUORVEL_SERVICE_URL",
        "http://127.0.0.1:" + std::to_string(testing::unused_loopback_port()) + "/");
    auto unreachable = app.refresh_extensions();
    ASSERT_FALSE(unreachable);
    EXPECT_EQ(unreachable.error().display(), "Failed to send request");
    EXPECT_EQ(tables(), before);
    EXPECT_EQ(refresh_events(), 0u);
}

// The three tables are written in one transaction: a write that fails after
// the extensions (here the function rows, refused by a trigger as a full
// disk would refuse them), or a process killed there, leaves the catalogue
// before the refresh in all three, never new revisions with old parameters.
TEST_F(Refresh, AWriteThatFailsHalfWayChangesNoTable) {
    insert(testing::extension_row("alpha", 1, "1.0.0", "Alpha", true));
    ASSERT_TRUE(storage().insert_record(
        "extension_param", ExtensionParamRecord{"alpha", "token", "Token", "string", {}, true, 0}));
    catalogue_entry("alpha", {{"extension_id", "alpha"},
                              {"title", "Alpha, newer"},
                              {"functions", {{"rows", {{"complete", "rows()"}}}}},
                              {"setup_config", {{"key", param("Key")}}}});
    {
        auto s = storage();
        ASSERT_EQ(sqlite3_exec(s.raw(),
                               "create trigger refuse before insert on extension_function "
                               "begin select raise(abort, 'database or disk is full'); end",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    const Rows before = tables();
    auto r = app.refresh_extensions();
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().display().find("database or disk is full"), std::string::npos)
        << r.error().display();
    EXPECT_EQ(tables(), before);
    EXPECT_EQ(refresh_events(), 0u);
}

TEST_F(Refresh, NoDataFolderSendsNoRequest) {
    CorvaneApp lost(testing::fake_shell(std::nullopt));
    EXPECT_FALSE(lost.refresh_extensions());
    EXPECT_TRUE(service().requests().empty());
}

}  // namespace
}  // namespace quorvel

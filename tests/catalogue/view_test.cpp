// The page's view of the stored catalogue and the lookup of one extension,
// over rows written straight into the system database.
#include <gtest/gtest.h>

#include "catalogue/catalogue_fixture.h"
#include "fields/json_write.h"

namespace quorvel {
namespace {

// Each test inserts rows, calls read_extensions or fetch_extension on the fixture's app, and
// compares the entries that come back. The list folds the revisions of one id into a single entry,
// orders entries by title, and attaches the functions and parameters stored for that id. The
// lookup returns one entry and also fills in where the library file lies, which the list leaves
// empty. The expected positions in the list depend on the titles of the rows, so changing a title
// can move an entry.
class View : public testing::CatalogueTest {};

// The newest installed revision is shown, or the newest of all when none is installed. An update
// is reported only if the shown revision is installed and a newer one is stored. With 3 not
// installed and 2 installed, the entry shows 2 with an update; with neither installed it shows 3
// without one.
TEST_F(View, OneEntryPerIdChosenByTheInstalledAndNewestRevisions) {
    struct Revision {
        std::uint64_t number;
        bool installed;
    };
    struct Case {
        const char* what;
        std::vector<Revision> revisions;
        std::uint64_t shown;
        bool is_installed;
        bool has_update;
    };
    const Case cases[] = {
        {"newest not installed, older installed", {{3, false}, {2, true}}, 2, true, true},
        {"both installed", {{3, true}, {2, true}}, 3, true, false},
        {"neither installed", {{3, false}, {2, false}}, 3, false, false},
        {"only the oldest of three installed", {{3, false}, {2, false}, {1, true}}, 1, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases reuse the id demo and the same revision numbers, so rows left by the case
        // before would clash with or alter the next one.
        ASSERT_TRUE(storage().truncate_tables({"extension"}));
        for (const auto& r : c.revisions) {
            insert(testing::extension_row("demo", r.number, std::to_string(r.number) + ".0.0",
                                          "Demo", r.installed));
        }
        auto list = app.read_extensions();
        ASSERT_TRUE(list);
        ASSERT_EQ(list->size(), 1u);
        const auto& e = list->front();
        EXPECT_EQ(e.revision, c.shown);
        EXPECT_EQ(e.version, std::to_string(c.shown) + ".0.0");
        EXPECT_EQ(e.is_installed, c.is_installed);
        EXPECT_EQ(e.has_update, c.has_update);
        // The id is demo but the archive is called probe, so its name does not come from the id.
        // The version is that of the shown revision, not of the newest: the first case expects
        // 2.0.0 although 3.0.0 is stored.
        EXPECT_EQ(e.download_path,
                  data("download/probe-" + std::to_string(c.shown) + ".0.0.zip").string());
    }
}

// Case is not folded: "B" is 0x42 and comes before "a", 0x61. The expected order differs from both
// the insertion order and the id order, so neither could pass by chance.
TEST_F(View, SortedByTitleByteByByte) {
    // "é" is 0xC3 0xA9 in UTF-8, after every ASCII letter; a prefix comes
    // before the titles it begins.
    const std::pair<const char*, const char*> rows[] = {{"e1", "b"},  {"e2", "B"},
                                                        {"e3", "a"},  {"e4", "\xC3\xA9t\xC3\xA9"},
                                                        {"e5", "ab"}, {"e6", "z"}};
    for (const auto& [id, title] : rows) insert(testing::extension_row(id, 1, "1.0", title, false));
    auto list = app.read_extensions();
    ASSERT_TRUE(list);
    std::vector<std::string> titles;
    for (const auto& e : *list) titles.push_back(e.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"B", "a", "ab", "b", "z", "\xC3\xA9t\xC3\xA9"}));
}

TEST_F(View, FunctionsByNameAndParametersByOrderForEveryRevision) {
    insert(testing::extension_row("demo", 2, "2.0.0", "Demo", false));
    insert(testing::extension_row("demo", 1, "1.0.0", "Demo", true));
    insert(testing::extension_row("bare", 1, "1.0.0", "Bare", false));
    auto s = storage();
    for (const char* name : {"beta", "alpha", "gamma"}) {
        ASSERT_TRUE(s.insert_record(
            "extension_function", ExtensionFunctionRecord{"demo", name, std::string(name) + "()"}));
    }
    // The names sort alphabetically as a_last, m, z_first, the exact reverse of their order
    // numbers 0, 1, 2, so sorting by name would fail the check below.
    const std::pair<const char*, std::uint64_t> params[] = {
        {"a_last", 2}, {"z_first", 0}, {"m", 1}};
    for (const auto& [name, order] : params) {
        ASSERT_TRUE(
            s.insert_record("extension_param",
                            ExtensionParamRecord{"demo", name, name, "string", {}, true, order}));
    }

    auto list = app.read_extensions();
    ASSERT_TRUE(list);
    // Three rows give two entries because demo has two revisions. Bare precedes Demo by title,
    // which the fixed indexes 0 and 1 rely on.
    ASSERT_EQ(list->size(), 2u);
    const auto& bare = (*list)[0];
    const auto& demo = (*list)[1];
    EXPECT_TRUE(bare.functions.empty());
    EXPECT_TRUE(bare.params.empty());

    // The installed revision 1 is shown, with the id's maps all the same.
    EXPECT_EQ(demo.revision, 1u);
    std::vector<std::string> fn, pn;
    for (const auto& [name, f] : demo.functions) fn.push_back(name);
    for (const auto& [name, p] : demo.params) pn.push_back(name);
    EXPECT_EQ(fn, (std::vector<std::string>{"alpha", "beta", "gamma"}));
    EXPECT_EQ(pn, (std::vector<std::string>{"z_first", "m", "a_last"}));
    EXPECT_EQ(demo.functions.find("beta")->complete, "beta()");
}

TEST_F(View, PathsOfTheArchiveAndTheLibrary) {
    insert(testing::extension_row("demo", 1, "1.2.0", "Demo", false, "demo"));

    auto list = app.read_extensions();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front().download_path, data("download/demo-1.2.0.zip").string());
    // The list leaves both fields of the library unset; only the lookup below fills them.
    EXPECT_EQ(list->front().file_path, "");
    EXPECT_FALSE(list->front().file_buf.has_value());

    auto found = app.fetch_extension("demo");
    ASSERT_TRUE(found);
    // file_path is relative to the data folder, while file_buf is the same file with the data
    // folder in front.
    EXPECT_EQ(found->file_path, "sqlite/demo.dylib");
    EXPECT_EQ(found->file_buf, data("sqlite/demo.dylib"));
    EXPECT_EQ(found->download_path, data("download/demo-1.2.0.zip").string());

    // The page receives the entry with its keys in this order.
    auto json = to_json(*found);
    ASSERT_TRUE(json);
    std::vector<std::string> keys;
    // The expected keys are not in alphabetical order, so this holds only while the JSON object
    // keeps its keys in insertion order.
    for (const auto& item : json->items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "extension_id", "revision",   "name",          "version",      "title",
                        "short",        "long",       "about_url",     "file_name",    "features",
                        "functions",    "icon_color", "icon_base64",   "is_installed", "setup_func",
                        "file_buf",     "file_path",  "download_path", "has_update",   "params"}));
    EXPECT_EQ((*json)["file_buf"], data("sqlite/demo.dylib").string());
}

TEST_F(View, TheLookupComparesIdsExactly) {
    auto none = app.fetch_extension("demo");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().display(), "Extension demo not found");

    // The stored id differs from the three tried ones by case, by one character more, and by a
    // missing trailing space. A match that ignores case, accepts a prefix or trims its input would
    // find the row.
    insert(testing::extension_row("DEMO", 1, "1.0.0", "Demo", false));
    for (const char* id : {"demo", "DEM", "DEMO "}) {
        auto r = app.fetch_extension(id);
        ASSERT_FALSE(r) << id;
        EXPECT_EQ(r.error().display(), "Extension " + std::string(id) + " not found");
    }
    EXPECT_TRUE(app.fetch_extension("DEMO"));
}

}  // namespace
}  // namespace quorvel

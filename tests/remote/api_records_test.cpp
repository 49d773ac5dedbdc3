// Reading the service's records: both wire forms, and the exact texts of
// every way an answer can fail to read (the page shows them unchanged).
#include "remote/api_records.h"

#include <gtest/gtest.h>

#include "fields/json_read.h"
#include "fields/json_write.h"
#include "remote/api_convert.h"

namespace quorvel {
namespace {

// As the service's answers are read: every member kept, repeats included.
template <class T>
TextResult<T> read(const std::string& text) {
    // Repeated keys must survive parsing, or the reader could not report duplicate fields.
    // Unparsable text marks the test as failed but reading goes on with a null value, because a
    // helper that returns a result cannot use the `ASSERT` macros.
    auto j = util::parse_json_all_members(text);
    if (!j) ADD_FAILURE() << "test JSON does not parse: " << text;
    return read_json<T>(j.value_or(Json()));
}

// A catalogue entry with every key, with `patch` merged over it.
std::string entry(const std::string& patch = "{}", const std::string& drop = "") {
    // clang-format off
    Json e = Json::parse(R"json({
        "extension_id": "ext1", "revision": 3, "name": "demo", "version": "1.2.0",
        "title": "Demo", "short": "s", "long": "l", "about_url": "https://a.example/",
        "file_name": "libdemo", "features": ["auth_vault"],
        "functions": {"zeta": {"complete": "zeta()"}, "alpha": {"complete": "alpha(x)"}},
        "icon_color": "ff0000", "icon_base64": "data:image/png;base64,AA==",
        "setup_func": "demo_setup",
        "setup_config": {
            "token": {"label": "Token", "data_type": "secret_string", "default": null,
                      "is_required": true},
            "account": {"label": "Account", "type": "string", "is_required": false},
            "base": {"label": "Base", "data_type": "string", "default": "x",
                     "is_required": false}}})json");
    // clang-format on
    const Json changes = Json::parse(patch);
    // The merge is one level deep: a patched key replaces its whole value. Patching `functions`
    // with `{"f": {}}` thus removes both `zeta` and `alpha`, and a key not yet present is added.
    for (auto& [k, v] : changes.items()) e[k] = v;
    // Dropping comes after the patch, so a key named in both ends up missing.
    if (!drop.empty()) e.erase(drop);
    return e.dump();
}

// An empty `error` stands for success, so a failure with an empty message cannot be written as a
// case.
struct Case {
    std::string what;
    std::string json;
    std::string error;  // empty: reads
};

template <class T>
void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        auto r = read<T>(c.json);
        if (c.error.empty()) {
            // The error is streamed just when the check fails, which is when there is an error to
            // ask for.
            EXPECT_TRUE(r.has_value()) << c.what << ": " << r.error();
        } else {
            // This returns from `check`, so the remaining cases of the table are skipped, while
            // the calling test goes on with its next statement.
            ASSERT_FALSE(r.has_value()) << c.what;
            EXPECT_EQ(r.error(), c.error) << c.what;
        }
    }
}

TEST(ApiRecords, ParamReadsTypeAliasDefaultsAndRefusesDuplicates) {
    // `type` is another name for `data_type`, and clashes are reported under `data_type` whichever
    // key came first. Unknown keys may repeat freely. In array form places are fixed:
    // `["L","s",true]` fails because `true` lands in the default's place, before the missing
    // fourth element is noticed. So an array must spell out a null default, while an object may
    // leave it out.
    check<ApiExtensionParam>({
        {"type alias, no default", R"({"label":"L","type":"string","is_required":true})", ""},
        {"both keys", R"({"label":"L","data_type":"a","type":"b","is_required":true})",
         "duplicate field `data_type`"},
        {"both keys, alias first", R"({"type":"b","data_type":"a","label":"L","is_required":true})",
         "duplicate field `data_type`"},
        {"number default", R"({"label":"L","data_type":"s","default":5,"is_required":true})",
         "invalid type: integer `5`, expected a string"},
        {"no label", R"({"data_type":"s","is_required":true})", "missing field `label`"},
        {"no data type", R"({"label":"L","is_required":true})", "missing field `data_type`"},
        {"flag as text", R"({"label":"L","data_type":"s","is_required":"yes"})",
         "invalid type: string \"yes\", expected a boolean"},
        {"array form", R"(["L","s",null,true])", ""},
        {"array without default", R"(["L","s",true])",
         "invalid type: boolean `true`, expected a string"},
        {"short array", R"(["L","s"])",
         "invalid length 2, expected struct ApiExtensionParam with 4 elements"},
        {"long array", R"(["L","s",null,true,1])",
         "invalid length 5, expected fewer elements in array"},
        {"not a record", R"("L")", "invalid type: string \"L\", expected struct ApiExtensionParam"},
        {"a key twice", R"({"label":"L","data_type":"s","label":"M","is_required":true})",
         "duplicate field `label`"},
        {"the alias twice", R"({"label":"L","type":"s","type":"t","is_required":true})",
         "duplicate field `data_type`"},
        {"an unknown key twice", R"({"label":"L","x":1,"data_type":"s","x":2,"is_required":true})",
         ""},
    });

    auto p = read<ApiExtensionParam>(R"({"label":"L","type":"string","is_required":true,"x":1})");
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(*p, (ApiExtensionParam{"L", "string", std::nullopt, true}));
    // A null default reads as absent, the same result as leaving the key out of an object.
    auto null_default = read<ApiExtensionParam>(R"(["L","s",null,false])");
    ASSERT_TRUE(null_default.has_value());
    EXPECT_FALSE(null_default->default_value.has_value());
}

TEST(ApiRecords, ExtensionNeedsEveryKeyWithItsType) {
    // Each patched case spoils one thing in a complete entry, so the expected text has one cause.
    // A number of the wrong kind, such as 3.5, is an invalid type, while -1 is an integer outside
    // the range and so an invalid value. Errors inside `functions` or `setup_config` come up
    // unchanged, without saying which function or parameter they belong to.
    check<ApiExtension>({
        {"complete", entry(), ""},
        {"extra key", entry(R"({"price": 12})"), ""},
        {"no icon", entry("{}", "icon_base64"), "missing field `icon_base64`"},
        {"no setup config", entry("{}", "setup_config"), "missing field `setup_config`"},
        {"fractional revision", entry(R"({"revision": 3.5})"),
         "invalid type: floating point `3.5`, expected u64"},
        {"negative revision", entry(R"({"revision": -1})"),
         "invalid value: integer `-1`, expected u64"},
        {"revision as text", entry(R"({"revision": "3"})"),
         "invalid type: string \"3\", expected u64"},
        {"features as text", entry(R"({"features": "auth_vault"})"),
         "invalid type: string \"auth_vault\", expected a sequence"},
        {"feature not text", entry(R"({"features": [1]})"),
         "invalid type: integer `1`, expected a string"},
        {"functions as list", entry(R"({"functions": []})"),
         "invalid type: sequence, expected a map"},
        {"function without completion", entry(R"({"functions": {"f": {}}})"),
         "missing field `complete`"},
        {"bad parameter", entry(R"({"setup_config": {"p": {"label": "L", "is_required": true}}})"),
         "missing field `data_type`"},
        {"null title", entry(R"({"title": null})"), "invalid type: null, expected a string"},
        {"null", "null", "invalid type: null, expected struct ApiExtension"},
    });
}

TEST(ApiRecords, ExtensionKeepsTheDocumentOrderOfFunctionsAndParameters) {
    auto e = read<ApiExtension>(entry());
    ASSERT_TRUE(e.has_value());
    std::vector<std::string> functions, params;
    // Neither list of names is in alphabetical order in the entry, so a sorting map would show up
    // here.
    for (const auto& [name, f] : e->functions) functions.push_back(name);
    for (const auto& [name, p] : e->setup_config) params.push_back(name);
    EXPECT_EQ(functions, (std::vector<std::string>{"zeta", "alpha"}));
    EXPECT_EQ(params, (std::vector<std::string>{"token", "account", "base"}));
    // This parameter uses the key `type` in the entry, so the alias is shown to work for nested
    // records as well.
    EXPECT_EQ(e->setup_config.find("account")->data_type, "string");
    EXPECT_EQ(e->setup_config.find("base")->default_value, "x");
    EXPECT_EQ(e->revision, 3u);
    // The members end in an underscore because `short` and `long` are C++ keywords; the JSON keys
    // have none.
    EXPECT_EQ(e->short_, "s");
    EXPECT_EQ(e->long_, "l");
}

// A map given a name twice keeps the first position and the last value.
TEST(ApiRecords, ARepeatedFunctionNameKeepsItsPlaceAndTakesTheLastValue) {
    // The entry starts with each name once, and the repeats are put in as text afterwards, since
    // building it through a JSON object with `e[k] = v` leaves a single value for a name.
    std::string text =
        entry(R"({"functions":{"zeta":{"complete":"z1"},"alpha":{"complete":"a"}}})");
    const std::string first = R"("zeta":{"complete":"z1"})";
    // The search needs the compact form that `entry` produces; with other spacing it would find
    // nothing and `replace` would throw. The text then holds zeta=z1, alpha=a0, zeta=z2, alpha=a.
    // The first two fix the places and the last two supply the values, giving zeta=z2, alpha=a.
    text.replace(text.find(first), first.size(),
                 R"("zeta":{"complete":"z1"},"alpha":{"complete":"a0"},"zeta":{"complete":"z2"})");
    auto e = read<ApiExtension>(text);
    ASSERT_TRUE(e.has_value()) << e.error();
    std::vector<std::string> functions;
    for (const auto& [name, f] : e->functions) functions.push_back(name + "=" + f.complete);
    EXPECT_EQ(functions, (std::vector<std::string>{"zeta=z2", "alpha=a"}));
}

TEST(ApiRecords, CatalogueIsASequenceAndOneBadEntryFailsIt) {
    // A bad entry fails the whole list instead of being skipped, so the good one before it is lost
    // too. The message is that of the entry itself and does not give its position.
    check<std::vector<ApiExtension>>({
        {"empty", "[]", ""},
        {"two entries", "[" + entry() + "," + entry(R"({"revision": 4})") + "]", ""},
        {"one bad entry", "[" + entry() + "," + entry(R"({"revision": -1})") + "]",
         "invalid value: integer `-1`, expected u64"},
        {"object", "{\"a\": 1}", "invalid type: map, expected a sequence"},
        {"null", "null", "invalid type: null, expected a sequence"},
    });
}

TEST(ApiRecords, LatestMayHoldOnlyItsAction) {
    // Absent and null differ here: a missing version is accepted, a null one is a type error. An
    // array may stop after the action, unlike a parameter's array, which is refused when short. An
    // empty array still fails, since the action has no fallback.
    check<ApiLatest>({
        {"object", R"({"visit_url":"u","action":"update","version":"0.3.0"})", ""},
        {"only action", R"({"action":"latest"})", ""},
        {"no action", R"({"version":"0.3.0"})", "missing field `action`"},
        {"null version", R"({"action":"update","version":null})",
         "invalid type: null, expected a string"},
        {"array", R"(["update","0.3.0","u"])", ""},
        {"array of action", R"(["latest"])", ""},
        {"empty array", "[]", "invalid length 0, expected struct ApiLatest with 3 elements"},
        {"long array", R"(["update","0.3.0","u","x"])",
         "invalid length 4, expected fewer elements in array"},
        {"null", "null", "invalid type: null, expected struct ApiLatest"},
        {"number", "1.5", "invalid type: floating point `1.5`, expected struct ApiLatest"},
    });
    // Fields that were left out read as empty text, not as an optional without a value.
    EXPECT_EQ(read<ApiLatest>(R"({"action":"latest"})").value(), (ApiLatest{"latest", "", ""}));
    // In array form the order is action, version, address; objects may give their keys in any
    // order, as the first case above does.
    EXPECT_EQ(read<ApiLatest>(R"(["update","0.3.0","u"])").value(),
              (ApiLatest{"update", "0.3.0", "u"}));
    // The page's form: the three keys in their own order, whatever was read.
    auto out = to_json_text(read<ApiLatest>(R"({"visit_url":"u","action":"update"})").value());
    // The version that was absent on reading is written as an empty text, so the output has all
    // three keys.
    EXPECT_EQ(out.value(), R"({"action":"update","version":"","visit_url":"u"})");
}

TEST(ApiRecords, AuthorizeAndErrorHoldOneText) {
    // The message counts in words, so a record with one field says `1 element` where larger ones
    // say `elements`.
    check<ApiAuthorize>({
        {"object", R"({"authorize_url":"https://a.example/t"})", ""},
        {"array", R"(["https://a.example/t"])", ""},
        {"empty array", "[]", "invalid length 0, expected struct ApiAuthorize with 1 element"},
        {"missing", "{}", "missing field `authorize_url`"},
        {"null", "null", "invalid type: null, expected struct ApiAuthorize"},
    });
    // Unknown members such as `code` are ignored, but an answer without `message` is an error of
    // its own.
    check<ApiError>({
        {"object", R"({"message":"Not allowed","code":7})", ""},
        {"missing", R"({"error":"x"})", "missing field `message`"},
        {"html page read as null", "null", "invalid type: null, expected struct ApiError"},
        {"boolean", "true", "invalid type: boolean `true`, expected struct ApiError"},
    });
    EXPECT_EQ(to_json_text(ApiAuthorize{"https://a.example/t"}).value(),
              R"({"authorize_url":"https://a.example/t"})");
}

TEST(ApiConvert, EntriesBecomeStoredRows) {
    auto e = read<ApiExtension>(entry()).value();
    // The row takes the plain fields and leaves out the functions and parameters, which are
    // converted one at a time by the two calls further down, each given the extension's id and the
    // entry's name.
    const auto row = remote::extension_record_from_api(e);
    ExtensionRecord expected;
    expected.extension_id = "ext1";
    expected.revision = 3;
    expected.name = "demo";
    expected.version = "1.2.0";
    expected.title = "Demo";
    expected.short_ = "s";
    expected.long_ = "l";
    expected.about_url = "https://a.example/";
    expected.setup_func = "demo_setup";
    expected.file_name = "libdemo";
    expected.features = {"auth_vault"};
    expected.icon_color = "ff0000";
    expected.icon_base64 = "data:image/png;base64,AA==";
    // The service's entry has no such key, so the conversion supplies false.
    expected.is_installed = false;
    EXPECT_EQ(row, expected);

    // The name is a map key and not part of the function object, so it has to be passed beside it.
    EXPECT_EQ(remote::extension_function_record_from_api("ext1", "zeta", *e.functions.find("zeta")),
              (ExtensionFunctionRecord{"ext1", "zeta", "zeta()"}));

    const auto token =
        remote::extension_param_record_from_api("ext1", "token", *e.setup_config.find("token"));
    EXPECT_EQ(token, (ExtensionParamRecord{"ext1", "token", "Token", "secret_string", std::nullopt,
                                           true, 0}));
    const auto base =
        remote::extension_param_record_from_api("ext1", "base", *e.setup_config.find("base"));
    EXPECT_EQ(base.default_value, "x");
    // `base` is the third parameter of the entry, yet its index is 0, the same as for `token`. The
    // conversion sees one parameter at a time and does not carry its position, so the order cannot
    // be told from these rows.
    EXPECT_EQ(base.order_index, 0u);
}

}  // namespace
}  // namespace quorvel

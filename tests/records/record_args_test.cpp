// Decoding the record commands' argument in its object and array forms.
#include <gtest/gtest.h>

#include "record_args/record_args.h"

namespace quorvel {
namespace {

// The parse result is dereferenced unchecked, so each text given here must be valid JSON; the
// failing cases are wrong in shape, not in syntax.
Json j(const std::string& text) {
    return *util::parse_json(text);
}

template <class T>
std::string failure(const TextResult<T>& r) {
    // Success gives "decoded", so a case that wrongly decodes shows up as a plain mismatch and
    // error() is not read from a successful result.
    return r ? "decoded" : r.error();
}

TEST(RecordArgs, InsertForms) {
    // The record type may come last and the unknown key "x" is ignored, so neither the order of
    // the keys nor extra ones matter in the object form.
    auto conn = decode_record_insert(j(
        R"({"extension_id":"e","title":" T ","prefix":"p_","params":{},"record_type":"connection","x":1})"));
    ASSERT_TRUE(conn);
    // std::get throws when the variant holds another type, so this line also checks which record
    // was decoded.
    auto& c = std::get<InsertConnection>(*conn);
    EXPECT_EQ(c.title, " T ");
    EXPECT_TRUE(c.params.empty());

    auto cred = decode_record_insert(j(R"({"record_type":"credential","connection_id":"c",
        "params":{"z":"1","a":"2"}})"));
    ASSERT_TRUE(cred);
    auto& p = std::get<InsertCredential>(*cred).params;
    // The keys keep the order they were written in, z before a; a sorted map would give a first.
    EXPECT_EQ(std::vector<std::string>({p.begin()->first, std::next(p.begin())->first}),
              (std::vector<std::string>{"z", "a"}));

    // In the array form the record type is the first element and the fields follow by position. A
    // connection named twice stays twice.
    auto task = decode_record_insert(j(R"(["task","T","select 1",["c1","c1"],"tt"])"));
    ASSERT_TRUE(task);
    EXPECT_EQ(std::get<InsertTask>(*task).connections, (std::vector<std::string>{"c1", "c1"}));
    // Empty strings and an empty list decode as well: decoding checks the shape of the fields, not
    // whether their contents are usable.
    auto with_path = decode_record_insert(j(R"({"record_type":"task","title":"","sql_query":"",
        "connections":[],"target_table":"","target_path":"/x"})"));
    EXPECT_TRUE(with_path);
}

TEST(RecordArgs, UpdateForms) {
    auto conn = decode_record_update(j(
        R"({"record_type":"connection","connection_id":"c","extension_id":"e","title":"T","prefix":""})"));
    ASSERT_TRUE(conn);
    EXPECT_EQ(std::get<UpdateConnection>(*conn).connection_id, "c");

    // Four ways to leave the fields of a task update unset: an explicit null, a missing key, an
    // array that ends after the id, and an array with nulls that still ends early. The id itself
    // is required, as the ["task"] case among the failures shows.
    for (const char* text : {R"({"record_type":"task","task_id":"t","title":null})",
                             R"({"record_type":"task","task_id":"t"})", R"(["task","t"])",
                             R"(["task","t",null,null])"}) {
        auto r = decode_record_update(j(text));
        ASSERT_TRUE(r) << text << ": " << failure(r);
        auto& t = std::get<UpdateTask>(*r);
        EXPECT_EQ(t.task_id, "t");
        // The test is whether any of the four optionals is set, so a single field filled by
        // mistake fails it.
        EXPECT_FALSE(t.title || t.target_table || t.connections || t.sql_query) << text;
    }
    // The query is the last element of an update array, whereas an insert array has it right after
    // the title.
    auto full = decode_record_update(j(R"(["task","t","T","tt",["c"],"q"])"));
    ASSERT_TRUE(full);
    EXPECT_EQ(std::get<UpdateTask>(*full).sql_query, "q");
}

TEST(RecordArgs, FailureTexts) {
    struct Case {
        std::string which, text, failure;
    };
    // The messages are compared in full. Lengths in them leave out the record type:
    // ["credential","c"] counts as 1 and ["credential","c",{},5] as 3, and too few elements are
    // worded differently from too many. When several fields are missing, the first in field order
    // is named, so a task without title and query reports `title`. A list of two variants is
    // joined with "or", a list of three is introduced by "one of".
    const std::vector<Case> cases = {
        {"insert", R"("connection")",
         R"(invalid type: string "connection", expected internally tagged enum RecordInsert)"},
        {"update", "5", "invalid type: integer `5`, expected internally tagged enum RecordUpdate"},
        {"remove", "null", "invalid type: null, expected internally tagged enum RecordRemove"},
        {"insert", "[]", "missing field `record_type`"},
        {"insert", R"({"title":"x"})", "missing field `record_type`"},
        {"insert", R"({"record_type":"Task"})",
         "unknown variant `Task`, expected one of `connection`, `credential`, `task`"},
        {"update", R"({"record_type":"credential"})",
         "unknown variant `credential`, expected `connection` or `task`"},
        {"remove", R"({"record_type":"event","event_id":"e"})",
         "unknown variant `event`, expected one of `connection`, `credential`, `task`"},
        {"insert", R"({"record_type":1})",
         "invalid type: integer `1`, expected variant identifier"},
        {"insert", R"({"record_type":"task","title":"T","connections":[],"target_table":"t"})",
         "missing field `sql_query`"},
        {"insert", R"({"record_type":"task","connections":[],"target_table":"t"})",
         "missing field `title`"},
        {"insert", R"({"record_type":"credential","connection_id":"c","params":{"a":1}})",
         "invalid type: integer `1`, expected a string"},
        {"insert", R"({"record_type":"credential","connection_id":"c","params":["a"]})",
         "invalid type: sequence, expected a map"},
        {"insert",
         R"({"record_type":"task","title":"T","sql_query":"q","connections":"c1","target_table":"t"})",
         R"(invalid type: string "c1", expected a sequence)"},
        {"insert",
         R"({"record_type":"task","title":"T","sql_query":"q","connections":[1],"target_table":"t"})",
         "invalid type: integer `1`, expected a string"},
        {"update", R"({"record_type":"task","task_id":"t","title":2.5})",
         "invalid type: floating point `2.5`, expected a string"},
        {"insert", R"(["credential","c"])",
         "invalid length 1, expected struct InsertCredential with 2 elements"},
        {"insert", R"(["credential","c",{},5])",
         "invalid length 3, expected 2 elements in sequence"},
        {"update", R"(["task"])", "invalid length 0, expected struct UpdateTask with 5 elements"},
        {"remove", R"(["task"])", "invalid length 0, expected struct RemoveTask with 1 element"},
        {"remove", R"(["task","a","b"])", "invalid length 2, expected 1 element in sequence"},
        // Elements fail in order: a wrong element before the surplus one.
        {"insert", R"(["credential",7,{},5])", "invalid type: integer `7`, expected a string"},
        {"remove", R"(["task",null,"b"])", "invalid type: null, expected a string"},
        {"remove", R"({"record_type":"connection","connection_id":false})",
         "invalid type: boolean `false`, expected a string"},
    };
    for (const auto& c : cases) {
        const Json v = j(c.text);
        // Any name other than insert or update goes to the remove decoder, so a misspelled one in
        // the table would not be noticed as such.
        std::string got = c.which == "insert"   ? failure(decode_record_insert(v))
                          : c.which == "update" ? failure(decode_record_update(v))
                                                : failure(decode_record_remove(v));
        EXPECT_EQ(got, c.failure) << c.text;
    }
}

TEST(RecordArgs, ConnectionRowDropsTheParameters) {
    // The parameters start empty and get one entry below, so that there is something for the row
    // to drop.
    InsertConnection insert{"e", "T", "p", {}};
    insert.params.insert("token", "secret");
    // The insert is moved from here and must not be read afterwards.
    ConnectionRecord row = ConnectionRecord::from_insert(std::move(insert));
    // The insert carries no id, so this one is made during the conversion; only its length of 10
    // can be known beforehand.
    EXPECT_EQ(row.connection_id.size(), 10u);
    // The expected row borrows the generated id and spells out the other fields. Its extra
    // parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(row, (ConnectionRecord{row.connection_id, "e", "T", "p"}));
}

}  // namespace
}  // namespace quorvel

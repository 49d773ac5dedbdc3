// The command table against the page's description of it
// (ui/src/commands/commands.json), which the page's own tests hold every
// call to. A command, key, type, record field or lock use that changes on
// one side only fails here.
//
// Decoding is what `prepare` does on the dispatching thread before any body
// runs, so most checks call it directly: no worker pool, no database.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvane/app_event.h"
#include "dashboard/editor_records.h"
#include "extension/download_progress.h"
#include "fields/json_write.h"
#include "support/dispatch_fixture.h"

namespace quorvel {
namespace {

using testing::DispatchFixture;

// Parsed once, at first use. The helpers below hand out references into this static document,
// which stay valid across tests. If reading throws, the static stays unset and the next call tries
// again.
const Json& description() {
    static const Json doc = [] {
        std::ifstream in(std::string(QUORVEL_SOURCE_DIR) + "/ui/src/commands/commands.json");
        if (!in) throw std::runtime_error("ui/src/commands/commands.json cannot be read");
        return Json::parse(in);
    }();
    return doc;
}
const Json& described_commands() {
    return description().at("commands");
}
const Json& described_records() {
    return description().at("records");
}

const CommandTable& table() {
    static const CommandTable t = commands::make_command_table();
    return t;
}

// The decoder's rejection text, or nothing when the arguments decode.
std::optional<std::string> decode_error(const std::string& name, const Json& args) {
    // Only the decoding is done here: on success prepare yields a body, which is dropped without
    // being run.
    auto body = table().at(name).prepare(Args(name, args));
    if (body) return std::nullopt;
    return body.error();
}

// Text that the decoder puts before a complaint about one argument. Comparing it whole proves that
// the right key of the right command was blamed.
std::string rejection_prefix(const std::string& name, const std::string& key) {
    return "invalid args `" + key + "` for command `" + name + "`: ";
}

// False when there is no text at all, so arguments that decoded count as not rejected under the
// prefix.
bool starts_with(const std::optional<std::string>& text, const std::string& prefix) {
    return text && text->starts_with(prefix);
}

// The leading space is part of the suffix, so cutting it from "text or nothing" leaves exactly
// "text", which the comparisons below need.
constexpr std::string_view kOrNothing = " or nothing";

bool is_optional(const std::string& type) {
    return type.ends_with(kOrNothing);
}
std::string base_type(const std::string& type) {
    return is_optional(type) ? type.substr(0, type.size() - kOrNothing.size()) : type;
}
bool is_record(const std::string& type) {
    return described_records().contains(type);
}

// A value of the type; texts are not empty, since some commands answer the
// empty text without running (editor_query's SQL).
Json sample_of(const std::string& type) {
    // An optional type gets a value of its base type, not null, so a sample fills every key with
    // something to decode.
    const std::string base = base_type(type);
    if (base == "text") return "x";
    if (base == "unsigned integer") return 3;
    if (base == "boolean") return true;
    if (base == "list of texts") return Json::array({"a"});
    if (base == "map of texts") return Json{{"k", "v"}};
    throw std::runtime_error("no sample for type " + type);
}

// Builds a full set of arguments from a description of key to type. For a record it takes the
// first variant, calls itself on that variant's fields and then adds the tag, which is described
// apart from the fields.
Json sample_args(const Json& args) {
    Json out = Json::object();
    for (const auto& [key, type] : args.items()) {
        const std::string t = type.get<std::string>();
        if (is_record(t)) {
            const Json& variants = described_records().at(t).at("variants");
            Json record = sample_args(variants.begin().value());
            record[described_records().at(t).at("tag").get<std::string>()] = variants.begin().key();
            out[key] = record;
        } else {
            out[key] = sample_of(t);
        }
    }
    return out;
}

// Values of every JSON kind, and whether a type takes each.
const std::vector<Json>& probes() {
    // The values sit at the edges of the types: empty and filled containers, the same containers
    // with a number inside, zero and a negative, a fraction, and null, which only optional types
    // take.
    static const std::vector<Json> values = {
        "x",
        "",
        0,
        5,
        -1,
        2.5,
        true,
        false,
        nullptr,
        Json::array(),
        Json::array({"a"}),
        Json::array({1}),
        Json::object(),
        Json{{"a", "b"}},
        Json{{"a", 1}},
    };
    return values;
}

// Iterating a Json object visits its values, so this serves lists and maps alike. An empty one
// passes, as nothing in it is of the wrong kind.
bool all_texts(const Json& v) {
    for (const auto& item : v) {
        if (!item.is_string()) return false;
    }
    return true;
}

// The expected verdict, worked out from the description alone; the tests compare the real decoder
// with it. Null is settled before the suffix is dropped, since the base types refuse it.
bool takes(const std::string& type, const Json& v) {
    if (is_optional(type) && v.is_null()) return true;
    const std::string base = base_type(type);
    if (base == "text") return v.is_string();
    if (base == "unsigned integer") {
        // A Json made from an int literal is stored as signed, so the first test alone would turn
        // away the probes 0 and 5. -1 fails on its sign, and 2.5 is no integer in either form.
        return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
    }
    if (base == "boolean") return v.is_boolean();
    if (base == "list of texts") return v.is_array() && all_texts(v);
    if (base == "map of texts") return v.is_object() && all_texts(v);
    if (is_record(base)) return false;  // no probe is a whole record
    // A type name this helper does not know stops the test, so a new one in the description cannot
    // go unchecked.
    throw std::runtime_error("unknown type " + type);
}

TEST(CommandDescription, NamesAreTheCommandTable) {
    std::set<std::string> described;
    for (const auto& [name, _] : described_commands().items()) described.insert(name);
    std::set<std::string> served;
    for (const auto& [name, _] : table()) served.insert(name);
    // Comparing whole sets catches a command missing on either side. The count below also makes a
    // command added to both sides a deliberate change here.
    EXPECT_EQ(described, served);
    EXPECT_EQ(served.size(), 28u);
}

TEST(CommandDescription, LockUse) {
    for (const auto& [name, command] : described_commands().items()) {
        // Looking up with at throws for a described command that the table lacks, which fails the
        // test instead of skipping the name.
        EXPECT_EQ(table().at(name).takes_lock, command.at("lock").get<bool>()) << name;
    }
}

TEST(CommandDescription, TheDescribedArgumentsDecode) {
    for (const auto& [name, command] : described_commands().items()) {
        EXPECT_EQ(decode_error(name, sample_args(command.at("args"))), std::nullopt) << name;
    }
}

TEST(CommandDescription, EveryKeyIsRequiredUnlessDescribedOptional) {
    for (const auto& [name, command] : described_commands().items()) {
        const Json args = sample_args(command.at("args"));
        for (const auto& [key, type] : command.at("args").items()) {
            // A fresh copy for each key, so exactly one is missing and the error can only be about
            // that one.
            Json without = args;
            without.erase(key);
            auto error = decode_error(name, without);
            if (is_optional(type.get<std::string>())) {
                EXPECT_EQ(error, std::nullopt) << name << " without " << key;
            } else {
                // The command's name appears twice in the full text: once in the prefix and once
                // in the complaint about the missing key.
                EXPECT_EQ(error, rejection_prefix(name, key) + "command " + name +
                                     " missing required key " + key);
            }
        }
    }
}

TEST(CommandDescription, EveryKeyTakesExactlyItsType) {
    for (const auto& [name, command] : described_commands().items()) {
        const Json args = sample_args(command.at("args"));
        for (const auto& [key, type] : command.at("args").items()) {
            for (const Json& probe : probes()) {
                Json given = args;
                given[key] = probe;
                auto error = decode_error(name, given);
                const std::string prefix = rejection_prefix(name, key);
                const std::string where = name + " " + key + "=" + util::dump_compact(probe);
                // The error is dereferenced only when the first check fails, and that happens only
                // when it holds a text.
                if (takes(type.get<std::string>(), probe)) {
                    // Decoded; a body may still refuse the value on its own.
                    EXPECT_FALSE(starts_with(error, prefix)) << where << ": " << *error;
                } else {
                    EXPECT_TRUE(starts_with(error, prefix)) << where;
                    // After the prefix, "command " begins the missing-key text. A value of the
                    // wrong type, null included, must be reported as a bad value and not as an
                    // absent key.
                    EXPECT_FALSE(starts_with(error, prefix + "command ")) << where;
                }
            }
        }
    }
}

// The decoder names its variants when it is given an unknown one.
std::string expected_variants(const Json& variants) {
    std::vector<std::string> tags;
    for (const auto& [tag, _] : variants.items()) tags.push_back("`" + tag + "`");
    // Two variants read "`a` or `b`"; three read "one of `a`, `b`, `c`". The tags keep the order
    // in which the description iterates, so that order is checked too.
    if (tags.size() == 2) return tags[0] + " or " + tags[1];
    std::string out = "one of ";
    for (std::size_t i = 0; i < tags.size(); ++i) out += (i ? ", " : "") + tags[i];
    return out;
}

TEST(CommandDescription, RecordVariantsAndTheirFields) {
    for (const auto& [name, command] : described_commands().items()) {
        for (const auto& [key, record_type] : command.at("args").items()) {
            if (!is_record(record_type.get<std::string>())) continue;
            const Json& record = described_records().at(record_type.get<std::string>());
            const std::string tag_key = record.at("tag").get<std::string>();
            const std::string prefix = rejection_prefix(name, key);

            Json unknown = sample_args(command.at("args"));
            // Only the tag changes and the other fields stay as sampled, so the decoder has to
            // complain about the variant.
            unknown[key][tag_key] = "no such kind";
            EXPECT_EQ(decode_error(name, unknown), prefix +
                                                       "unknown variant `no such kind`, expected " +
                                                       expected_variants(record.at("variants")));

            for (const auto& [tag, fields] : record.at("variants").items()) {
                Json sample = sample_args(fields);
                sample[tag_key] = tag;
                const std::string where = name + " " + tag;
                // The record is passed alone, which decodes only while the command has no other
                // required key.
                EXPECT_EQ(decode_error(name, Json{{key, sample}}), std::nullopt) << where;
                for (const auto& [field, type] : fields.items()) {
                    Json without = sample;
                    without.erase(field);
                    auto error = decode_error(name, Json{{key, without}});
                    if (is_optional(type.get<std::string>())) {
                        EXPECT_EQ(error, std::nullopt) << where << " without " << field;
                    } else {
                        // A field missing inside a record is worded differently from a missing
                        // argument: the prefix is followed by the field's name, without the
                        // command's.
                        EXPECT_EQ(error, prefix + "missing field `" + field + "`") << where;
                    }
                    for (const Json& probe : probes()) {
                        Json given = sample;
                        given[field] = probe;
                        auto refused = decode_error(name, Json{{key, given}});
                        // Only acceptance is compared, not the wording: a field must decode
                        // exactly when the described type takes the probe.
                        EXPECT_EQ(!refused, takes(type.get<std::string>(), probe))
                            << where << " " << field << "=" << util::dump_compact(probe);
                    }
                }
            }
        }
    }
}

// The empty text is the editor commands' answer for an editor that is not
// open: a command rejects with it exactly when the description lists it.
// get_settings without a data folder is rejected with null.
TEST(CommandDescription, DescribedFailureForms) {
    auto fails_with = [](const std::string& name, const std::string& form) {
        const Json& failure = described_commands().at(name).at("failure");
        return std::find(failure.begin(), failure.end(), form) != failure.end();
    };
    DispatchFixture f;
    f.start();
    for (const auto& [name, command] : described_commands().items()) {
        // Commands without an editor are not run here; it is enough that their description does
        // not claim the empty text.
        if (!command.at("args").contains("editor_id")) {
            EXPECT_FALSE(fails_with(name, "empty text")) << name;
            continue;
        }
        Json args = sample_args(command.at("args"));
        args["editor_id"] = "not-open";
        if (args.contains("step_name")) args["step_name"] = "connect";
        auto reply = f.call(name, args);
        ASSERT_TRUE(reply) << name;
        // Both halves matter: a command may succeed with an empty text, or fail with some other
        // error, and neither counts as this form.
        const bool empty_text = !reply->ok && reply->value == "";
        EXPECT_EQ(empty_text, fails_with(name, "empty text")) << name;
    }

    DispatchFixture no_folder({}, Env::default_env(), false);
    auto settings = no_folder.call("get_settings");
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings->ok);
    // Null is a form of its own: an empty text would not pass this check.
    EXPECT_TRUE(settings->value.is_null());
    EXPECT_TRUE(fails_with("get_settings", "null"));
}

// Event payloads use two type names that arguments do not, "any" and "number". They are handled
// first because takes throws on names it does not know. A number may have a fraction, as 1.5 below
// does.
bool has_kind(const std::string& type, const Json& v) {
    if (type == "any") return true;
    if (type == "number") return v.is_number();
    return takes(type, v);
}

void expect_payload(const std::string& event, const Json& written) {
    const Json& described = description().at("events").at(event);
    std::vector<std::string> keys;
    for (const auto& [key, _] : written.items()) keys.push_back(key);
    std::vector<std::string> described_keys;
    for (const auto& [key, _] : described.items()) described_keys.push_back(key);
    // The keys are compared as lists, so a missing key, an extra one or a different iteration
    // order fails.
    EXPECT_EQ(keys, described_keys) << event;
    for (const auto& [key, type] : described.items()) {
        // A missing key has already failed the comparison above; skipping it keeps at from
        // throwing and lets the remaining keys be checked.
        if (!written.contains(key)) continue;
        EXPECT_TRUE(has_kind(type.get<std::string>(), written.at(key))) << event << " " << key;
    }
}

TEST(CommandDescription, EventPayloads) {
    auto progress = to_json(AppDownloadProgress{10, 20, 1.5});
    ASSERT_TRUE(progress);
    expect_payload("download-progress", *progress);
    auto editor = to_json(EditorObject{{"c"}, "select 1"});
    ASSERT_TRUE(editor);
    expect_payload("update-editor", *editor);
    expect_payload(kAppEventName, AppEvent::zoom(1).to_json());

    // Pins the described events to the three written above, so an event added to the description
    // fails here until this test covers it.
    std::set<std::string> events;
    for (const auto& [name, _] : description().at("events").items()) events.insert(name);
    EXPECT_EQ(events, (std::set<std::string>{"app-event", "download-progress", "update-editor"}));
}

}  // namespace
}  // namespace quorvel

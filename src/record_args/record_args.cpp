#include "record_args/record_args.h"

#include "util/ids.h"
#include "util/json_decode.h"

namespace quorvel {

namespace {

enum class Kind { Text, TextList, TextMap };

struct FieldSpec {
    std::string_view name;
    Kind kind;
    bool optional = false;
};

struct VariantSpec {
    std::string_view tag;
    std::string_view type_name;
    std::vector<FieldSpec> fields;
};

// One field's value as decoded, absent when not given (or null and optional).
using Value = std::variant<std::monostate, std::string, std::vector<std::string>,
                           util::OrderedMap<std::string>>;

struct Decoded {
    std::size_t variant = 0;
    std::vector<Value> values;
};

TextResult<Value> decode_field(const FieldSpec& f, const Json& v) {
    if (f.optional && v.is_null()) return Value{};
    switch (f.kind) {
        case Kind::Text: {
            auto r = util::decode_text(v);
            if (!r) return fail_text(r.error());
            return Value{std::move(*r)};
        }
        case Kind::TextList: {
            auto r = util::decode_text_list(v);
            if (!r) return fail_text(r.error());
            return Value{std::move(*r)};
        }
        case Kind::TextMap: {
            auto r = util::decode_text_map(v);
            if (!r) return fail_text(r.error());
            return Value{std::move(*r)};
        }
    }
    return Value{};
}

std::string expected_variants(const std::vector<VariantSpec>& variants) {
    std::string out;
    if (variants.size() == 2) {
        return "`" + std::string(variants[0].tag) + "` or `" + std::string(variants[1].tag) + "`";
    }
    out = "one of ";
    for (std::size_t i = 0; i < variants.size(); ++i) {
        if (i) out += ", ";
        out += "`" + std::string(variants[i].tag) + "`";
    }
    return out;
}

TextResult<std::size_t> find_variant(const Json& tag, const std::vector<VariantSpec>& variants) {
    if (!tag.is_string()) return fail_text(util::invalid_type(tag, "variant identifier"));
    const auto& name = tag.get_ref<const std::string&>();
    for (std::size_t i = 0; i < variants.size(); ++i) {
        if (variants[i].tag == name) return i;
    }
    return fail_text("unknown variant `" + name + "`, expected " + expected_variants(variants));
}

std::string elements(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " element" : " elements");
}

TextResult<Decoded> decode_tagged(const Json& v, std::string_view enum_name,
                                  const std::vector<VariantSpec>& variants) {
    Decoded out;
    if (v.is_object()) {
        auto tag = v.find("record_type");
        if (tag == v.end()) return fail_text("missing field `record_type`");
        auto index = find_variant(*tag, variants);
        if (!index) return fail_text(index.error());
        const auto& spec = variants[*index];
        out.variant = *index;
        out.values.resize(spec.fields.size());
        std::vector<bool> given(spec.fields.size(), false);
        for (const auto& [key, item] : v.items()) {
            for (std::size_t f = 0; f < spec.fields.size(); ++f) {
                if (spec.fields[f].name != key) continue;
                auto value = decode_field(spec.fields[f], item);
                if (!value) return fail_text(value.error());
                out.values[f] = std::move(*value);
                given[f] = true;
            }
        }
        for (std::size_t f = 0; f < spec.fields.size(); ++f) {
            if (!given[f] && !spec.fields[f].optional) {
                return fail_text("missing field `" + std::string(spec.fields[f].name) + "`");
            }
        }
        return out;
    }
    if (v.is_array()) {
        if (v.empty()) return fail_text("missing field `record_type`");
        auto index = find_variant(v[0], variants);
        if (!index) return fail_text(index.error());
        const auto& spec = variants[*index];
        out.variant = *index;
        out.values.resize(spec.fields.size());
        const std::size_t given = v.size() - 1;
        // Elements are decoded in order, so an element's own failure comes
        // before the complaint about too many of them.
        for (std::size_t f = 0; f < spec.fields.size(); ++f) {
            if (f >= given) {
                if (spec.fields[f].optional) continue;
                return fail_text("invalid length " + std::to_string(given) + ", expected struct " +
                                 std::string(spec.type_name) + " with " +
                                 elements(spec.fields.size()));
            }
            auto value = decode_field(spec.fields[f], v[f + 1]);
            if (!value) return fail_text(value.error());
            out.values[f] = std::move(*value);
        }
        if (given > spec.fields.size()) {
            return fail_text("invalid length " + std::to_string(given) + ", expected " +
                             elements(spec.fields.size()) + " in sequence");
        }
        return out;
    }
    return fail_text(util::invalid_type(v, "internally tagged enum " + std::string(enum_name)));
}

std::string take_text(Value& v) {
    return std::move(std::get<std::string>(v));
}
std::optional<std::string> take_optional_text(Value& v) {
    if (auto* s = std::get_if<std::string>(&v)) return std::move(*s);
    return std::nullopt;
}
std::vector<std::string> take_list(Value& v) {
    return std::move(std::get<std::vector<std::string>>(v));
}
util::OrderedMap<std::string> take_map(Value& v) {
    return std::move(std::get<util::OrderedMap<std::string>>(v));
}

}  // namespace

TextResult<RecordInsert> decode_record_insert(const Json& value) {
    static const std::vector<VariantSpec> variants = {
        {"connection",
         "InsertConnection",
         {{"extension_id", Kind::Text},
          {"title", Kind::Text},
          {"prefix", Kind::Text},
          {"params", Kind::TextMap}}},
        {"credential",
         "InsertCredential",
         {{"connection_id", Kind::Text}, {"params", Kind::TextMap}}},
        {"task",
         "InsertTask",
         {{"title", Kind::Text},
          {"sql_query", Kind::Text},
          {"connections", Kind::TextList},
          {"target_table", Kind::Text}}},
    };
    auto d = decode_tagged(value, "RecordInsert", variants);
    if (!d) return fail_text(d.error());
    auto& v = d->values;
    switch (d->variant) {
        case 0:
            return InsertConnection{take_text(v[0]), take_text(v[1]), take_text(v[2]),
                                    take_map(v[3])};
        case 1:
            return InsertCredential{take_text(v[0]), take_map(v[1])};
        default:
            return InsertTask{take_text(v[0]), take_text(v[1]), take_list(v[2]), take_text(v[3])};
    }
}

TextResult<RecordUpdate> decode_record_update(const Json& value) {
    static const std::vector<VariantSpec> variants = {
        {"connection",
         "UpdateConnection",
         {{"connection_id", Kind::Text}, {"title", Kind::Text}, {"prefix", Kind::Text}}},
        {"task",
         "UpdateTask",
         {{"task_id", Kind::Text},
          {"title", Kind::Text, true},
          {"target_table", Kind::Text, true},
          {"connections", Kind::TextList, true},
          {"sql_query", Kind::Text, true}}},
    };
    auto d = decode_tagged(value, "RecordUpdate", variants);
    if (!d) return fail_text(d.error());
    auto& v = d->values;
    if (d->variant == 0) return UpdateConnection{take_text(v[0]), take_text(v[1]), take_text(v[2])};
    UpdateTask t{take_text(v[0]), take_optional_text(v[1]), take_optional_text(v[2]), std::nullopt,
                 take_optional_text(v[4])};
    if (std::holds_alternative<std::vector<std::string>>(v[3])) t.connections = take_list(v[3]);
    return t;
}

TextResult<RecordRemove> decode_record_remove(const Json& value) {
    static const std::vector<VariantSpec> variants = {
        {"connection", "RemoveConnection", {{"connection_id", Kind::Text}}},
        {"credential", "RemoveCredential", {{"credential_id", Kind::Text}}},
        {"task", "RemoveTask", {{"task_id", Kind::Text}}},
    };
    auto d = decode_tagged(value, "RecordRemove", variants);
    if (!d) return fail_text(d.error());
    auto& v = d->values;
    switch (d->variant) {
        case 0:
            return RemoveConnection{take_text(v[0])};
        case 1:
            return RemoveCredential{take_text(v[0])};
        default:
            return RemoveTask{take_text(v[0])};
    }
}

ConnectionRecord ConnectionRecord::from_insert(InsertConnection insert) {
    return {util::rand_str(10), std::move(insert.extension_id), std::move(insert.title),
            std::move(insert.prefix)};
}

}  // namespace quorvel

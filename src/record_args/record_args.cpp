/*
 * Turns one JSON argument into one alternative of a record variant. Each public decoder passes its
 * variant type to decode_tagged, which finds the tag, has find_variant match it against the
 * alternatives' kTag values and gives the resulting index to read_variant, which reads the same
 * value as that struct. An alternative's position in the variant is thus the link between tag and
 * type. The first error ends the decoding and comes back as text.
 */
#include "record_args/record_args.h"

#include <array>
#include <utility>

#include "fields/json_read.h"
#include "util/clip.h"

namespace quorvel {

namespace {

template <class V, std::size_t... I>
constexpr auto tags_of(std::index_sequence<I...>) {
    return std::array<std::string_view, sizeof...(I)>{std::variant_alternative_t<I, V>::kTag...};
}

template <class V>
constexpr auto kTags = tags_of<V>(std::make_index_sequence<std::variant_size_v<V>>());

template <class V>
std::string expected_variants() {
    const auto& tags = kTags<V>;
    // RecordUpdate gives "`connection` or `task`"; RecordInsert, with three tags, gives "one of
    // `connection`, `credential`, `task`".
    if (tags.size() == 2) return "`" + std::string(tags[0]) + "` or `" + std::string(tags[1]) + "`";
    std::string out = "one of ";
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (i) out += ", ";
        out += "`" + std::string(tags[i]) + "`";
    }
    return out;
}

template <class V>
TextResult<std::size_t> find_variant(const Json& tag) {
    // A tag that is a number or null is reported as a wrong type, before any name is compared.
    if (!tag.is_string()) return fail_text(invalid_type(tag, "variant identifier"));
    const auto& name = tag.get_ref<const std::string&>();
    const auto& tags = kTags<V>;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (tags[i] == name) return i;
    }
    return fail_text("unknown variant `" + util::clip_text(name) + "`, expected " +
                     expected_variants<V>());
}

template <class V, std::size_t I = 0>
TextResult<V> read_variant(std::size_t index, const Json& v) {
    if constexpr (I == std::variant_size_v<V>) {
        return fail_text("unknown variant");
    } else {
        if (index != I) return read_variant<V, I + 1>(index, v);
        // The whole value is passed on with its tag still inside, so the array form has to be
        // marked as a tagged one.
        auto r = read_record<std::variant_alternative_t<I, V>>(v, ArrayForm::TaggedVariant);
        if (!r) return fail_text(r.error());
        return V(std::move(*r));
    }
}

// A variant tagged by `record_type`: an object holding the tag among the
// variant's keys, or an array whose first element is the tag.
template <class V>
TextResult<V> decode_tagged(const Json& v, std::string_view enum_name) {
    const Json* tag = nullptr;
    if (v.is_object()) {
        auto it = v.find("record_type");
        if (it != v.end()) tag = &*it;
    } else if (v.is_array()) {
        // An empty array leaves tag null and so gets the same missing-field error as an object
        // without the key.
        if (!v.empty()) tag = &v[0];
    } else {
        return fail_text(invalid_type(v, "internally tagged enum " + std::string(enum_name)));
    }
    if (tag == nullptr) return fail_text("missing field `record_type`");
    auto index = find_variant<V>(*tag);
    if (!index) return fail_text(index.error());
    return read_variant<V>(*index, v);
}

}  // namespace

TextResult<RecordInsert> decode_record_insert(const Json& value) {
    return decode_tagged<RecordInsert>(value, "RecordInsert");
}

TextResult<RecordUpdate> decode_record_update(const Json& value) {
    return decode_tagged<RecordUpdate>(value, "RecordUpdate");
}

TextResult<RecordRemove> decode_record_remove(const Json& value) {
    return decode_tagged<RecordRemove>(value, "RecordRemove");
}

}  // namespace quorvel

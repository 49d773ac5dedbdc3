/*
 * Looks a key up in the call's JSON arguments and hands the value to a decoder; the typed readers
 * differ in the decoder they pass to decode(). An Args keeps a view of the command's name and a
 * reference to the JSON, so both must outlive it.
 */
#include "bridge/args.h"

#include "util/json_decode.h"

namespace quorvel {

const Json* Args::find(std::string_view key) const {
    // Arguments that are not an object, such as [1] or null, hold no key: a required one is then
    // rejected as missing and an optional one is nothing.
    if (!object_.is_object()) return nullptr;
    auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
}

std::string Args::invalid(std::string_view key, const std::string& reason) const {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
           "`: " + reason;
}

std::string Args::missing(std::string_view key) const {
    // Key `id` of command `x` gives "invalid args `id` for command `x`: command x missing required
    // key id".
    return invalid(
        key, "command " + std::string(command_) + " missing required key " + std::string(key));
}

TextResult<std::string> Args::text(std::string_view key) const {
    return decode(key, &util::decode_text);
}
TextResult<std::uint64_t> Args::unsigned_int(std::string_view key) const {
    return decode(key, &util::decode_u64);
}
TextResult<bool> Args::boolean(std::string_view key) const {
    return decode(key, &util::decode_bool);
}
TextResult<std::vector<std::string>> Args::texts(std::string_view key) const {
    return decode(key, &util::decode_text_list);
}

TextResult<std::optional<std::vector<std::string>>> Args::texts_or_nothing(
    std::string_view key) const {
    const Json* v = find(key);
    if (v == nullptr || v->is_null()) return std::optional<std::vector<std::string>>{};
    auto r = util::decode_text_list(*v);
    if (!r) return fail_text(invalid(key, r.error()));
    return std::optional<std::vector<std::string>>(std::move(*r));
}

}  // namespace quorvel

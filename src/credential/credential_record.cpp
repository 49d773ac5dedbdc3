/*
 * Builds a credential in two steps that can be chained: a row with empty params, then the same row
 * with its values sealed into one text.
 */
#include "credential/credential_record.h"

#include "util/json.h"

#include "util/encrypt/cipher.h"
#include "util/ids.h"

namespace quorvel {

CredentialRecord CredentialRecord::for_insert(std::string connection_id) {
    return {util::rand_str(10), std::move(connection_id), util::now_millis(), ""};
}

CredentialRecord CredentialRecord::write_params(const util::OrderedMap<std::string>& values,
                                                std::string_view secret_key) && {
    Json object = Json::object();
    for (const auto& [k, v] : values) object[k] = v;
    if (auto stored = util::encrypt::encrypt_str(util::dump_compact(object), secret_key)) {
        params = std::move(*stored);
    }
    // Inside the method *this is an lvalue, so without the move the strings would be copied.
    return std::move(*this);
}

}  // namespace quorvel

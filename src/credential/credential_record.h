// A credential: one encrypted set of parameters of a connection. The page
// sees it without its parameters.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "fields/field.h"
#include "util/ordered_map.h"

namespace quorvel {

struct CredentialRecord {
    std::string credential_id;
    std::string connection_id;
    std::uint64_t created_at = 0;
    std::string params;  // encrypted text

    // A new credential of the connection: fresh id, current time, no params.
    static CredentialRecord for_insert(std::string connection_id);
    // The parameters as compact JSON, encrypted under the secret key. When
    // encryption fails the record keeps its earlier params.
    CredentialRecord write_params(const util::OrderedMap<std::string>& values,
                                  std::string_view secret_key) &&;

    // Its table and the columns of its key.
    static constexpr std::string_view kTable = "credential";
    static constexpr std::array<std::string_view, 1> kKeys{"credential_id"};
    static constexpr auto fields() {
        return std::tuple{field("credential_id", &CredentialRecord::credential_id),
                          field("connection_id", &CredentialRecord::connection_id),
                          field("created_at", &CredentialRecord::created_at),
                          field("params", &CredentialRecord::params)};
    }
    bool operator==(const CredentialRecord&) const = default;
};

struct CredentialObject {
    std::string credential_id;
    std::string connection_id;
    std::uint64_t created_at = 0;

    static constexpr auto fields() {
        return std::tuple{field("credential_id", &CredentialObject::credential_id),
                          field("connection_id", &CredentialObject::connection_id),
                          field("created_at", &CredentialObject::created_at)};
    }
    static CredentialObject from_record(const CredentialRecord& r) {
        return {r.credential_id, r.connection_id, r.created_at};
    }
    bool operator==(const CredentialObject&) const = default;
};

}  // namespace quorvel

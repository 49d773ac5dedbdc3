// A credential: one encrypted set of parameters of a connection. The page
// sees it without its parameters.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "storage/record.h"

namespace quorvel {

struct CredentialRecord {
    std::string credential_id;
    std::string connection_id;
    std::uint64_t created_at = 0;
    std::string params;  // encrypted text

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

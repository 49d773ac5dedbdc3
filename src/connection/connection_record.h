// A connection: a named use of one extension, with its table prefix.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <tuple>

#include "fields/field.h"

namespace quorvel {

// A forward declaration is enough because from_insert is only declared here; the source file that
// defines it includes the full type.
struct InsertConnection;

// from_insert and from_record fill these types by position. The members are all strings, so
// reordering them would still compile and put values under the wrong names.
struct ConnectionRecord {
    std::string connection_id;
    std::string extension_id;
    std::string title;
    std::string prefix;

    // Its table and the columns of its key.
    static constexpr std::string_view kTable = "connection";
    static constexpr std::array<std::string_view, 1> kKeys{"connection_id"};
    // Pairs each stored name with its member. Code that walks fields() does not see a member left
    // out of this list.
    static constexpr auto fields() {
        return std::tuple{field("connection_id", &ConnectionRecord::connection_id),
                          field("extension_id", &ConnectionRecord::extension_id),
                          field("title", &ConnectionRecord::title),
                          field("prefix", &ConnectionRecord::prefix)};
    }

    // The row of a new connection: a fresh id; the parameters are not kept.
    static ConnectionRecord from_insert(InsertConnection insert);

    // The setters work only on a temporary or a moved record and return it by value, so they
    // chain: from_insert(x).set_title("a").set_prefix("b_"). A named record needs std::move first.
    ConnectionRecord set_connection_id(std::string v) && {
        connection_id = std::move(v);
        return std::move(*this);
    }
    ConnectionRecord set_title(std::string v) && {
        title = std::move(v);
        return std::move(*this);
    }
    ConnectionRecord set_prefix(std::string v) && {
        prefix = std::move(v);
        return std::move(*this);
    }
    bool operator==(const ConnectionRecord&) const = default;
};

// The same four values as the row, without the table name and key columns.
struct ConnectionObject {
    std::string connection_id;
    std::string extension_id;
    std::string title;
    std::string prefix;

    static constexpr auto fields() {
        return std::tuple{field("connection_id", &ConnectionObject::connection_id),
                          field("extension_id", &ConnectionObject::extension_id),
                          field("title", &ConnectionObject::title),
                          field("prefix", &ConnectionObject::prefix)};
    }

    // Copies the texts, so the record stays usable afterwards.
    static ConnectionObject from_record(const ConnectionRecord& r) {
        return {r.connection_id, r.extension_id, r.title, r.prefix};
    }
    bool operator==(const ConnectionObject&) const = default;
};

}  // namespace quorvel

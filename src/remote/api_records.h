// The records the maker's service answers with. Each reads from a JSON object
// by key or from an array of its values in key order (http/json_reader.h has
// the rules and the error texts); fields() gives the order in which they are
// written back, which for ApiLatest and ApiAuthorize is the page's reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "error/app_error.h"
#include "storage/record.h"
#include "util/json.h"
#include "util/ordered_map.h"

namespace quorvel {

struct ApiExtensionFunction {
    std::string complete;

    static TextResult<ApiExtensionFunction> from_json(const Json& j);
    static constexpr auto fields() {
        return std::tuple{field("complete", &ApiExtensionFunction::complete)};
    }
    bool operator==(const ApiExtensionFunction&) const = default;
};

struct ApiExtensionParam {
    std::string label;
    std::string data_type;                     // also read from the key "type"; both is a duplicate
    std::optional<std::string> default_value;  // key "default": absent or null is none
    bool is_required = false;

    static TextResult<ApiExtensionParam> from_json(const Json& j);
    static constexpr auto fields() {
        using R = ApiExtensionParam;
        return std::tuple{field("label", &R::label), field("data_type", &R::data_type),
                          field("default", &R::default_value),
                          field("is_required", &R::is_required)};
    }
    bool operator==(const ApiExtensionParam&) const = default;
};

// One catalogue entry; every key is required.
struct ApiExtension {
    std::string extension_id;
    std::uint64_t revision = 0;
    std::string name;
    std::string version;
    std::string title;
    std::string short_;
    std::string long_;
    std::string about_url;
    std::string file_name;
    std::vector<std::string> features;
    util::OrderedMap<ApiExtensionFunction> functions;  // document order
    std::string icon_color;
    std::string icon_base64;
    std::string setup_func;
    util::OrderedMap<ApiExtensionParam> setup_config;  // document order

    static TextResult<ApiExtension> from_json(const Json& j);
    static constexpr auto fields() {
        using R = ApiExtension;
        return std::tuple{field("extension_id", &R::extension_id),
                          field("revision", &R::revision),
                          field("name", &R::name),
                          field("version", &R::version),
                          field("title", &R::title),
                          field("short", &R::short_),
                          field("long", &R::long_),
                          field("about_url", &R::about_url),
                          field("file_name", &R::file_name),
                          field("features", &R::features),
                          field("functions", &R::functions),
                          field("icon_color", &R::icon_color),
                          field("icon_base64", &R::icon_base64),
                          field("setup_func", &R::setup_func),
                          field("setup_config", &R::setup_config)};
    }
    bool operator==(const ApiExtension&) const = default;
};

// `version` and `visit_url` may be absent (empty text), never null; the
// array form may end after `action`.
struct ApiLatest {
    std::string action;
    std::string version;
    std::string visit_url;

    static TextResult<ApiLatest> from_json(const Json& j);
    static constexpr auto fields() {
        return std::tuple{field("action", &ApiLatest::action),
                          field("version", &ApiLatest::version),
                          field("visit_url", &ApiLatest::visit_url)};
    }
    bool operator==(const ApiLatest&) const = default;
};

struct ApiAuthorize {
    std::string authorize_url;

    static TextResult<ApiAuthorize> from_json(const Json& j);
    static constexpr auto fields() {
        return std::tuple{field("authorize_url", &ApiAuthorize::authorize_url)};
    }
    bool operator==(const ApiAuthorize&) const = default;
};

// The body of every answer whose status is outside 200 to 299.
struct ApiError {
    std::string message;

    static TextResult<ApiError> from_json(const Json& j);
    static constexpr auto fields() { return std::tuple{field("message", &ApiError::message)}; }
    bool operator==(const ApiError&) const = default;
};

}  // namespace quorvel

// The records the maker's service answers with. Each reads from a JSON object
// by key or from an array of its values in key order (fields/json_read.h has
// the rules and the error texts); fields() is also the order in which they
// are written back, which for ApiLatest and ApiAuthorize is the page's reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "fields/field.h"
#include "util/json.h"
#include "util/ordered_map.h"

namespace quorvel {

struct ApiExtensionFunction {
    std::string complete;

    static constexpr std::string_view kName = "ApiExtensionFunction";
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

    static constexpr std::string_view kName = "ApiExtensionParam";
    static constexpr auto fields() {
        using R = ApiExtensionParam;
        return std::tuple{
            field("label", &R::label), field("data_type", &R::data_type).or_key("type"),
            field("default", &R::default_value).optional(), field("is_required", &R::is_required)};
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

    static constexpr std::string_view kName = "ApiExtension";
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

    static constexpr std::string_view kName = "ApiLatest";
    static constexpr auto fields() {
        return std::tuple{field("action", &ApiLatest::action),
                          field("version", &ApiLatest::version).defaulted(),
                          field("visit_url", &ApiLatest::visit_url).defaulted()};
    }
    bool operator==(const ApiLatest&) const = default;
};

struct ApiAuthorize {
    std::string authorize_url;

    static constexpr std::string_view kName = "ApiAuthorize";
    static constexpr auto fields() {
        return std::tuple{field("authorize_url", &ApiAuthorize::authorize_url)};
    }
    bool operator==(const ApiAuthorize&) const = default;
};

// The body of every answer whose status is outside 200 to 299.
struct ApiError {
    std::string message;

    static constexpr std::string_view kName = "ApiError";
    static constexpr auto fields() { return std::tuple{field("message", &ApiError::message)}; }
    bool operator==(const ApiError&) const = default;
};

}  // namespace quorvel

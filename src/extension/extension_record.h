// Catalogue entries: one row per extension and revision, the SQL functions
// and connection parameters an extension declares, and the page's view of
// one extension.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "fields/field.h"
#include "util/ordered_map.h"

namespace quorvel {

// A row is identified by extension_id and revision together, so several revisions of one extension
// can stand side by side. Code that looks for an extension by its id alone has to expect more than
// one row.
struct ExtensionRecord {
    std::string extension_id;
    std::uint64_t revision = 0;
    std::string name;
    std::string version;
    std::string title;
    // The underscore is needed because short and long are C++ keywords. fields() gives both
    // members their plain names, "short" and "long", so the underscore stays inside the C++ code.
    std::string short_;
    std::string long_;
    std::string about_url;
    std::string setup_func;
    std::string file_name;
    std::vector<std::string> features;
    std::string icon_color;
    std::string icon_base64;
    bool is_installed = false;

    // Its table and the columns of its key.
    static constexpr std::string_view kTable = "extension";
    static constexpr std::array<std::string_view, 2> kKeys{"extension_id", "revision"};
    // Pairs each outside name with a pointer to its member. The compiler does not notice a member
    // missing from this list, so a new one has to be added by hand both above and here. The
    // outside name is a separate string, so renaming a member alone leaves it unchanged.
    static constexpr auto fields() {
        using R = ExtensionRecord;
        return std::tuple{field("extension_id", &R::extension_id),
                          field("revision", &R::revision),
                          field("name", &R::name),
                          field("version", &R::version),
                          field("title", &R::title),
                          field("short", &R::short_),
                          field("long", &R::long_),
                          field("about_url", &R::about_url),
                          field("setup_func", &R::setup_func),
                          field("file_name", &R::file_name),
                          field("features", &R::features),
                          field("icon_color", &R::icon_color),
                          field("icon_base64", &R::icon_base64),
                          field("is_installed", &R::is_installed)};
    }
    // Callable only on a temporary or a moved object, because of the trailing &&. The record is
    // moved into the result, so its strings are not copied, and a named record passed through
    // std::move must not be read for its old values afterwards.
    ExtensionRecord set_extension_id(std::string v) && {
        extension_id = std::move(v);
        return std::move(*this);
    }
    // Compares all members, not just the key: two rows with the same id and revision are unequal
    // when, for example, only is_installed differs.
    bool operator==(const ExtensionRecord&) const = default;
};

// The key holds no revision, so an extension has one set of functions for all its revisions, and a
// function's name can occur once within it.
struct ExtensionFunctionRecord {
    std::string extension_id;
    std::string name;
    std::string complete;

    // Its table and the columns of its key.
    static constexpr std::string_view kTable = "extension_function";
    static constexpr std::array<std::string_view, 2> kKeys{"extension_id", "name"};
    static constexpr auto fields() {
        using R = ExtensionFunctionRecord;
        return std::tuple{field("extension_id", &R::extension_id), field("name", &R::name),
                          field("complete", &R::complete)};
    }
    bool operator==(const ExtensionFunctionRecord&) const = default;
};

// As with functions, the key leaves the revision out: a parameter belongs to the extension as a
// whole and is told apart by its name.
struct ExtensionParamRecord {
    std::string extension_id;
    std::string name;
    std::string label;
    std::string data_type;
    // No default and an empty default are different values here, and they compare unequal.
    std::optional<std::string> default_value;
    bool is_required = false;
    // The place is carried as a value of its own, since the key holds only the id and the name.
    std::uint64_t order_index = 0;

    // Its table and the columns of its key.
    static constexpr std::string_view kTable = "extension_param";
    static constexpr std::array<std::string_view, 2> kKeys{"extension_id", "name"};
    static constexpr auto fields() {
        using R = ExtensionParamRecord;
        return std::tuple{field("extension_id", &R::extension_id),
                          field("name", &R::name),
                          field("label", &R::label),
                          field("data_type", &R::data_type),
                          field("default_value", &R::default_value),
                          field("is_required", &R::is_required),
                          field("order_index", &R::order_index)};
    }
    bool operator==(const ExtensionParamRecord&) const = default;
};

// What remains of an ExtensionFunctionRecord without its two key columns. Code that needs the
// function's name has to get it from elsewhere than this object.
struct ExtensionFunctionObject {
    std::string complete;

    static constexpr auto fields() {
        return std::tuple{field("complete", &ExtensionFunctionObject::complete)};
    }
    bool operator==(const ExtensionFunctionObject&) const = default;
};

// What remains of an ExtensionParamRecord without extension_id and name.
struct ExtensionParamObject {
    std::string label;
    std::string data_type;
    std::optional<std::string> default_value;
    bool is_required = false;
    std::uint64_t order_index = 0;

    static constexpr auto fields() {
        using R = ExtensionParamObject;
        return std::tuple{field("label", &R::label), field("data_type", &R::data_type),
                          field("default_value", &R::default_value),
                          field("is_required", &R::is_required),
                          field("order_index", &R::order_index)};
    }
    static ExtensionParamObject from_record(const ExtensionParamRecord& r) {
        // The values are matched to members by position, so their order must follow the
        // declarations above. Swapping label and data_type would still compile, as both are
        // strings.
        return {r.label, r.data_type, r.default_value, r.is_required, r.order_index};
    }
    bool operator==(const ExtensionParamObject&) const = default;
};

// Holds the fourteen values of an ExtensionRecord and six more that the row does not have:
// functions, file_buf, file_path, download_path, has_update and params.
struct ExtensionObject {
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
    util::OrderedMap<ExtensionFunctionObject> functions;
    std::string icon_color;
    std::string icon_base64;
    bool is_installed = false;
    std::string setup_func;
    std::optional<std::filesystem::path> file_buf;
    std::string file_path;
    std::string download_path;
    bool has_update = false;
    util::OrderedMap<ExtensionParamObject> params;

    // The order differs from the row's: setup_func comes after is_installed here but before
    // file_name there. Code that pairs the two lists must therefore go by name, not by position.
    static constexpr auto fields() {
        using R = ExtensionObject;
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
                          field("is_installed", &R::is_installed),
                          field("setup_func", &R::setup_func),
                          field("file_buf", &R::file_buf),
                          field("file_path", &R::file_path),
                          field("download_path", &R::download_path),
                          field("has_update", &R::has_update),
                          field("params", &R::params)};
    }

    // Takes the stored row, not the catalogue entry, whatever the name says.
    static ExtensionObject from_api(const ExtensionRecord& r) {
        // Starts from the defaults and assigns by name, so the six members without a column stay
        // empty or false until the caller fills them. A fresh result has no functions or params
        // and has_update false, which says nothing yet about the extension itself. A column added
        // to the row has to be copied here too.
        ExtensionObject o;
        o.extension_id = r.extension_id;
        o.revision = r.revision;
        o.name = r.name;
        o.version = r.version;
        o.title = r.title;
        o.short_ = r.short_;
        o.long_ = r.long_;
        o.about_url = r.about_url;
        o.file_name = r.file_name;
        o.features = r.features;
        o.icon_color = r.icon_color;
        o.icon_base64 = r.icon_base64;
        o.is_installed = r.is_installed;
        o.setup_func = r.setup_func;
        return o;
    }
    // Works directly on the result of from_api, which is a temporary; a named object needs
    // std::move first.
    ExtensionObject set_download_path(std::string v) && {
        download_path = std::move(v);
        return std::move(*this);
    }
    // Covers the members filled in after from_api as well, so two objects made from the same row
    // differ once one of them has a download_path.
    bool operator==(const ExtensionObject&) const = default;
};

}  // namespace quorvel

/*
 * Reads the service's answers from JSON, each type giving http::read_struct its name and a list of
 * members. These lists repeat the keys of the fields() tuples in the header, which serve for
 * writing back, so a key that is added, renamed or moved has to be changed in both places.
 */
#include "remote/api_records.h"

#include "http/json_reader.h"

namespace quorvel {

using http::json_member;
using http::Presence;
using http::read_struct;

TextResult<ApiExtensionFunction> ApiExtensionFunction::from_json(const Json& j) {
    using R = ApiExtensionFunction;
    return read_struct<R>("ApiExtensionFunction", j, json_member("complete", &R::complete));
}

TextResult<ApiExtensionParam> ApiExtensionParam::from_json(const Json& j) {
    using R = ApiExtensionParam;
    // Required is spelled out for data_type because the second key comes after the presence in the
    // argument list. For example {"label":"Port","type":"text","is_required":true} gives data_type
    // "text" and no default_value.
    return read_struct<R>("ApiExtensionParam", j, json_member("label", &R::label),
                          json_member("data_type", &R::data_type, Presence::Required, "type"),
                          json_member("default", &R::default_value, Presence::Optional),
                          json_member("is_required", &R::is_required));
}

TextResult<ApiExtension> ApiExtension::from_json(const Json& j) {
    using R = ApiExtension;
    // The keys "short" and "long" map to members with a trailing underscore because the bare words
    // are C++ keywords. No presence is given, so each of the fifteen keys must be there.
    return read_struct<R>(
        "ApiExtension", j, json_member("extension_id", &R::extension_id),
        json_member("revision", &R::revision), json_member("name", &R::name),
        json_member("version", &R::version), json_member("title", &R::title),
        json_member("short", &R::short_), json_member("long", &R::long_),
        json_member("about_url", &R::about_url), json_member("file_name", &R::file_name),
        json_member("features", &R::features), json_member("functions", &R::functions),
        json_member("icon_color", &R::icon_color), json_member("icon_base64", &R::icon_base64),
        json_member("setup_func", &R::setup_func), json_member("setup_config", &R::setup_config));
}

TextResult<ApiLatest> ApiLatest::from_json(const Json& j) {
    using R = ApiLatest;
    // Defaulted and not Optional, because these are plain strings with no absent state: with
    // `action` alone both stay empty, and a reader cannot tell that from an empty text that was
    // sent.
    return read_struct<R>("ApiLatest", j, json_member("action", &R::action),
                          json_member("version", &R::version, Presence::Defaulted),
                          json_member("visit_url", &R::visit_url, Presence::Defaulted));
}

TextResult<ApiAuthorize> ApiAuthorize::from_json(const Json& j) {
    using R = ApiAuthorize;
    return read_struct<R>("ApiAuthorize", j, json_member("authorize_url", &R::authorize_url));
}

TextResult<ApiError> ApiError::from_json(const Json& j) {
    using R = ApiError;
    return read_struct<R>("ApiError", j, json_member("message", &R::message));
}

}  // namespace quorvel

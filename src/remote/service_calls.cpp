/*
 * Runs each service call in the same three steps: build the request, fetch it with ApiError as the
 * type of a refused answer, and fold the outcome through to_app_result.
 */
#include "remote/service_calls.h"

#include "remote/service_requests.h"

namespace quorvel::remote {

AppResult<std::vector<ApiExtension>> fetch_catalogue() {
    return to_app_result(
        http::fetch_object_err<std::vector<ApiExtension>, ApiError>(extensions_request()));
}

AppResult<ApiLatest> get_latest() {
    return to_app_result(http::fetch_object_err<ApiLatest, ApiError>(latest_request()));
}

AppResult<ApiAuthorize> start_authorize(const std::string& extension_id,
                                        const std::string& theme_color,
                                        const ExtensionLookup& lookup) {
    auto extension = lookup(extension_id);
    // The lookup's error is passed on as it is, so it keeps its own kind and is not rebuilt as an
    // AppError::Message.
    if (!extension) return fail(std::move(extension.error()));
    return to_app_result(http::fetch_object_err<ApiAuthorize, ApiError>(
        authorize_request(extension_id, extension->version, theme_color)));
}

}  // namespace quorvel::remote

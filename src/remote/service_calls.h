// The service calls as the commands run them: one request each through
// http::fetch_object_err, every failure turned into an AppError::Message
// whose text the page shows unchanged:
//   the HttpError's display text ("Failed to send request", "Timeout after
//   30 seconds", or the JSON reader's text for a body that does not read),
//   or the `message` of the service's ApiError for a non-2xx answer.
// Nothing is retried, logged or journalled.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "error/app_error.h"
#include "extension/extension_record.h"
#include "http/fetch_object.h"
#include "remote/api_records.h"

namespace quorvel::remote {

// The three outcomes of a call folded into one AppResult.
template <class T>
AppResult<T> to_app_result(http::Fetched<T, ApiError> fetched) {
    if (fetched) return std::move(*fetched);
    auto& failure = fetched.error();
    if (const auto* api = std::get_if<ApiError>(&failure))
        return fail(AppError::message(api->message));
    return fail(AppError::message(std::get<HttpError>(failure).display()));
}

// The catalogue, entries in the answer's order.
AppResult<std::vector<ApiExtension>> fetch_catalogue();

// What the command get_latest answers.
AppResult<ApiLatest> get_latest();

// Looks up the extension for the command start_authorize: answers the
// lookup's own failure, such as "Extension <id> not found".
using ExtensionLookup = std::function<AppResult<ExtensionObject>(const std::string& extension_id)>;

// What the command start_authorize answers. The lookup runs first; when it
// fails no request is sent. The body carries the id and theme colour as
// given and the stored extension's version.
AppResult<ApiAuthorize> start_authorize(const std::string& extension_id,
                                        const std::string& theme_color,
                                        const ExtensionLookup& lookup);

}  // namespace quorvel::remote

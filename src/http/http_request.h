// HttpRequest: one request to the service, as a plain value. A request is
// made with from_method and grown with add_get; a caller that sends a body
// sets `json`. The query pairs are form-encoded onto the URL only when the
// request is sent, so the URL field always holds the address without them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/json.h"

namespace quorvel {

// The values match the method flag the callers pass: 0 for GET, 1 for POST.
enum class HttpMethod { Get = 0, Post = 1 };

struct HttpBasicAuth {
    std::string user;
    std::string password;
};

struct HttpRequest {
    std::optional<HttpBasicAuth> basic_auth;
    std::vector<std::pair<std::string, std::string>> query_pairs;
    // Sent in this order; a name here replaces the client's own header of
    // that name (the user agent, for example).
    std::vector<std::pair<std::string, std::string>> headers;
    // The body of a POST, written as compact JSON; a GET never sends it.
    Json json;
    std::string url;
    HttpMethod method = HttpMethod::Get;

    // No headers, no query pairs, no authentication, a null body.
    static HttpRequest from_method(HttpMethod method, std::string url);

    // Appends (name, value) after the pairs already there; names may repeat.
    HttpRequest add_get(std::string name, std::string value) &&;

    // Sets a header, replacing one of the same name (case-insensitive).
    HttpRequest set_header(std::string name, std::string value) &&;
};

namespace http {

// application/x-www-form-urlencoded: ASCII letters, digits and "*-._" stay,
// a space becomes "+", every other byte "%XX" with upper-case digits; the
// pairs are joined by "&".
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs);

// The URL with the encoded query pairs appended after "?", or after "&" when
// the URL already carries a query. Without pairs the URL is unchanged.
std::string request_url(const HttpRequest& request);

}  // namespace http
}  // namespace quorvel

/*
 * Builds requests as values and turns their query pairs into the final URL. The chained setters
 * work on a temporary and move it onwards, while request_url() leaves the request unchanged and
 * can be called again for a resend.
 */
#include "http/http_request.h"

#include <algorithm>

namespace quorvel {

namespace {

bool same_header_name(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

void encode_into(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char ch : text) {
        // Unsigned, so that bytes above 0x7F give valid table indexes: 0xC3 becomes "%C3", from
        // indexes 12 and 3.
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '*' || c == '-' || c == '.' || c == '_';
        if (plain) {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
}

}  // namespace

HttpRequest HttpRequest::from_method(HttpMethod method, std::string url) {
    HttpRequest request;
    request.method = method;
    request.url = std::move(url);
    return request;
}

// Callable only on an rvalue: chain it after from_method() or use std::move, and keep the returned
// request.
HttpRequest HttpRequest::add_get(std::string name, std::string value) && {
    query_pairs.emplace_back(std::move(name), std::move(value));
    return std::move(*this);
}

HttpRequest HttpRequest::set_header(std::string name, std::string value) && {
    for (auto& [n, v] : headers) {
        if (same_header_name(n, name)) {
            // Only the value changes; the header keeps its place and its first spelling.
            v = std::move(value);
            return std::move(*this);
        }
    }
    headers.emplace_back(std::move(name), std::move(value));
    return std::move(*this);
}

namespace http {

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        // After one pair `out` holds at least "=", so this works even for empty names.
        if (!out.empty()) out += '&';
        encode_into(out, name);
        out += '=';
        encode_into(out, value);
    }
    return out;
}

std::string request_url(const HttpRequest& request) {
    if (request.query_pairs.empty()) return request.url;
    std::string url = request.url;
    if (url.find('?') == std::string::npos) {
        url += '?';
    } else if (url.back() != '?' && url.back() != '&') {
        url += '&';
    }
    return url + form_encode(request.query_pairs);
}

}  // namespace http
}  // namespace quorvel

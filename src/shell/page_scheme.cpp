/*
 * Answers WebKit's requests for the application's scheme with page files held in memory. serve
 * checks the address, looks the path up with find_page, wraps the bytes with stream_of and lets
 * finish add the headers and complete the request. Both ways through serve complete the request
 * once. register_page_scheme ties serve to a context and has to run before that context loads a
 * page of the scheme.
 */
#include "shell/page_scheme.h"

#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "shell/page_source.h"

namespace quorvel::shell {

namespace {

// A page's bytes handed to WebKit without a copy: the stream reads the
// shared string, which lives until the stream lets go of it.
GInputStream* stream_of(std::shared_ptr<const std::string> text) {
    // A heap copy of the shared pointer serves as the GBytes' user data; the free function deletes
    // it, which gives up this share of the text.
    auto* keep = new std::shared_ptr<const std::string>(std::move(text));
    GBytes* bytes = g_bytes_new_with_free_func(
        (*keep)->data(), (*keep)->size(),
        [](gpointer data) { delete static_cast<std::shared_ptr<const std::string>*>(data); }, keep);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    return stream;
}

// Uses up the caller's reference to the stream: the response holds its own, and the request holds
// the response. An empty policy sends no policy header.
void finish(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size,
            const std::string& content_type, const std::string& policy) {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!policy.empty()) {
        soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    }
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void serve(WebKitURISchemeRequest* request, gpointer /*data*/) {
    if (!is_own_address(webkit_uri_scheme_request_get_uri(request))) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND,
                                            "Only quorvel://localhost/ serves pages");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const std::string path = webkit_uri_scheme_request_get_path(request);
    PageFile page = find_page(path);
    // The size is read before the bytes are moved out, because page.bytes is null afterwards.
    const auto size = static_cast<gint64>(page.bytes->size());
    finish(request, stream_of(std::move(page.bytes)), size, page.content_type,
           page_content_security_policy());
}

}  // namespace

void register_page_scheme(WebKitWebContext* context) {
    // WebKit needs a null-terminated name, which a string_view does not promise, hence the copy.
    const std::string scheme(kScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), &serve, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace quorvel::shell

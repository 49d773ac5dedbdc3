/*
 * Builds the requests without sending them. Each takes its address from service_url when it is
 * called, so a changed base address applies to the next request built. The GET calls put their
 * values in the query, the POST call in a JSON body.
 */
#include "remote/service_requests.h"

#include "remote/service_url.h"
#include "storage/schema.h"

namespace quorvel::remote {

namespace {
// Built during static initialisation, so requests must not be made from another file's static
// initialiser, which may run first.
const std::string kClient(schema::kAppVersion);
}  // namespace

HttpRequest extensions_request() {
    // Values are given unescaped; escaping the commas of the expand list here would encode them
    // twice.
    return HttpRequest::from_method(HttpMethod::Get, service_url(kExtensionsPath))
        .add_get("client", kClient)
        .add_get("expand", std::string(kCatalogueExpand));
}

HttpRequest latest_request() {
    return HttpRequest::from_method(HttpMethod::Get, service_url(kLatestPath))
        .add_get("client", kClient);
}

HttpRequest authorize_request(const std::string& extension_id, const std::string& version,
                              const std::string& theme_color) {
    auto request = HttpRequest::from_method(HttpMethod::Post, service_url(kAuthorizePath));
    request.json = Json::object();
    request.json["client"] = kClient;
    request.json["extension_id"] = extension_id;
    request.json["version"] = version;
    request.json["theme_color"] = theme_color;
    return request;
}

HttpRequest download_request(const std::string& extension_id, const std::string& version) {
    return HttpRequest::from_method(HttpMethod::Get, service_url(kDownloadPath))
        .add_get("extension_id", extension_id)
        .add_get("version", version);
}

}  // namespace quorvel::remote

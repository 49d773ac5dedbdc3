// The fixed forms of the four calls to the maker's service. The catalogue,
// latest-version and authorize calls send the application version as
// `client`; the archive download carries it only in the user agent.
#pragma once

#include <string>
#include <string_view>

#include "http/http_request.h"

namespace quorvel::remote {

inline constexpr std::string_view kExtensionsPath = "desktop/extensions";
inline constexpr std::string_view kLatestPath = "desktop/latest";
inline constexpr std::string_view kAuthorizePath = "desktop/authorize";
inline constexpr std::string_view kDownloadPath = "desktop/download";
inline constexpr std::string_view kCatalogueExpand = "features,functions,icon,file,setup";

// GET desktop/extensions?client=0.2.4&expand=features%2Cfunctions%2Cicon%2Cfile%2Csetup
HttpRequest extensions_request();

// GET desktop/latest?client=0.2.4
HttpRequest latest_request();

// POST desktop/authorize with the compact body
// {"client":"0.2.4","extension_id":…,"version":…,"theme_color":…}.
HttpRequest authorize_request(const std::string& extension_id, const std::string& version,
                              const std::string& theme_color);

// GET desktop/download?extension_id=…&version=…: the archive of that
// version of the extension.
HttpRequest download_request(const std::string& extension_id, const std::string& version);

}  // namespace quorvel::remote

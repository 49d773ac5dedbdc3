// Catalogue entries turned into rows of the system database. The row types
// belong to the storage side, so the conversions live here as functions.
#pragma once

#include <string>

#include "extension/extension_record.h"
#include "remote/api_records.h"

namespace quorvel::remote {

// The entry's own fields copied; not installed.
ExtensionRecord extension_record_from_api(const ApiExtension& api);

ExtensionFunctionRecord extension_function_record_from_api(const std::string& extension_id,
                                                           const std::string& name,
                                                           const ApiExtensionFunction& api);

// `default` becomes default_value (absent stays absent); order_index is 0
// until the caller sets the parameter's position.
ExtensionParamRecord extension_param_record_from_api(const std::string& extension_id,
                                                     const std::string& name,
                                                     const ApiExtensionParam& api);

}  // namespace quorvel::remote

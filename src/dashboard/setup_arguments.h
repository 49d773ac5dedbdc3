// The one JSON text an extension's setup function receives for a connection,
// built from what the extension declares and the connection's decrypted
// parameters:
//   1. "prefix": the connection's prefix, when the extension declares a
//      parameter "prefix" and the prefix is not empty (a credential value of
//      that name is never used);
//   2. by the parameter "mode": "vault" adds mode "vault" and goes on;
//      "sample" adds mode "sample" and ends here; anything else adds nothing;
//   3. every declared parameter but "prefix" present in the parameters, with
//      its value (undeclared ones are not sent);
//   4. entries with an empty value removed.
// The setup function must not rely on the order of the keys.
#pragma once

#include <string>

#include "connection/connection_record.h"
#include "extension/extension_record.h"
#include "util/ordered_map.h"

namespace quorvel::dashboard {

using SetupParams = util::OrderedMap<std::string>;

SetupParams setup_arguments(const ExtensionObject& extension, const ConnectionObject& connection,
                            const SetupParams& params);

// The arguments as one compact JSON object of strings.
std::string setup_argument_text(const SetupParams& arguments);

}  // namespace quorvel::dashboard

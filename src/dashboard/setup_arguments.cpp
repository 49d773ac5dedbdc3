/*
 * Chooses which connection parameters an extension's setup receives, then writes them as JSON
 * text. The extension's declared parameters lead the selection, so a value it does not declare is
 * left out; the mode entries are the exception.
 */
#include "dashboard/setup_arguments.h"

#include "util/json.h"

namespace quorvel::dashboard {

SetupParams setup_arguments(const ExtensionObject& extension, const ConnectionObject& connection,
                            const SetupParams& params) {
    SetupParams arguments;
    if (extension.params.find("prefix") != nullptr && !connection.prefix.empty()) {
        arguments.insert("prefix", connection.prefix);
    }
    const std::string* mode = params.find("mode");
    if (mode != nullptr && *mode == "sample") {
        arguments.insert("mode", "sample");
        // Nothing here can be empty: the prefix was tested above and the mode is fixed.
        return arguments;
    }
    if (mode != nullptr && *mode == "vault") arguments.insert("mode", "vault");
    for (const auto& [name, declared] : extension.params) {
        (void)declared;
        if (name == "prefix") continue;
        if (const std::string* value = params.find(name)) arguments.insert(name, *value);
    }
    SetupParams kept;
    for (const auto& [name, value] : arguments) {
        // Only values copied from params in the loop above can be empty.
        if (!value.empty()) kept.insert(name, value);
    }
    return kept;
}

std::string setup_argument_text(const SetupParams& arguments) {
    Json object = Json::object();
    for (const auto& [name, value] : arguments) object[name] = value;
    return util::dump_compact(object);
}

}  // namespace quorvel::dashboard

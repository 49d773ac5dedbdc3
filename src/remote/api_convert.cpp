/*
 * Copies catalogue entries into database rows, one function for each kind of row. The extension
 * row leaves out the entry's functions and setup_config, so a caller has to convert those one by
 * one with the other two functions. It supplies the extension id and the name itself, since the
 * function and parameter entries contain neither.
 */
#include "remote/api_convert.h"

namespace quorvel::remote {

ExtensionRecord extension_record_from_api(const ApiExtension& api) {
    ExtensionRecord r;
    r.extension_id = api.extension_id;
    r.revision = api.revision;
    r.name = api.name;
    r.version = api.version;
    r.title = api.title;
    r.short_ = api.short_;
    r.long_ = api.long_;
    r.about_url = api.about_url;
    r.setup_func = api.setup_func;
    r.file_name = api.file_name;
    r.features = api.features;
    r.icon_color = api.icon_color;
    r.icon_base64 = api.icon_base64;
    // Set whatever the database already holds, so a caller that wants to keep an installed state
    // must restore it afterwards.
    r.is_installed = false;
    return r;
}

ExtensionFunctionRecord extension_function_record_from_api(const std::string& extension_id,
                                                           const std::string& name,
                                                           const ApiExtensionFunction& api) {
    // Filled by position: the first two are both strings, so swapping them would still compile.
    return {extension_id, name, api.complete};
}

ExtensionParamRecord extension_param_record_from_api(const std::string& extension_id,
                                                     const std::string& name,
                                                     const ApiExtensionParam& api) {
    ExtensionParamRecord r;
    r.extension_id = extension_id;
    r.name = name;
    r.label = api.label;
    r.data_type = api.data_type;
    r.default_value = api.default_value;
    r.is_required = api.is_required;
    r.order_index = 0;
    return r;
}

}  // namespace quorvel::remote

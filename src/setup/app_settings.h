// AppSettings: the application's fixed facts and its folders, as the
// settings screens show them (get_settings' answer, keys in field order).
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "fields/field.h"

namespace quorvel {

// The maker, as the About screen names it; build configuration.
inline constexpr std::string_view kProviderName = "Pellimore";
inline constexpr std::string_view kProviderUrl = "https://pellimore.com";

struct AppSettings {
    std::string app_name;
    std::string app_version;
    std::string app_copyright;  // the year of the About screen's copyright row
    std::string app_feedback_url;
    std::string app_provider_name;
    std::string app_provider_url;
    std::string app_support_url;
    std::string extensions_folder;
    std::string sqlite_version;
    std::string default_task_db;

    static constexpr auto fields() {
        using R = AppSettings;
        return std::tuple{field("app_name", &R::app_name),
                          field("app_version", &R::app_version),
                          field("app_copyright", &R::app_copyright),
                          field("app_feedback_url", &R::app_feedback_url),
                          field("app_provider_name", &R::app_provider_name),
                          field("app_provider_url", &R::app_provider_url),
                          field("app_support_url", &R::app_support_url),
                          field("extensions_folder", &R::extensions_folder),
                          field("sqlite_version", &R::sqlite_version),
                          field("default_task_db", &R::default_task_db)};
    }
    bool operator==(const AppSettings&) const = default;
};

}  // namespace quorvel

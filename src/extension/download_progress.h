// The payload of "download-progress": bytes written so far (never above the
// declared size), the declared size, and the average speed in MiB/s.
#pragma once

#include <cstdint>
#include <tuple>

#include "fields/field.h"

namespace quorvel {

struct AppDownloadProgress {
    std::uint64_t downloaded = 0;
    std::uint64_t total_size = 0;
    double speed = 0;

    static constexpr auto fields() {
        using R = AppDownloadProgress;
        return std::tuple{field("downloaded", &R::downloaded), field("total_size", &R::total_size),
                          field("speed", &R::speed)};
    }
};

// bytes / seconds / 1024 / 1024; 0 when no time has passed.
inline double mib_per_second(std::uint64_t bytes, double seconds) {
    return seconds > 0 ? static_cast<double>(bytes) / seconds / 1024.0 / 1024.0 : 0.0;
}

}  // namespace quorvel

// The default window icon: the application icon at 32 by 32 pixels, four
// bytes per pixel (red, green, blue, alpha, not premultiplied), compiled in
// from icons/32x32.rgba. Windows that set no icon of their own show it.
#pragma once

#include <cstddef>
#include <span>

namespace quorvel::shell {

inline constexpr int kWindowIconSize = 32;
inline constexpr std::size_t kWindowIconBytes = 32 * 32 * 4;
extern const unsigned char kWindowIconRgba[kWindowIconBytes];

// Makes the 32 x 32 RGBA image (kWindowIconBytes of static storage) the
// default icon of every window; main thread only.
void set_default_window_icon(std::span<const unsigned char> rgba);

}  // namespace quorvel::shell

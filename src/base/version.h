#pragma once

namespace pi {
inline constexpr const char* APP_VERSION = "2026.04.09.2";
}

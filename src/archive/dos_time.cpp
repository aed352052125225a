#include "archive/dos_time.h"

#include <chrono>
#include <ctime>
#include <mutex>

namespace pi::archive {

DosDateTime to_dos_date_time(std::filesystem::file_time_type t) {
    auto sys = std::chrono::file_clock::to_sys(t);
    std::time_t tt = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(sys));
    std::tm tm{};
    {
        // std::localtime is the portable call; its result is shared, hence the lock.
        static std::mutex m;
        std::lock_guard lock(m);
        const std::tm* p = std::localtime(&tt);
        if (!p) return {0, (1 << 5) | 1}; // 1980-01-01 00:00
        tm = *p;
    }
    int year = tm.tm_year + 1900;
    if (year < 1980) return {0, (1 << 5) | 1};
    if (year > 2107) return {(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
    return {static_cast<std::uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2),
            static_cast<std::uint16_t>((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday)};
}

} // namespace pi::archive

// MS-DOS date and time fields of ZIP headers, in local time.
#pragma once

#include <cstdint>
#include <filesystem>

namespace pi::archive {

struct DosDateTime {
    std::uint16_t time = 0;
    std::uint16_t date = 0;
};

// Clamped to the years the format can hold (1980-2107); seconds rounded down to even.
DosDateTime to_dos_date_time(std::filesystem::file_time_type t);

} // namespace pi::archive

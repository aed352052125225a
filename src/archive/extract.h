// Extraction with the link test it relies on passed in (internal to archive/): Windows shows
// links only by an attribute that a test machine cannot always produce, so tests hand in fakes.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "os/files.h"

namespace pi::archive {

// Called from the extraction's worker threads at once.
struct LinkChecks {
    std::function<bool(const std::filesystem::path&)> is_link;     // the path itself, unfollowed
    std::function<void(const std::filesystem::path&)> remove_link; // the link, never its target
    // What is at the path, unfollowed; tests stand in for the aliases of names (8.3 short names)
    // that only Windows makes.
    std::function<std::optional<os::FileId>(const std::filesystem::path&)> file_id = os::file_id_of;
};
LinkChecks os_link_checks();

void extract_zip(const std::filesystem::path& zip, const std::filesystem::path& target, unsigned threads,
                 const LinkChecks& links);

} // namespace pi::archive

// Extraction with the link test it relies on passed in (internal to archive/): Windows shows
// links only by an attribute that a test machine cannot always produce, so tests hand in fakes.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "os/files.h"
#include "os/fs.h"

namespace pi::archive {

// Called from the extraction's worker threads at once.
struct LinkChecks {
    std::function<bool(const std::filesystem::path&)> is_link;     // the path itself, unfollowed
    std::function<void(const std::filesystem::path&)> remove_link; // the link, never its target
    // The name the file system keeps for what is at the path, unfollowed (os::stored_name);
    // asked only of a name found taken. Tests stand in for the aliases of names (8.3 short
    // names) that only Windows makes.
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> stored_name =
        os::stored_name;
};
LinkChecks os_link_checks();

// Where the archive's bytes come from: `name` for messages, `open` for a reader of that one file
// (called once for the directory and once per thread).
struct ArchiveSource {
    std::filesystem::path name;
    std::function<os::PositionedReader()> open;
    static ArchiveSource at(const std::filesystem::path& zip); // opened by its name
};

void extract_zip(const std::filesystem::path& zip, const std::filesystem::path& target, unsigned threads,
                 const LinkChecks& links);
void extract_zip(const ArchiveSource& source, const std::filesystem::path& target, unsigned threads,
                 const LinkChecks& links);

} // namespace pi::archive

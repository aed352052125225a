// The ZIP reader and extraction on hostile archives: no crash, no hang, bounded memory (run.sh
// sets the limits), nothing written outside the target folder and no link created anywhere.
#include <map>
#include <set>
#include <stdexcept>

#include "archive/zip.h"
#include "fuzz/fuzz_support.h"
#include "os/files.h"

namespace fs = std::filesystem;

namespace {

std::string u8(const fs::path& p) {
    auto s = p.generic_u8string();
    return std::string(s.begin(), s.end());
}

// The cleaning rule's promise for any name: a relative path that never climbs.
void check_entry_path(std::string_view name) {
    fs::path rel = pi::archive::safe_entry_path(name);
    PI_REQUIRE(!rel.has_root_path(), "safe_entry_path kept a root: " + pi::fuzz::escaped(name));
    for (const auto& part : rel)
        PI_REQUIRE(part != ".." && part != "." && !part.empty(),
                   "safe_entry_path kept '" + u8(part) + "' of " + pi::fuzz::escaped(name));
}

// Everything below `parent` after the run: only `target` and what lies inside it, and no links.
void check_tree(const fs::path& parent, const fs::path& target) {
    for (const auto& e : fs::directory_iterator(parent))
        PI_REQUIRE(e.path() == target, "written outside the target folder: " + u8(e.path()));
    for (const auto& e : fs::recursive_directory_iterator(parent))
        PI_REQUIRE(!e.is_symlink(), "a link was created: " + u8(e.path()));
}

// On success every entry that won its name is there as a regular file of the declared size.
void check_result(const std::vector<pi::archive::ZipEntry>& entries, const fs::path& target) {
    std::map<std::string, const pi::archive::ZipEntry*> winners;
    for (const auto& e : entries) {
        fs::path rel = pi::archive::safe_entry_path(e.name);
        if (rel.empty()) continue;
        if (e.is_directory) {
            PI_REQUIRE(fs::is_directory(target / rel), "folder entry missing: " + e.name);
        } else {
            winners[u8(rel)] = &e;
        }
    }
    for (const auto& [rel, e] : winners) {
        fs::path p = target / fs::path(std::u8string(rel.begin(), rel.end()));
        PI_REQUIRE(fs::is_regular_file(fs::symlink_status(p)), "file entry missing: " + rel);
        PI_REQUIRE(fs::file_size(p) == e->size, "size differs from the central directory: " + rel);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    fs::path run = pi::fuzz::scratch().fresh("zip");
    fs::path zip = run / "input.zip";
    fs::path parent = run / "parent";
    fs::path target = parent / "target";
    fs::create_directory(parent);
    pi::os::write_whole_file(zip, bytes);

    std::vector<pi::archive::ZipEntry> entries;
    bool listed = false;
    try {
        entries = pi::archive::read_central_directory(zip);
        listed = true;
    } catch (const pi::archive::ZipError&) {
    }
    for (const auto& e : entries)
        check_entry_path(e.name);

    bool extracted = false;
    try {
        pi::archive::extract_zip(zip, target, 1);
        extracted = true;
    } catch (const pi::archive::ZipError&) {
    } catch (const fs::filesystem_error&) {
        // Entries that clash with each other (a file where a folder must go) are the file
        // system's failures.
    }
    PI_REQUIRE(!extracted || listed, "extracted an archive whose central directory was refused");
    check_tree(parent, target);
    if (extracted) check_result(entries, target);
    return 0;
}

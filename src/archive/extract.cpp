// Extraction in parallel with the result of unpacking in archive order: folders are made first,
// then of every name only the last entry is written (the others are still read, so a damaged
// entry fails the run as it would in order). No two threads ever write the same file.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "archive/central_directory.h"
#include "archive/entry_name.h"
#include "archive/entry_reader.h"
#include "archive/extract.h"
#include "archive/zip_format.h"
#include "os/files.h"
#include "os/fs.h"
#include "os/os.h"
#include "text/text.h"

namespace pi::archive {
namespace fs = std::filesystem;

namespace {

// The entry's path below the target as plain text: a path of components for each of tens of
// thousands of entries would cost more memory than the rest of the plan.
struct Task {
    std::size_t index;         // of the entry in the directory
    fs::path::string_type rel; // empty: read and check only
    bool header_only = false;  // a folder's or a nameless entry's: only its local header is checked
};

// The keys of the files this extraction writes (entry_key): a name found taken whose file the
// file system keeps under another planned name is one this extraction writes.
using Planned = std::unordered_map<std::string, std::size_t>;

// Refusals that the directory shows come before anything is written: a device name must not
// even be opened (on Windows "COM1" is the serial port).
void check_inside(const fs::path& zip, const ZipEntry& entry, const fs::path& rel) {
    bool ok = !rel.empty() && !rel.has_root_path();
    for (const auto& part : rel)
        if (part == ".." || part == "." || part.has_root_path()) ok = false;
    if (!ok) fail_entry(zip, entry, "its path leads outside the target folder");
    std::string_view refusal = name_refusal(rel);
    if (!refusal.empty()) fail_entry(zip, entry, refusal);
}

// The limits (zip.h) are checked before anything is written, so that a hostile package ends at once.

[[noreturn]] void refuse(const fs::path& zip, const std::string& detail) {
    throw ZipError("Refused ZIP archive '" + os::utf8(zip) + "': " + detail);
}

// The path's length as Windows counts it.
std::size_t utf16_units(const fs::path& p) {
    std::size_t n = 0;
    for (char32_t c : text::to_u32(os::utf8(p)))
        n += c > 0xFFFF ? 2 : 1;
    return n;
}

// Entries are named by number: a name past these limits is too long to show.
void check_limits(const fs::path& zip, const fs::path& target, std::size_t index, const ZipEntry& entry,
                  const fs::path& rel) {
    const std::string which = "entry " + std::to_string(index + 1);
    std::size_t parts = static_cast<std::size_t>(std::distance(rel.begin(), rel.end()));
    std::size_t depth = entry.is_directory ? parts : parts - 1;
    if (depth > max_depth)
        refuse(zip, which + " lies " + std::to_string(depth) + " folders deep, more than the " +
                        std::to_string(max_depth) + " a driver package may use");
    std::size_t length = utf16_units(target / rel),
                limit = entry.is_directory ? max_folder_path : max_file_path;
    if (length > limit)
        refuse(zip, which + " would have a path of " + std::to_string(length) +
                        " UTF-16 units in the workspace, more than the " + std::to_string(limit) +
                        " that Windows allows a " + (entry.is_directory ? "folder" : "file") +
                        " without long paths");
}

std::string mib(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

void check_sizes(const fs::path& zip, std::size_t index, const ZipEntry& entry, std::uint64_t& total) {
    const std::string which = "entry " + std::to_string(index + 1);
    if (entry.size >= ratio_from_size && entry.size / max_ratio > entry.compressed_size)
        refuse(zip, which + " would unpack " + std::to_string(entry.compressed_size) + " bytes to " +
                        std::to_string(entry.size) + ", more than " + std::to_string(max_ratio) +
                        " times their size, as no driver file does");
    total += std::min(entry.size, max_total_size + 1);
    if (total > max_total_size)
        refuse(zip, "it would unpack to more than the " + mib(max_total_size) +
                        " a driver package may hold (at entry " + std::to_string(index + 1) + ")");
}

// Makes target/rel a real folder, one component at a time: a link in the way is replaced by a
// folder rather than followed.
class FolderMaker {
  public:
    FolderMaker(fs::path target, const LinkChecks& links) : target_(std::move(target)), links_(links) {}

    void make(const fs::path& rel) {
        fs::path cur = target_, sub;
        for (const auto& part : rel) {
            cur /= part;
            sub /= part;
            if (!done_.insert(entry_key(sub)).second) continue;
            // Most often nothing is there: then making the folder is the only call.
            std::error_code ec;
            if (fs::create_directory(cur, ec)) continue;
            if (ec && ec != std::errc::file_exists)
                throw fs::filesystem_error("cannot create directory", cur, ec);
            if (links_.is_link(cur)) {
                links_.remove_link(cur);
                fs::create_directory(cur);
            } else if (os::entry_kind(cur, ec) != os::EntryKind::folder) {
                throw fs::filesystem_error("cannot create folder, a file is in the way", cur,
                                           ec ? ec : std::make_error_code(std::errc::not_a_directory));
            }
        }
    }

  private:
    fs::path target_;
    const LinkChecks& links_;
    std::unordered_set<std::string> done_;
};

void remove_or_throw(const fs::path& entry) {
    std::error_code ec;
    os::remove_entry(entry, ec);
    if (ec) throw fs::filesystem_error("cannot remove", entry, ec);
}

// Most often nothing is at the name: then creating the file is the only call. Otherwise what is
// there goes first: a link is removed, never followed, and a file is removed rather than
// truncated, so that a hard link in its place does not carry the write away. A file that this
// extraction writes under another name is never replaced: entries of one name were planned as
// one, so a name that the file system keeps as another planned name means the package holds
// names that alias (an 8.3 short name). Only a taken name costs that question; a file being
// written is held open without delete sharing, so on Windows removing it fails all the same.
os::NewFile create_replacing(const fs::path& zip, const ZipEntry& entry, const fs::path& rel,
                             const fs::path& file, const LinkChecks& links, const Planned& planned) {
    if (auto out = os::NewFile::create(file)) return std::move(*out);
    if (links.is_link(file)) {
        links.remove_link(file);
    } else {
        std::error_code ec;
        os::EntryKind kind = os::entry_kind(file, ec);
        if (ec) throw fs::filesystem_error("cannot examine what is in the way", file, ec);
        if (kind == os::EntryKind::folder)
            throw fs::filesystem_error("cannot replace a folder by a file", file,
                                       std::make_error_code(std::errc::is_a_directory));
        auto stored = links.stored_name(file);
        std::string key = stored ? entry_key(rel.parent_path() / *stored) : std::string();
        if (stored && key != entry_key(rel) && planned.count(key))
            fail_entry(zip, entry,
                       "another entry was written to the same file under a name that Windows takes as "
                       "this one; the package is damaged");
        if (kind != os::EntryKind::none) remove_or_throw(file);
    }
    // Something there again means someone is racing us: a failure, not a loop.
    if (auto out = os::NewFile::create(file)) return std::move(*out);
    throw fs::filesystem_error("cannot create file", file, std::make_error_code(std::errc::file_exists));
}

void write_entry(const fs::path& zip, EntryReader& reader, const fs::path& target, const ZipEntry& entry,
                 const Task& task, const LinkChecks& links, const Planned& planned) {
    const fs::path rel(task.rel);
    os::NewFile out = create_replacing(zip, entry, rel, target / rel, links, planned);
    reader.read(entry, [&](const unsigned char* p, std::size_t n) { out.write(p, n); });
    out.close();
}

// Of a growing archive: the entry's local header, once the copy has reached it, and its data
// against the entry that follows it in the archive, before any of its data is read.
void check_local_header(const fs::path& zip, EntryReader& reader, CentralDirectory& dir, std::size_t index,
                        const Successor& next) {
    ZipEntry& e = dir.entries[index];
    unsigned char h[format::local_header_size];
    reader.read_local_header(e, h);
    e.data_offset = local_data_offset(zip, e, h, dir.data_end);
    if (next.index && e.data_offset + e.compressed_size > next.begin)
        fail_overlap(zip, dir, index, *next.index);
}

class Runner {
  public:
    // With `growing`, each entry's local header is checked as the copy reaches it.
    Runner(const ArchiveSource& source, const fs::path& target, CentralDirectory& dir,
           const std::vector<Task>& tasks, const Planned& planned, const LinkChecks& links,
           GrowingArchive* growing)
        : source_(source), target_(target), dir_(dir), tasks_(tasks), planned_(planned), links_(links),
          growing_(growing) {
        if (growing_) successors_ = successors(dir_);
    }

    void run(unsigned threads) {
        if (threads <= 1) {
            work();
        } else {
            std::vector<std::jthread> pool;
            for (unsigned i = 0; i < threads; ++i)
                pool.emplace_back([this] { work(); });
        }
        if (failure_) std::rethrow_exception(failure_);
    }

  private:
    void work() {
        try {
            EntryReader reader(source_.name, source_.open(), dir_.data_end, growing_);
            for (;;) {
                std::size_t i = next_.fetch_add(1);
                if (i >= tasks_.size() || i > failed_at_.load()) return;
                try {
                    const Task& t = tasks_[i];
                    if (growing_)
                        check_local_header(source_.name, reader, dir_, t.index, successors_[t.index]);
                    const ZipEntry& e = dir_.entries[t.index];
                    if (t.header_only) continue;
                    if (t.rel.empty())
                        reader.read(e, [](const unsigned char*, std::size_t) {});
                    else
                        write_entry(source_.name, reader, target_, e, t, links_, planned_);
                } catch (...) {
                    fail(i, std::current_exception());
                }
            }
        } catch (...) {
            fail(0, std::current_exception());
        }
    }

    // Of several failures the one of the earliest entry is reported, as unpacking in order would.
    void fail(std::size_t i, std::exception_ptr e) {
        std::lock_guard lock(m_);
        if (!failure_ || i < failed_at_.load()) {
            failure_ = e;
            failed_at_ = i;
        }
    }

    const ArchiveSource& source_;
    const fs::path& target_;
    CentralDirectory& dir_;
    const std::vector<Task>& tasks_;
    const Planned& planned_;
    const LinkChecks& links_;
    GrowingArchive* growing_;
    std::vector<Successor> successors_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> failed_at_{SIZE_MAX};
    std::mutex m_;
    std::exception_ptr failure_;
};

// Threads beyond a few stop paying: decompression scales, but the writes meet in the file
// system. Measured on 16 cores (bench/archive/run.sh), 4 threads took half the time of 16.
constexpr unsigned default_threads_at_most = 4;

} // namespace

LinkChecks os_link_checks() {
    return {[](const fs::path& p) {
                std::error_code ec;
                return os::entry_kind(p, ec) == os::EntryKind::link;
            },
            remove_or_throw};
}

ArchiveSource ArchiveSource::at(const fs::path& zip) {
    return {zip, [zip] { return os::PositionedReader(zip); }};
}

void extract_zip(const fs::path& zip, const fs::path& target, unsigned threads) {
    extract_zip(ArchiveSource::at(zip), target, threads, os_link_checks());
}

void extract_zip(const fs::path& zip, const std::function<os::PositionedReader()>& open,
                 const fs::path& target, unsigned threads) {
    extract_zip(ArchiveSource{zip, open}, target, threads, os_link_checks());
}

void extract_zip(const fs::path& zip, const fs::path& target, unsigned threads, const LinkChecks& links) {
    extract_zip(ArchiveSource::at(zip), target, threads, links);
}

namespace {

void extract(const ArchiveSource& source, GrowingArchive* growing, const fs::path& target, unsigned threads,
             const LinkChecks& links) {
    const fs::path& zip = source.name;
    CentralDirectory dir = [&] {
        os::PositionedReader in = source.open();
        auto check_count = [&](std::uint64_t count) {
            if (count > max_entries)
                refuse(zip, "it holds " + std::to_string(count) + " entries, more than the " +
                                std::to_string(max_entries) + " a driver package may hold");
        };
        if (!growing) return read_directory(in, zip, check_count);
        // The local headers wait for the copy; the workers check them.
        ArchiveBytes bytes{growing->size(), [&](std::uint64_t offset, unsigned char* dst, std::size_t n) {
                               growing->read(in, zip, offset, dst, n);
                           }};
        CentralDirectory shown = read_directory(bytes, zip, check_count, false);
        check_ranges_shown(zip, shown);
        return shown;
    }();

    // Plan: every entry checked before anything is written; folders; the last entry per name.
    std::vector<Task> tasks;
    Planned last; // key -> index in tasks
    std::vector<fs::path::string_type> folders;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < dir.entries.size(); ++i) {
        const ZipEntry& e = dir.entries[i];
        std::string_view refusal = namespace_refusal(e.name);
        if (!refusal.empty()) fail_entry(zip, e, refusal);
        const fs::path rel = safe_entry_path(e.name);
        if (rel.empty()) {
            if (growing) tasks.push_back({i, {}, true});
            continue;
        }
        check_limits(zip, target, i, e, rel);
        check_inside(zip, e, rel);
        if (e.is_directory) {
            folders.push_back(rel.native());
            if (growing) tasks.push_back({i, {}, true});
            continue;
        }
        check_supported(zip, e);
        check_sizes(zip, i, e, total);
        if (rel.has_parent_path() && (folders.empty() || folders.back() != rel.parent_path().native()))
            folders.push_back(rel.parent_path().native());
        // Of entries of one name the last is written; the earlier ones are still read.
        auto [at, added] = last.try_emplace(entry_key(rel), tasks.size());
        if (!added) {
            tasks[at->second].rel.clear();
            at->second = tasks.size();
        }
        tasks.push_back({i, rel.native()});
    }

    fs::create_directories(target);
    FolderMaker maker(target, links);
    for (const auto& folder : folders)
        maker.make(fs::path(folder));
    folders = {};

    if (threads == 0) threads = std::clamp(os::usable_cores(), 1u, default_threads_at_most);
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, tasks.size()));
    Runner(source, target, dir, tasks, last, links, growing).run(threads);
}

} // namespace

void extract_zip(const ArchiveSource& source, const fs::path& target, unsigned threads,
                 const LinkChecks& links) {
    extract(source, nullptr, target, threads, links);
}

void extract_zip(const fs::path& zip, const std::function<os::PositionedReader()>& open,
                 GrowingArchive& growing, const fs::path& target, unsigned threads) {
    extract(ArchiveSource{zip, open}, &growing, target, threads, os_link_checks());
}

} // namespace pi::archive

// Extraction in parallel with the result of unpacking in archive order: folders are made first,
// then of every name only the last entry is written (the others are still read, so a damaged
// entry fails the run as it would in order). No two threads ever write the same file.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "archive/file_io.h"
#include "archive/zip_reader.h"
#include "os/os.h"
#include "os/text.h"

namespace pi::archive {
namespace fs = std::filesystem;

namespace {

struct Task {
    const ZipEntry* entry;
    fs::path path; // empty: read and check only
};

// Names that the target's file system takes as one are one name here (Windows ignores case).
std::string name_key(const fs::path& rel) {
    auto generic = rel.generic_u8string();
    std::string key(generic.begin(), generic.end());
    return os::is_windows() ? text::ascii_lower(key) : key;
}

// The lexical check after cleaning: relative, no root, nothing that climbs.
// Windows opens a device, not a file, for these names in any folder and with any extension
// ("NUL.txt", "com1.inf"), so writing such an entry would leave the target folder.
bool is_device_name(const fs::path& part) {
    std::string name = os::utf8(part);
    name = name.substr(0, name.find('.'));
    while (!name.empty() && (name.back() == ' ' || name.back() == ':'))
        name.pop_back();
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL" || name == "CONIN$" ||
        name == "CONOUT$")
        return true;
    if ((name.rfind("COM", 0) == 0 || name.rfind("LPT", 0) == 0) && name.size() > 3) {
        std::string tail = name.substr(3);
        return (tail.size() == 1 && tail[0] >= '0' && tail[0] <= '9') || tail == "\xC2\xB9" ||
               tail == "\xC2\xB2" || tail == "\xC2\xB3";
    }
    return false;
}

void check_inside(const fs::path& zip, const ZipEntry& entry, const fs::path& rel) {
    bool ok = !rel.empty() && !rel.has_root_path();
    for (const auto& part : rel)
        if (part == ".." || part == "." || part.has_root_path()) ok = false;
    if (!ok) fail_entry(zip, entry, "its path leads outside the target folder");
    for (const auto& part : rel)
        if (is_device_name(part)) fail_entry(zip, entry, "its name is that of a device");
}

// Makes target/rel a real folder, one component at a time: a link in the way is replaced by a
// folder rather than followed.
class FolderMaker {
  public:
    explicit FolderMaker(fs::path target) : target_(std::move(target)) {}

    void make(const fs::path& rel) {
        fs::path cur = target_, sub;
        for (const auto& part : rel) {
            cur /= part;
            sub /= part;
            if (!done_.insert(name_key(sub)).second) continue;
            auto st = fs::symlink_status(cur);
            if (fs::is_symlink(st)) {
                fs::remove(cur);
                fs::create_directory(cur);
            } else if (!fs::exists(st)) {
                fs::create_directory(cur);
            } else if (!fs::is_directory(st)) {
                throw fs::filesystem_error("cannot create folder, a file is in the way", cur,
                                           std::make_error_code(std::errc::not_a_directory));
            }
        }
    }

  private:
    fs::path target_;
    std::unordered_set<std::string> done_;
};

void write_entry(EntryReader& reader, const Task& task) {
    auto st = fs::symlink_status(task.path);
    if (fs::is_directory(st))
        throw fs::filesystem_error("cannot replace a folder by a file", task.path,
                                   std::make_error_code(std::errc::is_a_directory));
    // Removed, not truncated: a link (symbolic or hard) in its place must not carry the write away.
    if (fs::exists(st) || fs::is_symlink(st)) fs::remove(task.path);
    std::ofstream out = open_for_writing(task.path);
    reader.read(*task.entry, [&](const unsigned char* p, std::size_t n) {
        out.write(reinterpret_cast<const char*>(p), static_cast<std::streamsize>(n));
        if (!out) throw_io_error("cannot write file", task.path);
    });
    out.close();
    if (!out) throw_io_error("cannot write file", task.path);
}

class Runner {
  public:
    Runner(const fs::path& zip, std::uint64_t data_end, const std::vector<Task>& tasks)
        : zip_(zip), data_end_(data_end), tasks_(tasks) {}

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
            EntryReader reader(zip_, data_end_);
            for (;;) {
                std::size_t i = next_.fetch_add(1);
                if (i >= tasks_.size() || i > failed_at_.load()) return;
                try {
                    const Task& t = tasks_[i];
                    if (t.path.empty())
                        reader.read(*t.entry, [](const unsigned char*, std::size_t) {});
                    else
                        write_entry(reader, t);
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

    const fs::path& zip_;
    std::uint64_t data_end_;
    const std::vector<Task>& tasks_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> failed_at_{SIZE_MAX};
    std::mutex m_;
    std::exception_ptr failure_;
};

// Threads beyond a few stop paying: decompression scales, but the writes meet in the file
// system. Measured on 16 cores (bench/archive/run.sh), 4 threads took half the time of 16.
constexpr unsigned default_threads_at_most = 4;

} // namespace

void extract_zip(const fs::path& zip, const fs::path& target, unsigned threads) {
    CentralDirectory dir = read_directory(zip);

    // Plan: every entry checked before anything is written; folders; the last entry per name.
    std::vector<fs::path> rel(dir.entries.size());
    std::unordered_map<std::string, std::size_t> last;
    std::vector<std::size_t> folders;
    for (std::size_t i = 0; i < dir.entries.size(); ++i) {
        const ZipEntry& e = dir.entries[i];
        rel[i] = safe_entry_path(e.name);
        if (rel[i].empty()) continue;
        check_inside(zip, e, rel[i]);
        if (e.is_directory) {
            folders.push_back(i);
        } else {
            check_supported(zip, e);
            last[name_key(rel[i])] = i;
            if (rel[i].has_parent_path()) folders.push_back(i);
        }
    }

    fs::create_directories(target);
    FolderMaker maker(target);
    for (std::size_t i : folders)
        maker.make(dir.entries[i].is_directory ? rel[i] : rel[i].parent_path());

    std::vector<Task> tasks;
    for (std::size_t i = 0; i < dir.entries.size(); ++i) {
        if (rel[i].empty() || dir.entries[i].is_directory) continue;
        bool wins = last[name_key(rel[i])] == i;
        tasks.push_back({&dir.entries[i], wins ? target / rel[i] : fs::path()});
    }
    if (threads == 0) threads = std::clamp(os::usable_cores(), 1u, default_threads_at_most);
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, tasks.size()));
    Runner(zip, dir.data_end, tasks).run(threads);
}

} // namespace pi::archive

// Files this program creates for itself: made new at their name, so that nothing planted there
// beforehand (a file, a hard link, a link of any kind) is ever opened or written through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

#include "os/file_handle.h"
#include "os/positioned_reader.h"

namespace pi::os {

// What tells one file from another on a machine, whatever name or link it is reached by (on
// Windows the volume and the file index, so an 8.3 short name and its long name show one file).
struct FileId {
    std::uint64_t volume = 0, file = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
};

// The identity of what is at `path` itself, a link not followed; empty when nothing is there
// or it cannot be opened to ask.
std::optional<FileId> file_id_of(const std::filesystem::path& path);

// A file open for writing that this process has just created. Child processes do not inherit it;
// on Windows others may read it while it is open, not write or delete it.
class NewFile {
  public:
    // Empty when anything is at `file` already, a link included (never followed); every other
    // failure throws filesystem_error "cannot create file". Permissions as the umask or the
    // folder's inherited access list give them.
    static std::optional<NewFile> create(const std::filesystem::path& file);

    NewFile(NewFile&&) noexcept = default;
    NewFile& operator=(NewFile&&) = delete;
    // The destructor closes without a check: a file that matters is close()d.

    // Writes all `n` bytes after what write() wrote before; throws filesystem_error
    // "cannot write file".
    void write(const void* data, std::size_t n) {
        write_at(end_, data, n);
        end_ += n;
    }
    // Writes all `n` bytes at `offset` (over bytes written before); where write() goes on is
    // unchanged.
    void write_at(std::uint64_t offset, const void* data, std::size_t n);
    // A failure that shows only now is a write failure too. The file is closed either way.
    void close();
    // Throws filesystem_error "cannot read file identity".
    FileId id() const;
    // Another handle on this same file for reading, not opened by its name, so it reads what was
    // written here whatever is at the name now. While this file is open nobody else may write it
    // (on Windows). Throws filesystem_error "cannot open file for reading".
    PositionedReader reader() const;

  private:
    NewFile(std::filesystem::path file, std::intptr_t handle) : file_(std::move(file)), handle_(handle) {}

    std::filesystem::path file_;
    FileHandle handle_;
    std::uint64_t end_ = 0;
};

} // namespace pi::os

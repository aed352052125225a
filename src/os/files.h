// Files made new, files read at given offsets, and files read and written in one piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "os/fs.h"
#include "os/unique.h"

namespace pi::os {

class PositionedReader;

// A file open for writing that this process has just created. It is made new at its name, so that
// nothing planted there beforehand (a file, a hard link, a link of any kind) is ever opened or
// written through. Child processes do not inherit it; on Windows others may read it while it is
// open, not write or delete it.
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
    NewFile(std::filesystem::path file, NativeFile handle) : file_(std::move(file)), handle_(handle) {}

    std::filesystem::path file_;
    FileHandle handle_;
    std::uint64_t end_ = 0;
};

// A file read at given offsets, so threads can share one open file: no shared position to seek,
// one system call per read.
class PositionedReader {
  public:
    explicit PositionedReader(const std::filesystem::path& file); // throws filesystem_error
    // An open file of this process's own; `file` names it in errors.
    PositionedReader(std::filesystem::path file, FileHandle handle)
        : file_(std::move(file)), handle_(std::move(handle)) {}
    PositionedReader(PositionedReader&&) noexcept = default;
    PositionedReader& operator=(PositionedReader&&) = delete;

    std::uint64_t size() const;
    // Fills `dst` with up to `n` bytes from `offset`; fewer only where the file ends.
    std::size_t read_at(std::uint64_t offset, unsigned char* dst, std::size_t n);

  private:
    std::filesystem::path file_;
    FileHandle handle_;
};

// The file's bytes. Throws std::filesystem::filesystem_error "Cannot read file" with the reason
// (a folder, a missing file, a read error).
std::string read_whole_file(const std::filesystem::path& file);

// Makes `file` hold exactly `bytes`, replacing what was there. Throws
// std::filesystem::filesystem_error `what` with the system's reason (a full disk, a folder in
// the way).
void write_whole_file(const std::filesystem::path& file, std::string_view bytes,
                      const char* what = "Cannot write file");

// The same for a file of the program's own in a folder it keeps: `file` is created new (NewFile),
// and a file or link at the name is removed first, never opened, so a hard link or a link planted
// there does not carry the write elsewhere. A folder there, or something there again at once, is
// a failure.
void write_new_file(const std::filesystem::path& file, std::string_view bytes,
                    const char* what = "Cannot write file");

} // namespace pi::os

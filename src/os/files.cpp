// The portable part of files.h: whole files through the standard streams.
#include "os/files.h"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace pi::os {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail_read(const fs::path& file, std::error_code ec) {
    throw fs::filesystem_error("Cannot read file", file, ec);
}

// The stream's failures leave the system's reason in errno, when there is one.
std::error_code last_error() { return std::error_code(errno ? errno : EIO, std::generic_category()); }

} // namespace

std::string read_whole_file(const fs::path& file) {
    std::error_code ec;
    fs::file_status st = fs::status(file, ec);
    if (ec) fail_read(file, ec);
    // A folder opens as a stream on POSIX and only fails at reading; say what it is.
    if (fs::is_directory(st)) fail_read(file, std::make_error_code(std::errc::is_a_directory));
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) fail_read(file, last_error());
    std::uintmax_t size = fs::file_size(file, ec);
    // One read of the whole file when its size is known; the loop only catches a file that grew.
    std::size_t chunk = ec ? std::size_t{1} << 16 : static_cast<std::size_t>(size) + 1;
    std::string data;
    for (;;) {
        std::size_t old = data.size();
        data.resize(old + chunk);
        in.read(data.data() + old, static_cast<std::streamsize>(chunk));
        data.resize(old + static_cast<std::size_t>(in.gcount()));
        if (!in) break;
        chunk = std::size_t{1} << 16;
    }
    if (in.bad()) fail_read(file, std::make_error_code(std::errc::io_error));
    return data;
}

void write_whole_file(const fs::path& file, std::string_view bytes, const char* what) {
    errno = 0;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (out) out.close();
    if (!out) throw fs::filesystem_error(what, file, last_error());
}

namespace {

std::optional<NewFile> create_replacing(const fs::path& file, const char* what) {
    if (auto out = NewFile::create(file)) return out;
    std::error_code ec;
    // A folder in the way is not ours to remove.
    if (entry_kind(file, ec) == EntryKind::folder) ec = std::make_error_code(std::errc::is_a_directory);
    if (!ec) remove_entry(file, ec);
    if (ec) throw fs::filesystem_error(what, file, ec);
    return NewFile::create(file);
}

} // namespace

void write_new_file(const fs::path& file, std::string_view bytes, const char* what) {
    auto out = create_replacing(file, what);
    if (!out) throw fs::filesystem_error(what, file, std::make_error_code(std::errc::file_exists));
    try {
        out->write(bytes.data(), bytes.size());
        out->close();
    } catch (const fs::filesystem_error& e) {
        throw fs::filesystem_error(what, file, e.code());
    }
}

} // namespace pi::os

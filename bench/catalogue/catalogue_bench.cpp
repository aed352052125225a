// Driver preparation as the program does it once per start, to be timed from outside beside
// bsdtar (run.sh), and the INF scan against merely decoding the file, from paired runs.
//
//   catalogue_bench prepare PACKAGE WORKSPACE [SHA256]   one prepare_drivers run into an empty
//                                                        folder; with the digest, as the release
//                                                        does it (the package pinned)
//   catalogue_bench floor PACKAGE WORKSPACE     the least that preparation can cost: the copy, the
//                                               package read through, and the same files written
//                                               from memory by as many threads, nothing decoded
//   catalogue_bench copy-rw|copy-system PACKAGE COPY   the copy alone, by reading and writing or
//                                                      by the system's own copy
//   catalogue_bench sha256 FILE                 the system's SHA-256 of a file, as the release reads it
//   catalogue_bench scan-vs-decode INF
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "archive/zip.h"
#include "catalogue/catalogue.h"
#include "os/files.h"
#include "os/os.h"
#include "os/sha256.h"
#include "paired.h"
#include "text/text.h"

namespace fs = std::filesystem;

namespace {

int scan_vs_decode(const fs::path& inf) {
    const double mb = fs::file_size(inf) / 1e6;
    std::size_t names = 0, chars = 0;
    // Each measurement frees what it allocated before the next one starts.
    auto read_and_decode = [&] {
        std::ifstream in(inf, std::ios::binary);
        std::string bytes(fs::file_size(inf), '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        auto text = pi::text::utf16_to_utf8(std::string_view(bytes).substr(2), false);
        chars = text ? text->size() : 0;
    };
    auto p = pi::bench::run_pairs(
        7, [&] { names = pi::catalogue::parse_inf_for_models(inf).size(); }, read_and_decode);
    std::printf(
        "INF: %.1f MB UTF-16, %.1f MB as UTF-8, %zu models; ours: parse_inf_for_models, ref: read and "
        "decode only (%.0f MB/s)\n",
        mb, chars / 1e6, names, mb / pi::bench::median(p.ref));
    return pi::bench::report("INF scan speed / decode speed", p, {false, 0.33}, true) ? 0 : 1;
}

constexpr std::size_t chunk = std::size_t{1} << 20;

// Reads and writes in chunks, as preparation copies the package.
void copy_rw(const fs::path& from, const fs::path& to) {
    pi::os::PositionedReader in(from);
    auto out = pi::os::NewFile::create(to);
    if (!out) throw std::runtime_error("copy target exists");
    std::vector<unsigned char> buf(chunk);
    for (std::uint64_t at = 0;;) {
        std::size_t n = in.read_at(at, buf.data(), buf.size());
        if (n == 0) break;
        out->write(buf.data(), n);
        at += n;
    }
    out->close();
}

// The kernel's copy between two open files, no bytes through user space.
void copy_system(const fs::path& from, const fs::path& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (in < 0 || out < 0) throw std::runtime_error("cannot open for the copy");
    struct stat st {};
    ::fstat(in, &st);
    for (off_t left = st.st_size; left > 0;) {
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(left), 0);
        if (n <= 0) throw std::runtime_error("copy_file_range failed");
        left -= n;
    }
    ::close(in);
    if (::close(out) != 0) throw std::runtime_error("close failed");
}

int sha256_file(const fs::path& file) {
    std::printf("%s\n", pi::os::file_sha256(file).c_str());
    return 0;
}

// The floor: what preparation cannot avoid doing, with nothing decoded. The copy; the package
// read through; every folder made and every file written with its unpacked size from memory,
// by the threads extraction would use.
int floor_run(const fs::path& zip, const fs::path& ws) {
    const fs::path copy = ws / "mx_driver.zip";
    copy_rw(zip, copy);
    std::vector<pi::archive::ZipEntry> entries = pi::archive::read_central_directory(copy);
    {
        pi::os::PositionedReader in(copy);
        std::vector<unsigned char> buf(chunk);
        for (std::uint64_t at = 0; in.read_at(at, buf.data(), buf.size()) > 0; at += buf.size()) {
        }
    }
    std::vector<const pi::archive::ZipEntry*> files;
    for (const auto& e : entries) {
        fs::path rel = pi::archive::safe_entry_path(e.name);
        if (e.is_directory)
            fs::create_directories(ws / rel);
        else {
            if (rel.has_parent_path()) fs::create_directories(ws / rel.parent_path());
            files.push_back(&e);
        }
    }
    std::vector<unsigned char> bytes(chunk);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 131 + 7);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
            auto out = pi::os::NewFile::create(ws / pi::archive::safe_entry_path(files[i]->name));
            if (!out) continue;
            for (std::uint64_t left = files[i]->size; left > 0;) {
                std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, bytes.size()));
                out->write(bytes.data(), n);
                left -= n;
            }
            out->close();
        }
    };
    unsigned threads = std::clamp(pi::os::usable_cores(), 1u, 4u);
    std::vector<std::jthread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(work);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 2 && args[0] == "scan-vs-decode") return scan_vs_decode(args[1]);
        if ((args.size() == 3 || args.size() == 4) && args[0] == "prepare") {
            std::optional<std::string> pin;
            if (args.size() == 4) pin = args[3];
            auto c = pi::catalogue::prepare_drivers(
                args[2], args[1], [] { return std::string("x64"); }, pin);
            std::printf("%zu models for x64\n", c.all_models.size());
            return c.all_models.empty() ? 1 : 0;
        }
        if (args.size() == 3 && args[0] == "floor") return floor_run(args[1], args[2]);
        if (args.size() == 3 && args[0] == "copy-rw") return copy_rw(args[1], args[2]), 0;
        if (args.size() == 3 && args[0] == "copy-system") return copy_system(args[1], args[2]), 0;
        if (args.size() == 2 && args[0] == "sha256") return sha256_file(args[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "catalogue_bench: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: catalogue_bench prepare PACKAGE WORKSPACE [SHA256] | floor PACKAGE WORKSPACE | "
                 "copy-rw|copy-system PACKAGE COPY | sha256 FILE | scan-vs-decode INF\n");
    return 2;
}

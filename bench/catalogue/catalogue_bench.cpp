// Driver preparation against the system's fastest common extractor, and the INF scan against
// merely decoding the file; both from paired runs.
//
//   catalogue_bench prepare-vs-bsdtar PACKAGE WORK_DIR LABEL
//   catalogue_bench scan-vs-decode INF
//   catalogue_bench prepare PACKAGE WORK_DIR       one prepare_drivers run (for peak memory)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "os/os.h"
#include "os/text.h"
#include "paired.h"

namespace fs = std::filesystem;

namespace {

fs::path fresh(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::size_t prepare_once(const fs::path& package, const fs::path& workspace) {
    auto c = pi::catalogue::prepare_drivers(workspace, package, [] { return std::string("x64"); });
    return c.all_models.size();
}

std::string quoted(const fs::path& p) { return "'" + pi::os::utf8(p) + "'"; }

int prepare_vs_bsdtar(const fs::path& package, const fs::path& work, const std::string& label) {
    std::size_t models = 0;
    const std::string extract = "bsdtar -xf " + quoted(package) + " -C " + quoted(work / "bsdtar");
    const fs::path ws = work / "velmor_printer_installer_bench";
    auto p = pi::bench::run_pairs(
        7, [&] { models = prepare_once(package, ws); },
        [&] {
            if (std::system(extract.c_str()) != 0) throw std::runtime_error("bsdtar failed");
        },
        [&] { // the previous run's tree removed and flushed, so that its writeback falls on neither side
            fresh(work / "bsdtar");
            fresh(ws);
            if (std::system("sync") != 0) throw std::runtime_error("sync failed");
        });
    fs::remove_all(work / "bsdtar");
    fs::remove_all(ws);
    std::printf(
        "package: %.1f MB, %zu models for x64; ours: prepare_drivers (copy, unpack, scan), ref: bsdtar -xf\n",
        fs::file_size(package) / 1e6, models);
    return pi::bench::report("prepare_drivers, " + label, p, {true, 0.5}) ? 0 : 1;
}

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

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 4 && args[0] == "prepare-vs-bsdtar")
            return prepare_vs_bsdtar(args[1], args[2], args[3]);
        if (args.size() == 2 && args[0] == "scan-vs-decode") return scan_vs_decode(args[1]);
        if (args.size() == 3 && args[0] == "prepare") {
            fs::path ws = fresh(fs::path(args[2]) / "velmor_printer_installer_memory");
            std::size_t n = prepare_once(args[1], ws);
            fs::remove_all(ws);
            return n > 0 ? 0 : 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "catalogue_bench: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: catalogue_bench prepare-vs-bsdtar PACKAGE WORK_DIR LABEL | scan-vs-decode INF | "
                 "prepare PACKAGE WORK_DIR\n");
    return 2;
}

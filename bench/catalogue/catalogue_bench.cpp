// Driver preparation against the system's fastest common extractor, and the INF scan against
// merely decoding the file.
//
//   catalogue_bench compare PACKAGE INF WORK_DIR   side-by-side timings, printed as ratios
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

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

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

int compare(const fs::path& package, const fs::path& inf, const fs::path& work) {
    const int rounds = 7;
    std::vector<double> bsdtar, prepare;
    std::size_t models = 0;
    const std::string extract = "bsdtar -xf " + quoted(package) + " -C ";
    for (int r = 0; r <= rounds; ++r) { // round 0 warms the page cache and is not counted
        fs::path a = fresh(work / "bsdtar");
        auto t0 = Clock::now();
        if (std::system((extract + quoted(a)).c_str()) != 0) {
            std::fprintf(stderr, "bsdtar failed\n");
            return 1;
        }
        double tb = seconds_since(t0);
        fs::path b = fresh(work / "velmor_printer_installer_bench");
        t0 = Clock::now();
        models = prepare_once(package, b);
        double tp = seconds_since(t0);
        if (r > 0) bsdtar.push_back(tb), prepare.push_back(tp);
    }
    fs::remove_all(work / "bsdtar");
    fs::remove_all(work / "velmor_printer_installer_bench");
    double b = median(bsdtar), p = median(prepare);
    std::printf("package: %.1f MB, %zu models for x64\n", fs::file_size(package) / 1e6, models);
    std::printf("bsdtar -xf:              %7.1f ms (median of %d)\n", b * 1e3, rounds);
    std::printf("prepare_drivers:         %7.1f ms (copy, unpack and scan)\n", p * 1e3);
    std::printf("ratio prepare/bsdtar:    %7.2f   (target <= 1.00)\n", p / b);

    const double mb = fs::file_size(inf) / 1e6;
    std::vector<double> decode, scan;
    std::size_t names = 0, chars = 0;
    // Each measurement frees what it allocated before the next one starts.
    auto read_and_decode = [&] {
        std::ifstream in(inf, std::ios::binary);
        std::string bytes(fs::file_size(inf), '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        auto text = pi::text::utf16_to_utf8(std::string_view(bytes).substr(2), false);
        chars = text ? text->size() : 0;
    };
    for (int r = 0; r <= rounds; ++r) {
        auto t0 = Clock::now();
        read_and_decode();
        double td = seconds_since(t0);
        t0 = Clock::now();
        names = pi::catalogue::parse_inf_for_models(inf).size();
        double ts = seconds_since(t0);
        if (r > 0) decode.push_back(td), scan.push_back(ts);
    }
    double d = median(decode), s = median(scan);
    std::printf("INF: %.1f MB UTF-16, %.1f MB as UTF-8, %zu models\n", mb, chars / 1e6, names);
    std::printf("read and decode only:    %7.1f ms (%6.0f MB/s)\n", d * 1e3, mb / d);
    std::printf("parse_inf_for_models:    %7.1f ms (%6.0f MB/s)\n", s * 1e3, mb / s);
    std::printf("ratio scan/decode speed: %7.2f   (target >= 0.33)\n", d / s);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 4 && args[0] == "compare") return compare(args[1], args[2], args[3]);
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
    std::fprintf(stderr, "usage: catalogue_bench compare PACKAGE INF WORK_DIR | prepare PACKAGE WORK_DIR\n");
    return 2;
}

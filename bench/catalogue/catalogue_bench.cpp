// Driver preparation as the program does it once per start, to be timed from outside beside
// bsdtar (run.sh), and the INF scan against merely decoding the file, from paired runs.
//
//   catalogue_bench prepare PACKAGE WORKSPACE      one prepare_drivers run into an empty folder
//   catalogue_bench scan-vs-decode INF
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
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

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 2 && args[0] == "scan-vs-decode") return scan_vs_decode(args[1]);
        if (args.size() == 3 && args[0] == "prepare") {
            auto c = pi::catalogue::prepare_drivers(args[2], args[1], [] { return std::string("x64"); });
            std::printf("%zu models for x64\n", c.all_models.size());
            return c.all_models.empty() ? 1 : 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "catalogue_bench: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: catalogue_bench prepare PACKAGE WORKSPACE | scan-vs-decode INF\n");
    return 2;
}

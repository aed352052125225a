// archive_bench extract ZIP FOLDER [THREADS] | write ZIP FOLDER
// The work alone, timed from outside (wall clock and peak memory), beside the same work by bsdtar.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/zip.h"
#include "os/os.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    try {
        std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "extract" && (argc == 4 || argc == 5)) {
            pi::archive::extract_zip(argv[2], argv[3],
                                     argc == 5 ? static_cast<unsigned>(std::stoul(argv[4])) : 0);
            return 0;
        }
        if (mode == "write" && argc == 4) {
            fs::path root = argv[3];
            std::vector<fs::path> files;
            for (const auto& e : fs::recursive_directory_iterator(root))
                if (e.is_regular_file()) files.push_back(e.path());
            std::sort(files.begin(), files.end());
            pi::archive::ZipWriter zip(argv[2]);
            for (const auto& f : files)
                zip.add_file(f, pi::os::utf8(f.lexically_relative(root).generic_u8string()));
            zip.close();
            return 0;
        }
        std::fprintf(stderr, "usage: archive_bench extract ZIP FOLDER [THREADS] | write ZIP FOLDER\n");
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "archive_bench: %s\n", e.what());
        return 1;
    }
}

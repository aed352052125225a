// check_package <driver package ZIP>: the package check of a release, run natively before the
// package ships. Prints the report; exits 0 when nothing is wrong, 2 with warnings only, 1 with
// an error (or when it cannot run).
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>
#include <system_error>

#include "main/package_check.h"
#include "os/holds.h"
#include "os/os.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: check_package <driver package ZIP>\n", stderr);
        return 1;
    }
    std::error_code ec;
    fs::path scratch = fs::temp_directory_path(ec);
    if (ec) scratch = "/tmp";
    std::random_device random;
    scratch /= "pi-check-" + std::to_string(random());
    if (!fs::create_directory(scratch, ec)) {
        std::cerr << "check_package: cannot make a scratch folder " << scratch << ": " << ec.message()
                  << "\n";
        return 1;
    }
    int status = 1;
    try {
        pi::main::PackageReport report = pi::main::check_package(pi::os::u8path(argv[1]), scratch,
                                                                 pi::main::osslsigncode_signature_check());
        std::cout << report.text;
        status = !report.errors.empty() ? 1 : !report.warnings.empty() ? 2 : 0;
    } catch (const std::exception& e) {
        std::cerr << "check_package: " << e.what() << "\n";
    }
    pi::os::remove_tree(scratch);
    return status;
}

// Shared by the fuzz targets: a scratch folder of the process and property checks that stop
// the run, so that libFuzzer keeps the input that broke one.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

namespace pi::fuzz {

// A folder of this process below the temporary folder, removed when the process ends normally.
class Scratch {
  public:
    Scratch() {
        std::random_device rd;
        do
            path_ = std::filesystem::temp_directory_path() / ("pi_fuzz_" + std::to_string(rd()));
        while (!std::filesystem::create_directory(path_));
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

    // A fresh, empty folder for one input.
    std::filesystem::path fresh(const std::string& name) {
        auto p = path_ / name;
        std::error_code ec;
        std::filesystem::remove_all(p, ec);
        std::filesystem::create_directories(p);
        return p;
    }

  private:
    std::filesystem::path path_;
};

inline Scratch& scratch() {
    static Scratch s;
    return s;
}

[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "\nPROPERTY VIOLATED: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// The message is built only when the check fails.
#define PI_REQUIRE(ok, what)                                                                                 \
    do {                                                                                                     \
        if (!(ok)) ::pi::fuzz::fail(what);                                                                   \
    } while (0)

// Bytes shown as C escapes, for messages.
inline std::string escaped(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

} // namespace pi::fuzz

// A fresh folder below the system temporary folder, removed with everything in it.
#pragma once

#include <filesystem>
#include <random>
#include <string>

#include "os/os.h"

namespace pi::test {

class TempDir {
  public:
    TempDir() {
        std::random_device rd;
        for (;;) {
            path_ = pi::os::temp_folder() / ("pi_test_" + std::to_string(rd()) + std::to_string(rd()));
            if (std::filesystem::create_directory(path_)) break;
        }
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

} // namespace pi::test

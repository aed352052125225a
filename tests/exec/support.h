// Shared pieces of the exec tests: a log captured into a temporary file, and the children.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "log/log.h"
#include "os/os.h"
#include "sim/testing.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace pi::test {

// The log written to a file of the test's own; lines() gives the messages of its records.
class CapturedLog {
  public:
    CapturedLog() { log::open(dir_.path() / "test.log"); }
    ~CapturedLog() { log::close(); }
    // Each record as "LEVEL: message", the message's own line breaks kept as LF.
    std::vector<std::string> records() const {
        std::string text = read_file(dir_.path() / "test.log"), nl = os::line_end();
        std::vector<std::string> out;
        std::size_t pos = 0;
        while (pos < text.size()) {
            auto end = text.find(nl, pos);
            std::string line = text.substr(pos, end - pos);
            pos = end == std::string::npos ? text.size() : end + nl.size();
            // A record starts with "YYYY-MM-DD HH:MM:SS,mmm "; anything else continues the last one.
            bool head = line.size() > 24 && line[4] == '-' && line[10] == ' ' && line[19] == ',';
            if (head)
                out.push_back(line.substr(24));
            else if (!out.empty())
                out.back() += "\n" + line;
        }
        return out;
    }

  private:
    TempDir dir_;
};

inline std::string child() { return os::utf8(winsim::tool("child")); }
inline std::string echo_args() { return os::utf8(winsim::tool("echo-args")); }

inline std::string from_hex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// What echo-args received: its raw command line and its arguments after the program's name.
struct Echo {
    std::string command_line;
    std::vector<std::string> args;
};

inline Echo parse_echo(const std::string& text) {
    Echo e;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("cmdline ", 0) == 0)
            e.command_line = from_hex(line.substr(8));
        else if (line.rfind("arg ", 0) == 0)
            e.args.push_back(from_hex(line.substr(4)));
    }
    return e;
}

} // namespace pi::test

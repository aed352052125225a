// The statuses an installation shows, one per step, in the order it takes them.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace pi::test::steps {

inline const std::string CHECK = "Checking whether printer already exists...", PORT = "Checking port...",
                         CREATE_PORT = "Creating LPR port...", STAGE = "Staging printer driver...",
                         VERIFY_DRIVER = "Verifying printer driver...",
                         REGISTER = "Registering printer driver...",
                         FALLBACK = "Falling back to PrintUI driver registration...",
                         CREATE = "Creating printer...",
                         APPLY = "Applying printer preferences and defaults...",
                         REFRESH = "Refreshing spooler...", REAPPLY = "Reapplying printer attributes...",
                         VERIFY_STATE = "Verifying printer state...", FINAL = "Final verification...";

inline const std::vector<std::string> ALL = {CHECK,  PORT,  CREATE_PORT, STAGE,   VERIFY_DRIVER, REGISTER,
                                             CREATE, APPLY, REFRESH,     REAPPLY, VERIFY_STATE,  FINAL};

// The statuses of a full installation without the ones named.
inline std::vector<std::string> without(std::initializer_list<std::string> left_out) {
    std::vector<std::string> out;
    for (const auto& s : ALL)
        if (std::find(left_out.begin(), left_out.end(), s) == left_out.end()) out.push_back(s);
    return out;
}

// The statuses of a full installation up to and including `last`.
inline std::vector<std::string> until(const std::string& last,
                                      std::initializer_list<std::string> left_out = {}) {
    std::vector<std::string> out;
    for (const auto& s : without(left_out)) {
        out.push_back(s);
        if (s == last) break;
    }
    return out;
}

} // namespace pi::test::steps

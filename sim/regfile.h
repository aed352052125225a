// Registry files as reg.exe imports them ("Windows Registry Editor Version 5.00" or REGEDIT4),
// and winsim's registry built from them.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/state.h"

namespace pi::winsim {

struct RegChange {
    enum Kind { set_value, delete_value, create_key, delete_key } kind;
    std::string key, name, type, data;
};

struct RegFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The changes a file's text asks for, in order. Throws RegFileError for text that is not a
// registry file or a line it cannot read.
std::vector<RegChange> parse_reg_file(const std::string& text);

void apply_changes(State& state, const std::vector<RegChange>& changes);

// HKLM, HKCU, ... and the full root names, to the full form; nullopt for an unknown root.
std::optional<std::string> full_key_name(const std::string& key);

} // namespace pi::winsim

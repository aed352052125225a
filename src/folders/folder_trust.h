// Whether an existing entry of the application data tree may be used: the folders and the log
// file live where any user may create things, and the program writes there with full rights.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "os/holds.h"

namespace pi::folders {

// A folder or file of the application data tree that is not used and could not be moved aside;
// the message names it, says what is wrong and what to do.
class UntrustedEntry : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The name Windows shows for the account a SID names, nullopt when it finds none.
using AccountName = std::function<std::optional<std::string>(const std::string& sid)>;

// An account as people read it: its name, or the SID where no name is found.
std::string account_text(const std::string& sid, const AccountName& account_name);

struct Judgement {
    os::Verdict verdict;
    std::string problem; // empty when trusted
};

// A link or anything other than a folder, or a folder owned by anyone but Administrators or
// SYSTEM, is moved aside: someone else made it and may have planted anything below it, or hold
// it open from before any repair. A folder of ours whose access list lets anyone else change it
// (an earlier version created its folders with the access list of ProgramData) is repaired.
Judgement judge_app_folder(const os::EntryFacts& facts, const AccountName& account_name);

// The problem with a folder of the tree as the hold taken after its judgement shows it, or ""
// when it is still the folder judged: a folder, no link, where the system places `expected` (a
// link that the system does not mark as one shows by leading elsewhere).
std::string judge_held_folder(const os::HeldFacts& seen, const std::filesystem::path& expected);

// The problem with an opened log file, or "" when it may be written. A file that existed before
// must be ours.
std::string judge_log_file(const os::EntryFacts& facts, bool created, const AccountName& account_name);

} // namespace pi::folders

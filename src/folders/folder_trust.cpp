#include "folders/folder_trust.h"

#include "os/fs.h"
#include "os/os.h"

namespace pi::folders {

namespace {

bool ours(const std::string& sid) { return sid == os::SYSTEM_SID || sid == os::ADMINISTRATORS_SID; }

const char* const LINK = "it is a link (a junction, symbolic link or mount point)";

std::string foreign_owner(const os::EntryFacts& f, const AccountName& account_name) {
    if (!f.access_lists_kept) return "";
    if (!f.security_readable) return "its owner and access list may not be read by Administrators";
    if (ours(f.owner)) return "";
    return f.owner.empty() ? "it has no owner"
                           : "it is owned by " + account_text(f.owner, account_name) +
                                 ", not by Administrators or SYSTEM";
}

} // namespace

std::string account_text(const std::string& sid, const AccountName& account_name) {
    if (auto name = account_name(sid); name && !name->empty()) return *name;
    return sid;
}

std::string judge_held_folder(const os::HeldFacts& seen, const std::filesystem::path& expected) {
    if (seen.facts.reparse_point) return LINK;
    if (!seen.facts.directory) return "it is not a folder";
    if (seen.final_path.empty()) return "the system does not say where it is";
    auto key = [](const std::filesystem::path& p) {
        return os::file_name_case_key(os::utf8(std::filesystem::path(p).make_preferred().lexically_normal()));
    };
    if (expected.empty() || key(seen.final_path) != key(expected))
        return "the system places it at " + os::utf8(seen.final_path);
    return "";
}

Judgement judge_app_folder(const os::EntryFacts& f, const AccountName& account_name) {
    if (f.reparse_point) return {os::Verdict::move_aside, LINK};
    if (!f.directory) return {os::Verdict::move_aside, "it is not a folder"};
    if (auto owner = foreign_owner(f, account_name); !owner.empty()) return {os::Verdict::move_aside, owner};
    if (!f.access_lists_kept) return {os::Verdict::trust, ""};
    if (!f.has_access_list) return {os::Verdict::repair, "it has no access list, so everyone may change it"};
    for (const auto& e : f.access) {
        // Denials are passed over: whether one wins depends on its place, and the reset removes
        // it anyway.
        if (e.allows && !ours(e.trustee) && (e.rights & os::CHANGE_RIGHTS) != 0)
            return {os::Verdict::repair,
                    "its access list lets " + account_text(e.trustee, account_name) + " change it"};
    }
    return {os::Verdict::trust, ""};
}

std::string judge_log_file(const os::EntryFacts& f, bool created, const AccountName& account_name) {
    if (f.reparse_point) return LINK;
    if (f.directory) return "it is a folder";
    if (f.links != 1) return "it has other names (hard links)";
    if (!created) return foreign_owner(f, account_name);
    return "";
}

} // namespace pi::folders

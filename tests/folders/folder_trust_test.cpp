#include <gtest/gtest.h>

#include <optional>

#include "folders/folder_trust.h"

namespace {

using pi::os::AccessEntry;
using pi::os::EntryFacts;
using pi::os::Verdict;

const std::string SY = pi::os::SYSTEM_SID, BA = pi::os::ADMINISTRATORS_SID, USERS = "S-1-5-32-545",
                  EVERYONE = "S-1-1-0", A_USER = "S-1-5-21-1-2-3-1001";
constexpr std::uint32_t FULL = 0x1F01FF, READ_EXECUTE = 0x1200A9;

EntryFacts folder(std::string owner, std::vector<AccessEntry> access) {
    EntryFacts f;
    f.directory = true;
    f.access_lists_kept = true;
    f.owner = std::move(owner);
    f.access = std::move(access);
    return f;
}

const std::vector<AccessEntry> OURS = {{true, SY, FULL}, {true, BA, FULL}, {true, USERS, READ_EXECUTE}};

std::vector<AccessEntry> ours_and(AccessEntry extra) {
    auto v = OURS;
    v.push_back(std::move(extra));
    return v;
}

// Windows finds names for the accounts it knows; A_USER's domain is out of reach.
std::optional<std::string> no_name(const std::string&) { return std::nullopt; }
std::optional<std::string> known_names(const std::string& sid) {
    if (sid == USERS) return "BUILTIN\\Users";
    if (sid == EVERYONE) return "Everyone";
    if (sid == "S-1-5-21-1-2-3-1002") return "PC7\\ana";
    return std::nullopt;
}

TEST(JudgeAppFolder, TrustsOnlyWhatAdministratorsOwnAndAloneMayChange) {
    struct Case {
        EntryFacts facts;
        Verdict verdict;
        std::string problem;
    };
    EntryFacts link = folder(BA, OURS);
    link.reparse_point = true;
    EntryFacts file = folder(BA, OURS);
    file.directory = false;
    EntryFacts null_dacl = folder(BA, {});
    null_dacl.has_access_list = false;
    EntryFacts wine; // no owners or access lists kept: only what the entry is counts
    wine.directory = true;
    wine.owner = A_USER;
    EntryFacts wine_link = wine;
    wine_link.reparse_point = true;
    EntryFacts shut = folder("", {}); // its access list lets Administrators see it, no more
    shut.security_readable = false;
    const std::string changes = " change it";

    const Case cases[] = {
        {folder(BA, OURS), Verdict::trust, ""},
        {folder(SY, OURS), Verdict::trust, ""},
        // A denial never makes a folder less safe.
        {folder(BA, ours_and({false, EVERYONE, FULL})), Verdict::trust, ""},
        {folder(BA, ours_and({true, EVERYONE, READ_EXECUTE})), Verdict::trust, ""},
        {wine, Verdict::trust, ""},
        {link, Verdict::move_aside, "it is a link (a junction, symbolic link or mount point)"},
        {wine_link, Verdict::move_aside, "it is a link (a junction, symbolic link or mount point)"},
        {file, Verdict::move_aside, "it is not a folder"},
        {folder(A_USER, OURS), Verdict::move_aside,
         "it is owned by " + A_USER + ", not by Administrators or SYSTEM"},
        {folder(USERS, OURS), Verdict::move_aside,
         "it is owned by " + USERS + ", not by Administrators or SYSTEM"},
        {folder("", OURS), Verdict::move_aside, "it has no owner"},
        {shut, Verdict::move_aside, "its owner and access list may not be read by Administrators"},
        // Each right that changes the folder or what is inside, granted to anyone else.
        {folder(BA, ours_and({true, USERS, 0x2})), Verdict::repair,
         "its access list lets " + USERS + changes},
        {folder(BA, ours_and({true, USERS, 0x4})), Verdict::repair,
         "its access list lets " + USERS + changes},
        {folder(BA, ours_and({true, USERS, 0x10})), Verdict::repair,
         "its access list lets " + USERS + changes},
        {folder(BA, ours_and({true, A_USER, 0x40})), Verdict::repair,
         "its access list lets " + A_USER + changes},
        {folder(BA, ours_and({true, A_USER, 0x100})), Verdict::repair,
         "its access list lets " + A_USER + changes},
        {folder(BA, ours_and({true, EVERYONE, 0x10000})), Verdict::repair,
         "its access list lets " + EVERYONE + changes},
        {folder(BA, ours_and({true, EVERYONE, 0x40000})), Verdict::repair,
         "its access list lets " + EVERYONE + changes},
        {folder(BA, ours_and({true, EVERYONE, 0x80000})), Verdict::repair,
         "its access list lets " + EVERYONE + changes},
        {folder(BA, ours_and({true, A_USER, 0x10000000})), Verdict::repair,
         "its access list lets " + A_USER + changes},
        {folder(BA, ours_and({true, A_USER, 0x40000000})), Verdict::repair,
         "its access list lets " + A_USER + changes},
        {null_dacl, Verdict::repair, "it has no access list, so everyone may change it"},
        // The owner is judged before the access list: a folder someone else made is never taken over.
        {folder(A_USER, ours_and({true, A_USER, FULL})), Verdict::move_aside,
         "it is owned by " + A_USER + ", not by Administrators or SYSTEM"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto got = pi::folders::judge_app_folder(cases[i].facts, no_name);
        EXPECT_EQ(got.verdict, cases[i].verdict) << "case " << i;
        EXPECT_EQ(got.problem, cases[i].problem) << "case " << i;
    }
}

TEST(JudgeAppFolder, NamesAccountsAsWindowsShowsThemAndTheSidWhereItFindsNoName) {
    struct Case {
        EntryFacts facts;
        std::string problem;
    };
    const Case cases[] = {
        {folder("S-1-5-21-1-2-3-1002", OURS), "it is owned by PC7\\ana, not by Administrators or SYSTEM"},
        {folder(A_USER, OURS), "it is owned by " + A_USER + ", not by Administrators or SYSTEM"},
        {folder(BA, ours_and({true, USERS, 0x2})), "its access list lets BUILTIN\\Users change it"},
        {folder(BA, ours_and({true, EVERYONE, 0x10000})), "its access list lets Everyone change it"},
        {folder(BA, ours_and({true, A_USER, 0x100})), "its access list lets " + A_USER + " change it"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(pi::folders::judge_app_folder(cases[i].facts, known_names).problem, cases[i].problem)
            << "case " << i;
    // An empty name is no name.
    auto empty = [](const std::string&) { return std::optional<std::string>(""); };
    EXPECT_EQ(pi::folders::account_text(A_USER, empty), A_USER);
}

} // namespace

// The descriptors our folders are created with. Wine does not keep such a DACL as given, so the
// descriptor built from our SDDL is examined rather than the folder's read-back.
#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <vector>

#include "os/win32.h"

namespace {

std::vector<unsigned char> well_known_sid(WELL_KNOWN_SID_TYPE type) {
    std::vector<unsigned char> sid(SECURITY_MAX_SID_SIZE);
    DWORD size = static_cast<DWORD>(sid.size());
    EXPECT_TRUE(::CreateWellKnownSid(type, nullptr, sid.data(), &size));
    return sid;
}

// The workspace and the application data folders. Neither grants the user's own SID: under UAC
// the same user's programs that are not elevated carry it too. Both are owned by Administrators,
// as an owner may always change the access list.
TEST(FolderDescriptors, OwnedByAdministratorsProtectedAndInherited) {
    struct Grant {
        WELL_KNOWN_SID_TYPE who;
        ACCESS_MASK rights;
    };
    struct Case {
        const char* name;
        std::wstring sddl;
        std::vector<Grant> grants;
    };
    const Case cases[] = {
        {"workspace",
         pi::win32::private_directory_sddl(),
         {{WinLocalSystemSid, FILE_ALL_ACCESS}, {WinBuiltinAdministratorsSid, FILE_ALL_ACCESS}}},
        {"application data folder",
         pi::win32::app_folder_sddl(),
         {{WinLocalSystemSid, FILE_ALL_ACCESS},
          {WinBuiltinAdministratorsSid, FILE_ALL_ACCESS},
          {WinBuiltinUsersSid, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE}}},
    };
    std::vector<unsigned char> admins = well_known_sid(WinBuiltinAdministratorsSid);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pi::win32::UniqueLocal<PSECURITY_DESCRIPTOR> sd;
        ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl.c_str(), SDDL_REVISION_1,
                                                                           sd.put(), nullptr))
            << pi::win32::narrow(c.sddl);
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        ASSERT_TRUE(::GetSecurityDescriptorControl(sd.get(), &control, &revision));
        EXPECT_TRUE(control & SE_DACL_PROTECTED) << "inherits the parent folder's entries";

        PSID owner = nullptr;
        BOOL defaulted = FALSE;
        ASSERT_TRUE(::GetSecurityDescriptorOwner(sd.get(), &owner, &defaulted));
        ASSERT_TRUE(owner);
        EXPECT_TRUE(::EqualSid(owner, admins.data()));

        BOOL present = FALSE;
        PACL dacl = nullptr;
        ASSERT_TRUE(::GetSecurityDescriptorDacl(sd.get(), &present, &dacl, &defaulted));
        ASSERT_TRUE(present && dacl);
        ASSERT_EQ(dacl->AceCount, c.grants.size());
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            void* raw = nullptr;
            ASSERT_TRUE(::GetAce(dacl, i, &raw));
            auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
            EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE) << "ace " << i;
            EXPECT_EQ(ace->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) << "ace " << i;
            EXPECT_EQ(ace->Mask, c.grants[i].rights) << "ace " << i;
            std::vector<unsigned char> sid = well_known_sid(c.grants[i].who);
            EXPECT_TRUE(::EqualSid(&ace->SidStart, sid.data())) << "ace " << i;
        }
    }
}

} // namespace

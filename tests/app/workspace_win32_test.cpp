// The descriptor the workspace is created with. Wine does not keep such a DACL as given, so the
// descriptor built from our SDDL is examined rather than the folder's read-back.
#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <vector>

#include "os/win32.h"

namespace {

struct LocalMemory {
    void* p = nullptr;
    ~LocalMemory() {
        if (p) ::LocalFree(p);
    }
};

std::vector<unsigned char> well_known_sid(WELL_KNOWN_SID_TYPE type) {
    std::vector<unsigned char> sid(SECURITY_MAX_SID_SIZE);
    DWORD size = static_cast<DWORD>(sid.size());
    EXPECT_TRUE(::CreateWellKnownSid(type, nullptr, sid.data(), &size));
    return sid;
}

TEST(WorkspaceDescriptor, ProtectedFullAccessForUserSystemAndAdministratorsInherited) {
    std::wstring user = pi::win32::current_user_sid();
    ASSERT_EQ(user.rfind(L"S-1-", 0), 0u);
    std::wstring sddl = pi::win32::private_directory_sddl(user);

    LocalMemory sd;
    ASSERT_TRUE(
        ::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd.p, nullptr))
        << pi::win32::narrow(sddl);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(sd.p, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "inherits the temp folder's entries";

    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(sd.p, &present, &dacl, &defaulted));
    ASSERT_TRUE(present && dacl);
    ASSERT_EQ(dacl->AceCount, 3);

    PSID user_sid = nullptr;
    LocalMemory user_sid_memory;
    ASSERT_TRUE(::ConvertStringSidToSidW(user.c_str(), &user_sid));
    user_sid_memory.p = user_sid;
    std::vector<unsigned char> system = well_known_sid(WinLocalSystemSid);
    std::vector<unsigned char> admins = well_known_sid(WinBuiltinAdministratorsSid);
    PSID expected[] = {user_sid, system.data(), admins.data()};

    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* raw = nullptr;
        ASSERT_TRUE(::GetAce(dacl, i, &raw));
        auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE) << "ace " << i;
        EXPECT_EQ(ace->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) << "ace " << i;
        EXPECT_EQ(ace->Mask, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS)) << "ace " << i;
        EXPECT_TRUE(::EqualSid(&ace->SidStart, expected[i])) << "ace " << i;
    }
}

} // namespace

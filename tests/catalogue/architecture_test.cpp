#include <gtest/gtest.h>

#include "catalogue/catalogue.h"
#include "os/os.h"
#include "sim/testing.h"

namespace {

using pi::catalogue::get_architecture;

TEST(Architecture, OrderedTestsOnBothTexts) {
    struct Case {
        const char* machine;
        const char* processor;
        const char* tag;
    };
    const Case cases[] = {
        {"AMD64", "Intel64 Family 6 Model 85 Stepping 7, GenuineIntel", "x64"},
        {"AMD64", "AMD Ryzen 9 5950X 16-Core Processor", "x64"},
        {"ARM64", "ARMv8 (64-bit) Family 8 Model 1 Revision 0, Qualcomm Technologies Inc", "ARM64"},
        // The processor's description decides before the machine type is looked at.
        {"ARM64", "Qualcomm Technologies Inc", "ARM"},
        {"AMD64", "Qualcomm(R) Snapdragon(TM) 8cx Gen 3 @ 3.0 GHz", "ARM"},
        {"x86", "ARM Cortex-A53", "ARM"},
        {"x86", "arm64 emulation host", "ARM64"},
        {"ARM64", "", "ARM64"},
        {"aarch64", "", "ARM64"},
        {"ARMv7l", "", "ARM"},
        {"x86_64", "", "x64"}, // before the x86 test
        {"X86_64", "Intel(R) Xeon(R) CPU", "x64"},
        {"x86", "x86 Family 6 Model 15 Stepping 11, GenuineIntel", "x86"},
        {"i386", "", "x86"},
        {"I686", "", "x86"},
        {"", "", "Unknown"},
        {"mips64", "", "Unknown"},
        {"", "Intel64 Family 6", "Unknown"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(get_architecture(cases[i].machine, cases[i].processor), cases[i].tag)
            << "case " << i << ": " << cases[i].machine << " / " << cases[i].processor;
    }
}

// The user sets PROCESSOR_IDENTIFIER for every process of theirs, the elevated one too: an ARM
// text there must not make an x64 machine take the ARM driver.
TEST(Architecture, ComesFromTheSystemNotTheEnvironment) {
    if (!pi::os::is_windows()) GTEST_SKIP() << "the variable stands for the processor on Windows only";
    const std::string arm = "ARMv8 (64-bit) Family 8 Model D4B Revision 0, Qualcomm Technologies Inc";
    const std::string described = pi::os::processor_description();
    const auto old = pi::os::get_env("PROCESSOR_IDENTIFIER");
    pi::winsim::set_env("PROCESSOR_IDENTIFIER", arm);
    const std::string planted = pi::os::processor_description(), tag = get_architecture();
    pi::winsim::set_env("PROCESSOR_IDENTIFIER", old);
    ASSERT_NE(described, arm);
    EXPECT_FALSE(described.empty());
    EXPECT_EQ(planted, described);
    EXPECT_EQ(tag, get_architecture(pi::os::machine_type(), described));
}

} // namespace

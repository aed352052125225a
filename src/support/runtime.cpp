// The runtime line names what the program was built with: the compiler, its C++ standard
// library and, where there is one, the C runtime it links.
#include <version>

#include "support/support_file.h"

#define PI_STR2(x) #x
#define PI_STR(x) PI_STR2(x)

namespace pi::support {

namespace {

std::string compiler() {
#if defined(__clang__)
    return "Clang " PI_STR(__clang_major__) "." PI_STR(__clang_minor__) "." PI_STR(__clang_patchlevel__);
#elif defined(__GNUC__)
    // __VERSION__ is what the compiler calls itself: "12.2.0", or MinGW-w64's "12-posix".
    return "GCC " __VERSION__;
#elif defined(_MSC_FULL_VER)
    return "MSVC " PI_STR(_MSC_FULL_VER);
#else
    return "unknown compiler";
#endif
}

std::string standard_library() {
#if defined(_LIBCPP_VERSION)
    return "libc++ " PI_STR(_LIBCPP_VERSION);
#elif defined(__GLIBCXX__)
    return "libstdc++ " PI_STR(__GLIBCXX__);
#elif defined(_MSVC_STL_VERSION)
    return "MSVC STL " PI_STR(_MSVC_STL_VERSION) "." PI_STR(_MSVC_STL_UPDATE);
#else
    return "unknown standard library";
#endif
}

std::string c_runtime() {
#if defined(__MINGW64_VERSION_MAJOR)
    return ", MinGW-w64 " PI_STR(__MINGW64_VERSION_MAJOR) "." PI_STR(__MINGW64_VERSION_MINOR) "." PI_STR(
        __MINGW64_VERSION_BUGFIX);
#else
    return "";
#endif
}

} // namespace

std::string runtime_line() { return "C++ runtime: " + compiler() + ", " + standard_library() + c_runtime(); }

} // namespace pi::support

// The runtime line names what the program was built with: the compiler, its C++ standard
// library and, where there is one, the C runtime it links.
#include <string>
#include <version>

#include "support/support_file.h"

#define PI_STR2(x) #x
#define PI_STR(x) PI_STR2(x)

namespace pi::support {

namespace {

std::string compiler() {
#if defined(__clang__)
    return "Clang " PI_STR(__clang_major__) "." PI_STR(__clang_minor__) "." PI_STR(__clang_patchlevel__);
#elif defined(__GNUC__) && defined(PI_GCC_VERSION)
    // The build found the full version of a compiler that calls itself something else ("12-posix").
    return "GCC " PI_GCC_VERSION " (" __VERSION__ ")";
#elif defined(__GNUC__)
    return "GCC " __VERSION__;
#elif defined(_MSC_FULL_VER)
    // _MSC_FULL_VER is VVRRPPPPP (major, minor, build); _MSC_BUILD the revision after them.
    return "MSVC " + std::to_string(_MSC_FULL_VER / 10000000) + "." +
           std::to_string(_MSC_FULL_VER / 100000 % 100) + "." + std::to_string(_MSC_FULL_VER % 100000) + "." +
           std::to_string(_MSC_BUILD);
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

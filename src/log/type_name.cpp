/*
 * Turns a std::type_info into a name a person can read: raw_name demangles it where the C++ ABI
 * header exists, then unwrap_nested strips the library's wrapper.
 */
#include "log/type_name.h"

#if __has_include(<cxxabi.h>)
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#endif

namespace pi::log {

namespace {
// std::throw_with_nested wraps the thrown type in a library class; show the type thrown.
std::string unwrap_nested(std::string name) {
    auto open = name.find("_Nested_exception");
    if (open == std::string::npos) return name;
    auto lt = name.find('<', open);
    // The last > closes the wrapper, so a template type inside keeps its own brackets:
    // _Nested_exception<A<int>> gives A<int>.
    auto gt = name.rfind('>');
    if (lt == std::string::npos || gt == std::string::npos || gt < lt) return name;
    std::string inner = name.substr(lt + 1, gt - lt - 1);
    for (const char* prefix : {"class ", "struct "})
        if (inner.rfind(prefix, 0) == 0) inner.erase(0, std::char_traits<char>::length(prefix));
    return inner;
}

std::string raw_name(const std::type_info& type) {
#if __has_include(<cxxabi.h>)
    int status = 0;
    // __cxa_demangle returns memory from malloc, so it is released with free, not delete.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                std::free);
    if (status == 0 && name) return name.get();
#endif
    return type.name(); // MSVC's names are readable already ("class pi::InstallError")
}
} // namespace

std::string type_name(const std::type_info& type) { return unwrap_nested(raw_name(type)); }

} // namespace pi::log

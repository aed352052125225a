// How one member of a record in winsim's files is written and read back: the state file and the
// fault plan each describe their records once, as a table of these, for both directions.
#pragma once

#include <charconv>
#include <functional>
#include <stdexcept>
#include <string>

namespace pi::winsim {

// One field of a record `R`. `load` throws std::invalid_argument saying what is wrong with the text.
template <class R> struct Field {
    const char* name;
    std::function<std::string(const R&)> save;
    std::function<void(R&, const std::string&)> load;
};

template <class R> Field<R> text_field(const char* name, std::string R::*m) {
    return {name, [m](const R& r) { return r.*m; }, [m](R& r, const std::string& v) { r.*m = v; }};
}

// A whole number that fits an int, nothing before or after it.
inline int read_number(const std::string& v) {
    int n = 0;
    const char* end = v.data() + v.size();
    auto [at, ec] = std::from_chars(v.data(), end, n);
    if (v.empty() || ec != std::errc() || at != end)
        throw std::invalid_argument("'" + v + "' is not a whole number");
    return n;
}

template <class R> Field<R> number_field(const char* name, int R::*m) {
    return {name, [m](const R& r) { return std::to_string(r.*m); },
            [m](R& r, const std::string& v) { r.*m = read_number(v); }};
}

// A bool written as one of two words.
template <class R> Field<R> flag_field(const char* name, bool R::*m, std::string yes, std::string no) {
    return {name, [m, yes, no](const R& r) { return r.*m ? yes : no; },
            [m, yes, no](R& r, const std::string& v) {
                if (v != yes && v != no)
                    throw std::invalid_argument("'" + v + "' is neither " + yes + " nor " + no);
                r.*m = v == yes;
            }};
}

} // namespace pi::winsim

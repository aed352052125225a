#include "sim/wildcard.h"

#include "text/text.h"

namespace pi::winsim {

namespace {

char32_t fold(char32_t c) {
    if (c >= 0xD800 && c <= 0xDFFF) return c;
    std::u32string one(1, c);
    auto lowered = text::to_u32(text::lower(text::from_u32(one)));
    return lowered.size() == 1 ? lowered[0] : c;
}

// .NET strings are UTF-16: `?` takes one code unit, and a character beyond the BMP is two.
std::u32string code_units(std::string_view utf8) {
    std::u32string out;
    for (char32_t c : text::to_u32(utf8)) {
        if (c < 0x10000) {
            out += c;
        } else {
            out += 0xD800 + ((c - 0x10000) >> 10);
            out += 0xDC00 + ((c - 0x10000) & 0x3FF);
        }
    }
    return out;
}

} // namespace

std::optional<WildcardPattern> WildcardPattern::parse(std::string_view pattern) {
    const std::u32string p = code_units(pattern);
    WildcardPattern out;
    // A backtick takes the next character as it is; a backtick at the very end stands for itself.
    auto take = [&](std::size_t& i, bool& escaped) {
        escaped = p[i] == U'`' && i + 1 < p.size();
        if (escaped) ++i;
        return p[i++];
    };
    for (std::size_t i = 0; i < p.size();) {
        bool escaped = false;
        char32_t c = take(i, escaped);
        if (escaped || (c != U'*' && c != U'?' && c != U'[')) {
            out.elements_.push_back({Element::literal, fold(c)});
            continue;
        }
        if (c == U'*') {
            out.elements_.push_back({Element::run});
            continue;
        }
        if (c == U'?') {
            out.elements_.push_back({Element::one});
            continue;
        }
        Element set{Element::set};
        for (;;) {
            if (i >= p.size()) return std::nullopt;
            char32_t first = take(i, escaped);
            if (!escaped && first == U']') break;
            char32_t last = first;
            // "a-z"; a "-" before the closing bracket is a member of its own.
            if (i + 1 < p.size() && p[i] == U'-' && p[i + 1] != U']') {
                ++i;
                last = take(i, escaped);
                if (last < first) return std::nullopt;
            }
            set.members.push_back({first, last});
        }
        out.elements_.push_back(std::move(set));
    }
    return out;
}

bool WildcardPattern::matches(std::string_view name) const {
    const std::u32string n = code_units(name);
    auto one_matches = [&](const Element& e, char32_t c) {
        switch (e.kind) {
        case Element::literal: return fold(c) == e.c;
        case Element::one: return true;
        case Element::run: return false;
        case Element::set:
            for (const auto& r : e.members)
                if ((c >= r.first && c <= r.last) || (fold(c) >= fold(r.first) && fold(c) <= fold(r.last)))
                    return true;
            return false;
        }
        return false;
    };
    // Every element but a run takes one character: on a mismatch, let the last run take one more.
    std::size_t e = 0, c = 0, run_e = std::string::npos, run_c = 0;
    while (c < n.size()) {
        if (e < elements_.size() && elements_[e].kind == Element::run) {
            run_e = e++;
            run_c = c;
        } else if (e < elements_.size() && one_matches(elements_[e], n[c])) {
            ++e;
            ++c;
        } else if (run_e != std::string::npos) {
            e = run_e + 1;
            c = ++run_c;
        } else {
            return false;
        }
    }
    while (e < elements_.size() && elements_[e].kind == Element::run)
        ++e;
    return e == elements_.size();
}

} // namespace pi::winsim

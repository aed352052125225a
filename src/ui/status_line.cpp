#include "ui/status_line.h"

#include <cstddef>
#include <vector>

namespace pi::ui {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where each code point of `word` begins, and its end.
std::vector<std::size_t> code_point_starts(const std::string& word) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < word.size(); ++i)
        if ((static_cast<unsigned char>(word[i]) & 0xC0) != 0x80) starts.push_back(i);
    starts.push_back(word.size());
    return starts;
}

std::string shortened(const std::string& word, const std::function<bool(const std::string&)>& fits) {
    auto starts = code_point_starts(word);
    const std::size_t count = starts.size() - 1;
    auto keeping = [&](std::size_t kept) {
        std::size_t head = kept / 2, tail = kept - head;
        return word.substr(0, starts[head]) + ELLIPSIS + word.substr(starts[count - tail]);
    };
    // The most code points kept that still fit; at least the ellipsis alone.
    std::size_t low = 0, high = count - 1;
    while (low < high) {
        std::size_t mid = (low + high + 1) / 2;
        if (fits(keeping(mid)))
            low = mid;
        else
            high = mid - 1;
    }
    return keeping(low);
}

} // namespace

std::string shortened_for_lines(const std::string& text,
                                const std::function<bool(const std::string&)>& fits) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = i;
        if (is_blank(text[i])) {
            while (end < text.size() && is_blank(text[end]))
                ++end;
            out.append(text, i, end - i);
        } else {
            while (end < text.size() && !is_blank(text[end]))
                ++end;
            std::string word = text.substr(i, end - i);
            out += fits(word) ? word : shortened(word, fits);
        }
        i = end;
    }
    return out;
}

} // namespace pi::ui

#include "ui/status_line.h"

#include <cstddef>

namespace pi::ui {

namespace {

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

void break_paragraph(const std::string& paragraph, const std::function<bool(const std::string&)>& fits,
                     std::vector<std::string>& lines) {
    std::string line;
    std::size_t i = 0;
    while (i < paragraph.size()) {
        if (paragraph[i] == ' ' || paragraph[i] == '\t') {
            ++i;
            continue;
        }
        std::size_t end = paragraph.find_first_of(" \t", i);
        if (end == std::string::npos) end = paragraph.size();
        std::string word = paragraph.substr(i, end - i);
        if (!fits(word)) word = shortened(word, fits);
        std::string longer = line.empty() ? word : line + " " + word;
        if (line.empty() || fits(longer)) {
            line = longer;
        } else {
            lines.push_back(line);
            line = word;
        }
        i = end;
    }
    lines.push_back(line);
}

} // namespace

std::vector<std::string> status_lines(const std::string& text,
                                      const std::function<bool(const std::string&)>& fits) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (;;) {
        std::size_t end = text.find('\n', from);
        std::string paragraph = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
        if (!paragraph.empty() && paragraph.back() == '\r') paragraph.pop_back();
        break_paragraph(paragraph, fits, lines);
        if (end == std::string::npos) break;
        from = end + 1;
    }
    return lines;
}

} // namespace pi::ui

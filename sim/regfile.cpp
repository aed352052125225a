#include "sim/regfile.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "text/text.h"

namespace pi::winsim {

namespace {

std::string upper_hex(unsigned v, int digits) {
    static const char* d = "0123456789ABCDEF";
    std::string s(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, v >>= 4)
        s[static_cast<std::size_t>(i)] = d[v & 0xF];
    return s;
}

std::string lower_hex(unsigned long long v) {
    std::ostringstream o;
    o << "0x" << std::hex << v;
    return o.str();
}

std::vector<unsigned char> hex_bytes(const std::string& s, const std::string& line) {
    std::vector<unsigned char> out;
    std::string digits;
    for (char c : s) {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!digits.empty()) out.push_back(static_cast<unsigned char>(std::stoul(digits, nullptr, 16)));
            digits.clear();
        } else if (std::isxdigit(static_cast<unsigned char>(c)) && digits.size() < 2) {
            digits += c;
        } else {
            throw RegFileError("bad hex data: " + line);
        }
    }
    if (!digits.empty()) out.push_back(static_cast<unsigned char>(std::stoul(digits, nullptr, 16)));
    return out;
}

std::string utf16_bytes_to_text(const std::vector<unsigned char>& b) {
    std::string raw(b.begin(), b.end());
    if (raw.size() % 2) raw.pop_back();
    return text::utf16_to_utf8(raw, false).value_or("");
}

// A quoted string at `i`, with \\ and \" as escapes; `i` ends after the closing quote.
std::string quoted(const std::string& s, std::size_t& i, const std::string& line) {
    if (i >= s.size() || s[i] != '"') throw RegFileError("expected a quoted text: " + line);
    std::string out;
    for (++i; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            out += s[++i];
        } else if (s[i] == '"') {
            ++i;
            return out;
        } else {
            out += s[i];
        }
    }
    throw RegFileError("unterminated text: " + line);
}

RegChange value_change(const std::string& key, const std::string& line) {
    std::size_t i = 0;
    std::string name;
    if (line[0] == '@') {
        i = 1;
    } else {
        name = quoted(line, i, line);
    }
    while (i < line.size() && line[i] == ' ')
        ++i;
    if (i >= line.size() || line[i] != '=') throw RegFileError("expected '=': " + line);
    ++i;
    while (i < line.size() && line[i] == ' ')
        ++i;
    std::string rest = line.substr(i);
    if (rest == "-") return {RegChange::delete_value, key, name, "", ""};
    if (!rest.empty() && rest[0] == '"') {
        std::size_t j = 0;
        std::string v = quoted(rest, j, line);
        return {RegChange::set_value, key, name, "REG_SZ", v};
    }
    auto lower = text::ascii_lower(rest);
    if (lower.rfind("dword:", 0) == 0) {
        std::string digits = rest.substr(6);
        if (digits.empty() || digits.size() > 8 || !std::all_of(digits.begin(), digits.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c));
            }))
            throw RegFileError("bad dword: " + line);
        return {RegChange::set_value, key, name, "REG_DWORD", lower_hex(std::stoul(digits, nullptr, 16))};
    }
    if (lower.rfind("hex", 0) == 0) {
        int type = 3;
        std::size_t colon = lower.find(':');
        if (colon == std::string::npos) throw RegFileError("bad value: " + line);
        if (colon > 3) {
            if (lower[3] != '(' || lower[colon - 1] != ')') throw RegFileError("bad value: " + line);
            type = static_cast<int>(std::stoul(lower.substr(4, colon - 5), nullptr, 16));
        }
        auto bytes = hex_bytes(rest.substr(colon + 1), line);
        switch (type) {
        case 2: return {RegChange::set_value, key, name, "REG_EXPAND_SZ", utf16_bytes_to_text(bytes)};
        case 7: {
            std::string v = utf16_bytes_to_text(bytes);
            while (!v.empty() && v.back() == '\0')
                v.pop_back();
            std::string shown;
            for (char c : v)
                shown += c == '\0' ? std::string("\\0") : std::string(1, c);
            return {RegChange::set_value, key, name, "REG_MULTI_SZ", shown};
        }
        case 11: {
            unsigned long long q = 0;
            for (std::size_t k = bytes.size(); k-- > 0;)
                q = q << 8 | bytes[k];
            return {RegChange::set_value, key, name, "REG_QWORD", lower_hex(q)};
        }
        default: {
            std::string shown;
            for (auto b : bytes)
                shown += upper_hex(b, 2);
            return {RegChange::set_value, key, name, type == 3 ? "REG_BINARY" : "REG_NONE", shown};
        }
        }
    }
    throw RegFileError("bad value: " + line);
}

} // namespace

std::optional<std::string> full_key_name(const std::string& key) {
    static const std::pair<const char*, const char*> roots[] = {
        {"HKLM", "HKEY_LOCAL_MACHINE"}, {"HKCU", "HKEY_CURRENT_USER"},   {"HKCR", "HKEY_CLASSES_ROOT"},
        {"HKU", "HKEY_USERS"},          {"HKCC", "HKEY_CURRENT_CONFIG"},
    };
    auto slash = key.find('\\');
    std::string root = text::ascii_lower(key.substr(0, slash));
    std::string rest = slash == std::string::npos ? "" : key.substr(slash);
    for (const auto& [abbr, full] : roots)
        if (root == text::ascii_lower(abbr) || root == text::ascii_lower(full)) return full + rest;
    return std::nullopt;
}

std::vector<RegChange> parse_reg_file(const std::string& text) {
    std::vector<std::string> lines;
    {
        std::istringstream in(text);
        std::string line, joined;
        while (std::getline(in, line)) {
            std::string t = text::trim(line);
            if (!joined.empty()) {
                joined += t;
            } else {
                joined = t;
            }
            if (!joined.empty() && joined.back() == '\\' && joined.find("=hex") != std::string::npos) {
                joined.pop_back();
                continue;
            }
            lines.push_back(joined);
            joined.clear();
        }
        if (!joined.empty()) lines.push_back(joined);
    }
    std::size_t first = 0;
    while (first < lines.size() && lines[first].empty())
        ++first;
    if (first == lines.size() ||
        (lines[first] != "Windows Registry Editor Version 5.00" && lines[first] != "REGEDIT4"))
        throw RegFileError("not a registry file");
    std::vector<RegChange> out;
    std::string key;
    for (std::size_t n = first + 1; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            if (line.back() != ']') throw RegFileError("bad key line: " + line);
            bool remove = line.size() > 2 && line[1] == '-';
            auto name = full_key_name(line.substr(remove ? 2 : 1, line.size() - (remove ? 3 : 2)));
            if (!name) throw RegFileError("unknown root key: " + line);
            key = *name;
            out.push_back({remove ? RegChange::delete_key : RegChange::create_key, key, "", "", ""});
            if (remove) key.clear();
            continue;
        }
        if (key.empty()) throw RegFileError("value outside a key: " + line);
        if (line[0] != '"' && line[0] != '@') throw RegFileError("bad line: " + line);
        out.push_back(value_change(key, line));
    }
    return out;
}

void apply_changes(State& st, const std::vector<RegChange>& changes) {
    auto& reg = st.registry;
    auto is_key = [](const RegistryValue& v) { return v.type.empty(); };
    for (const auto& c : changes) {
        switch (c.kind) {
        case RegChange::create_key: {
            bool known = std::any_of(reg.begin(), reg.end(),
                                     [&](auto& v) { return is_key(v) && same_name(v.key, c.key); });
            if (!known) reg.push_back({c.key, "", "", ""});
            break;
        }
        case RegChange::delete_key: {
            std::string below = text::lower(c.key + "\\");
            std::erase_if(reg, [&](auto& v) {
                return same_name(v.key, c.key) || text::lower(v.key).rfind(below, 0) == 0;
            });
            break;
        }
        case RegChange::delete_value:
            std::erase_if(reg, [&](auto& v) {
                return !is_key(v) && same_name(v.key, c.key) && same_name(v.name, c.name);
            });
            break;
        case RegChange::set_value: {
            auto it = std::find_if(reg.begin(), reg.end(), [&](auto& v) {
                return !is_key(v) && same_name(v.key, c.key) && same_name(v.name, c.name);
            });
            RegistryValue v{c.key, c.name, c.type, c.data};
            if (it != reg.end())
                *it = v;
            else
                reg.push_back(v);
            break;
        }
        }
    }
}

} // namespace pi::winsim

// Reading the files the tools are given: INF model names and registry files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pi::winsim {

// A whole file as text with LF line ends: UTF-16 with a byte-order mark, else UTF-8 (a mark
// removed), else code page 1252 with Latin-1 for its undefined bytes. nullopt when it cannot
// be read.
std::optional<std::string> read_text(const std::filesystem::path& p);

// The model names an INF declares: every line of the form  "name" = ...  (a quoted name of at
// least three characters without a percent sign, blanks around it dropped), sorted, once each.
std::vector<std::string> inf_models(const std::string& text);

} // namespace pi::winsim

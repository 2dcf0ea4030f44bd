// Cells of the console's tables: left-aligned text padded with blanks, and
// long texts cut short with "...".
#pragma once

#include <string>

// The text padded with blanks to the width; a longer text is kept whole.
inline std::string Cell(const std::string& text, std::size_t width)
{
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

// A text longer than `limit` becomes its first `keep` characters and "...".
inline std::string Shorten(const std::string& text, std::size_t limit, std::size_t keep)
{
    return text.size() > limit ? text.substr(0, keep) + "..." : text;
}

// Scratch files for LrxC's tests: a private directory removed afterwards, and whole-file writes.
#pragma once

#include "../../../../Externals/LLK/Tests/TempDir.h"

#include <fstream>
#include <string>

namespace lrx::test {

using llk::test::TempDir;

inline void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace lrx::test

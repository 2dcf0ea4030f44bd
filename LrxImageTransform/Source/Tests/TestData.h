// Reading the reference vectors in testdata/: one record of numbers or words
// per line, '#' lines are comments.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lrx::imgtf::test {

inline std::string TestDataPath(const std::string& name)
{
    return std::string(LRX_IMGTF_TEST_DATA) + "/" + name;
}

// The whitespace-separated fields of every non-comment line.
inline std::vector<std::vector<std::string>> ReadTestData(const std::string& name)
{
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(TestDataPath(name));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::vector<std::string> row;
        for (std::string field; fields >> field;) {
            row.push_back(field);
        }
        rows.push_back(row);
    }
    return rows;
}

// Numeric rows (decimal or 0x hexadecimal).
inline std::vector<std::vector<long>> ReadNumbers(const std::string& name)
{
    std::vector<std::vector<long>> rows;
    for (const auto& row : ReadTestData(name)) {
        std::vector<long> numbers;
        for (const auto& field : row) {
            numbers.push_back(std::stol(field, nullptr, 0));
        }
        rows.push_back(numbers);
    }
    return rows;
}

} // namespace lrx::imgtf::test

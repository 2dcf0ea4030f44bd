// Queues of plain records under priority levels 0..255, highest level served first and first in
// first out within a level; for records that are not objects (a cObjectQueue holds objects).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

namespace llk {

template <class T> using tPriorityLevels = std::map<uint8_t, std::deque<T>, std::greater<uint8_t>>;

// Takes the first record of the highest non-empty level; false when there is none.
template <class T> bool PopHighest(tPriorityLevels<T>& levels, T& out)
{
    if (levels.empty())
        return false;
    auto level = levels.begin();
    out = level->second.front();
    level->second.pop_front();
    if (level->second.empty())
        levels.erase(level);
    return true;
}

// Moves every record that passes the test (levels 255 down, each in order) to `removed`.
template <class T, class Test> void RemoveIf(tPriorityLevels<T>& levels, Test test, std::vector<T>& removed)
{
    for (auto level = levels.begin(); level != levels.end();) {
        auto& queue = level->second;
        for (auto record = queue.begin(); record != queue.end();) {
            if (test(*record)) {
                removed.push_back(*record);
                record = queue.erase(record);
            } else {
                ++record;
            }
        }
        level = queue.empty() ? levels.erase(level) : std::next(level);
    }
}

} // namespace llk

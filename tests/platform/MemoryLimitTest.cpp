#include "MemoryLimit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>

namespace {

constexpr std::uint64_t MB = std::uint64_t(1) << 20;
constexpr std::uint64_t GB = std::uint64_t(1) << 30;
constexpr std::uint64_t none = std::numeric_limits<std::uint64_t>::max();

// The room of machine states: what other programs hold is no room, what this one holds is not taken off
// twice, and each limit caps the room.
TEST(MemoryLimitTest, RoomOfMachineStates) {
    struct Case {
        const char *name;
        MemoryState state;
        std::uint64_t room;
    };
    const auto state = [](std::optional<std::uint64_t> physical, std::optional<std::uint64_t> available,
                          std::uint64_t resident) {
        MemoryState s;
        s.physicalBytes = physical;
        s.availableBytes = available;
        s.residentBytes = resident;
        s.virtualBytes = resident + 300 * MB;
        return s;
    };
    const auto limited = [](MemoryState s, std::uint64_t virtualBytes, std::uint64_t addressSpaceLimit) {
        s.virtualBytes = virtualBytes;
        s.addressSpaceLimit = addressSpaceLimit;
        return s;
    };
    const auto grouped = [](MemoryState s, std::uint64_t limit, std::uint64_t usage) {
        s.groupLimit = limit;
        s.groupUsage = usage;
        return s;
    };
    const Case cases[] = {
        {"other programs hold 10 of 16 GB", state(16 * GB, 6 * GB, 512 * MB), 6 * GB},
        {"an idle machine: its caches count as free", state(16 * GB, 15 * GB, 200 * MB), 15 * GB},
        {"this program holds 10 of 16 GB itself", state(16 * GB, 4 * GB, 10 * GB), 4 * GB},
        {"nothing available", state(16 * GB, 0, 512 * MB), 0},
        {"no available memory reported: physical less what this program holds", state(16 * GB, {}, GB),
         15 * GB},
        {"no available memory reported, this program holds it all", state(4 * GB, {}, 5 * GB), 0},
        {"the address-space limit is smaller", limited(state(16 * GB, 6 * GB, GB), 2 * GB, 3 * GB + 512 * MB),
         1536 * MB},
        {"the address space is used up", limited(state(16 * GB, 6 * GB, GB), 3 * GB, 2 * GB), 0},
        {"the address-space limit is larger", limited(state(16 * GB, 6 * GB, GB), 2 * GB, 64 * GB), 6 * GB},
        {"the control group's limit is smaller", grouped(state(16 * GB, 6 * GB, GB), 4 * GB, 3 * GB), GB},
        {"the control group is full", grouped(state(16 * GB, 6 * GB, GB), 4 * GB, 5 * GB), 0},
        {"a control group without a limit", grouped(state(16 * GB, 6 * GB, GB), 0x7ffffffffffff000, 3 * GB),
         6 * GB},
        {"all limits: the smallest counts",
         grouped(limited(state(16 * GB, 6 * GB, GB), 2 * GB, 5 * GB), 8 * GB, 6 * GB), 2 * GB},
        {"the limits alone", grouped(limited(state({}, {}, GB), 2 * GB, 5 * GB), 8 * GB, 3 * GB), 3 * GB},
        {"nothing known", state({}, {}, GB), none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(memoryRoom(c.state), c.room);
    }
}

TEST(MemoryLimitTest, AvailableMemoryFromTheKernelsReport) {
    struct Case {
        const char *name;
        const char *text;
        std::optional<std::uint64_t> bytes;
    };
    const Case cases[] = {
        {"a machine's report",
         "MemTotal:       24567328 kB\nMemFree:         1234567 kB\nMemAvailable:   23358100 kB\n"
         "Buffers:          123456 kB\nCached:         20000000 kB\n",
         std::uint64_t(23358100) * 1024},
        {"nothing available", "MemTotal:       24567328 kB\nMemAvailable:          0 kB\n", 0},
        {"a kernel without the line", "MemTotal:       24567328 kB\nMemFree:         1234567 kB\n", {}},
        {"an empty report", "", {}},
        {"a value without its unit", "MemAvailable:   23358100\n", {}},
        {"no number", "MemAvailable:   lots kB\n", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream text(c.text);
        EXPECT_EQ(availableMemory(text), c.bytes);
    }
}

} // namespace

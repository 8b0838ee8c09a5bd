/*
 * Checks two memory helpers against fixed tables. memoryRoom turns a MemoryState snapshot into the
 * bytes this program may still take, and availableMemory reads the MemAvailable figure from a
 * kernel memory report. The room tests build states with small lambdas that fill in physical,
 * available and resident sizes, then add an address-space limit and a control group's limit, usage
 * and statistics text. Where several caps apply, the expected room is the smallest of them. Each
 * row runs under a scoped trace carrying its name, so a failure points at its row.
 */
#include "MemoryLimit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

namespace {

// Byte units for the tables; none is the largest 64-bit value, which memoryRoom gives back when
// the state reports no figure at all, as the last case shows.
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
    // The room under an address-space limit is the limit less the virtual size: 3.5 GB less 2 GB
    // gives the 1536 MB of the first limited case, and a virtual size above the limit gives zero
    // rather than wrapping.
    const auto limited = [](MemoryState s, std::uint64_t virtualBytes, std::uint64_t addressSpaceLimit) {
        s.virtualBytes = virtualBytes;
        s.addressSpaceLimit = addressSpaceLimit;
        return s;
    };
    // A group's room is its limit less its usage plus the inactive file cache named in the
    // statistics text: 4 GB less 3.5 GB plus 2 GB gives 2.5 GB. It stays within the limit, so 1 GB
    // used with 2 GB inactive gives 4 GB, not 5 GB.
    const auto grouped = [](MemoryState s, std::uint64_t limit, std::uint64_t usage, std::string stat = {}) {
        s.groupLimit = limit;
        s.groupUsage = usage;
        s.groupStat = std::move(stat);
        return s;
    };
    // A group's statistics as the kernel writes them, with as much active as inactive file cache: version
    // 1 gives the group's own inactive cache beside its subtree's, version 2 the subtree's alone.
    const auto version1 = [](std::uint64_t own, std::uint64_t total) {
        // The cases expect the total_inactive_file figure, not the group's own inactive_file, so
        // own 256 MB with total 1 GB gives 4 GB less 3 GB plus 1 GB, that is 2 GB.
        return "cache " + std::to_string(2 * total) + "\nrss 1048576\nactive_file " + std::to_string(own) +
               "\ninactive_file " + std::to_string(own) + "\nhierarchical_memory_limit 4294967296\n" +
               "total_cache " + std::to_string(2 * total) + "\ntotal_active_file " + std::to_string(total) +
               "\ntotal_inactive_file " + std::to_string(total) + "\n";
    };
    const auto version2 = [](std::uint64_t inactive) {
        return "anon 1048576\nfile " + std::to_string(2 * inactive) + "\nactive_file " +
               std::to_string(inactive) + "\ninactive_file " + std::to_string(inactive) +
               "\nworkingset_refault_file 0\n";
    };
    // A group limit near 2^63 leaves the available 6 GB as the cap. Statistics with no inactive
    // line or with an unreadable number add nothing. A group's room, cache included, is still
    // capped by the machine's available memory: 7 GB against 2 GB gives 2 GB.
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
        {"version 2: the group's inactive file cache is room",
         grouped(state(16 * GB, 6 * GB, GB), 4 * GB, 3 * GB + 512 * MB, version2(2 * GB)), 2 * GB + 512 * MB},
        {"version 2: a group full of inactive file cache",
         grouped(state(16 * GB, 6 * GB, GB), 4 * GB, 4 * GB, version2(3 * GB)), 3 * GB},
        {"version 1: the subtree's inactive file cache is room, not the group's own",
         grouped(state(16 * GB, 6 * GB, GB), 4 * GB, 3 * GB, version1(256 * MB, GB)), 2 * GB},
        {"version 1: a group of no own cache",
         grouped(state(16 * GB, 6 * GB, GB), 4 * GB, 3 * GB, version1(0, 2 * GB)), 3 * GB},
        {"active file cache alone is no room",
         grouped(state(16 * GB, 6 * GB, GB), 4 * GB, 3 * GB, "active_file 2147483648\n"), GB},
        {"more inactive cache reported than usage",
         grouped(state(16 * GB, 6 * GB, GB), 4 * GB, GB, version2(2 * GB)), 4 * GB},
        {"statistics that cannot be read",
         grouped(state(16 * GB, 6 * GB, GB), 4 * GB, 3 * GB, "inactive_file lots\n"), GB},
        {"the cache is room only within the available memory",
         grouped(state(16 * GB, 2 * GB, GB), 8 * GB, 7 * GB, version2(6 * GB)), 2 * GB},
        {"all limits: the smallest counts",
         grouped(limited(state(16 * GB, 6 * GB, GB), 2 * GB, 5 * GB), 8 * GB, 6 * GB), 2 * GB},
        {"the limits alone", grouped(limited(state({}, {}, GB), 2 * GB, 5 * GB), 8 * GB, 3 * GB), 3 * GB},
        {"nothing known", state({}, {}, GB), none},
    };
    // Without an available figure, the room is the physical size less the resident one, clamped at
    // zero, so 4 GB against 5 GB gives 0. A reported available figure is not reduced by the
    // resident size, as the 10-of-16 GB case shows.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(memoryRoom(c.state), c.room);
    }
}

// Only a MemAvailable line with a number and its kB unit gives a value, in bytes: 23358100 kB is
// 23918694400 bytes. A zero there is a real zero, unlike a missing line, which gives an empty
// result.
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

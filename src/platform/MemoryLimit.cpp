#include "MemoryLimit.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t unlimited = std::numeric_limits<std::uint64_t>::max();
// Control groups without a limit report a number near 2^63 (version 1) or "max" (version 2).
constexpr std::uint64_t noGroupLimit = std::uint64_t(1) << 60;

std::optional<std::uint64_t> readNumber(const std::string &file) {
    std::ifstream in(file);
    std::uint64_t value = 0;
    if (!(in >> value))
        return std::nullopt;
    return value;
}

std::uint64_t less(std::uint64_t limit, std::uint64_t used) {
    return limit > used ? limit - used : 0;
}

// Virtual size and resident size of this process, in bytes.
struct ProcessSize {
    std::uint64_t virtualBytes = 0;
    std::uint64_t residentBytes = 0;
};

ProcessSize processSize() {
    ProcessSize size;
    std::ifstream in("/proc/self/statm");
    std::uint64_t pages = 0, resident = 0;
    if (in >> pages >> resident) {
        const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
        size.virtualBytes = pages * page;
        size.residentBytes = resident * page;
    }
    return size;
}

struct GroupMemory {
    std::uint64_t limit = 0;
    std::uint64_t usage = 0;
    std::string stat;
};

std::string readText(const std::string &file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The file cache in a group's usage that the kernel reclaims before it fails an allocation: the
// inactive file pages of memory.stat. Version 1 reports the group's own ("inactive_file") beside the
// whole subtree's ("total_inactive_file"), which its usage counts; version 2 reports the subtree's as
// "inactive_file".
std::uint64_t inactiveFileCache(const std::string &stat) {
    std::istringstream lines(stat);
    std::optional<std::uint64_t> own, total;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string key;
        std::uint64_t value = 0;
        if (!(fields >> key >> value))
            continue;
        if (key == "total_inactive_file")
            total = value;
        else if (key == "inactive_file")
            own = value;
    }
    return total.value_or(own.value_or(0));
}

// The group's own folder below a hierarchy's mount point, as /proc/self/cgroup names it; inside a
// group namespace the mount point itself is the group, so that is tried too.
std::optional<GroupMemory> groupMemory(const std::string &mount, const std::string &path,
                                       const char *limitFile, const char *usageFile) {
    for (const std::string &folder : {mount + path, mount}) {
        // A value that reads "max" is no number: no limit.
        const std::optional<std::uint64_t> limit = readNumber(folder + "/" + limitFile);
        if (!limit)
            continue;
        return GroupMemory{*limit, readNumber(folder + "/" + usageFile).value_or(0),
                           readText(folder + "/memory.stat")};
    }
    return std::nullopt;
}

std::optional<GroupMemory> controlGroupMemory() {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    std::string unifiedPath, memoryPath;
    while (std::getline(in, line)) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (controllers.empty())
            unifiedPath = path;
        else if (controllers == "memory" || controllers.find("memory,") == 0 ||
                 controllers.find(",memory") != std::string::npos)
            memoryPath = path;
    }
    if (!memoryPath.empty())
        return groupMemory("/sys/fs/cgroup/memory", memoryPath, "memory.limit_in_bytes",
                           "memory.usage_in_bytes");
    return groupMemory("/sys/fs/cgroup", unifiedPath, "memory.max", "memory.current");
}

} // namespace

std::uint64_t memoryRoom(const MemoryState &state) {
    std::uint64_t room = unlimited;
    // The available memory leaves out what every process holds, this one too, so what this one holds
    // is not taken off again.
    if (state.availableBytes)
        room = *state.availableBytes;
    else if (state.physicalBytes)
        room = less(*state.physicalBytes, state.residentBytes);
    if (state.addressSpaceLimit)
        room = std::min(room, less(*state.addressSpaceLimit, state.virtualBytes));
    if (state.groupLimit && *state.groupLimit < noGroupLimit)
        room = std::min(room,
                        less(*state.groupLimit, less(state.groupUsage, inactiveFileCache(state.groupStat))));
    return room;
}

std::optional<std::uint64_t> availableMemory(std::istream &meminfo) {
    constexpr std::string_view label = "MemAvailable:";
    std::string line;
    while (std::getline(meminfo, line)) {
        if (line.compare(0, label.size(), label) != 0)
            continue;
        std::istringstream fields(line.substr(label.size()));
        std::uint64_t kilobytes = 0;
        std::string unit;
        if (!(fields >> kilobytes >> unit) || unit != "kB")
            return std::nullopt;
        return kilobytes < unlimited / 1024 ? kilobytes * 1024 : unlimited;
    }
    return std::nullopt;
}

std::uint64_t memoryRoom() {
    MemoryState state;
    const ProcessSize size = processSize();
    state.residentBytes = size.residentBytes;
    state.virtualBytes = size.virtualBytes;

    std::ifstream meminfo("/proc/meminfo");
    state.availableBytes = availableMemory(meminfo);
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0)
        state.physicalBytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);

    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        state.addressSpaceLimit = static_cast<std::uint64_t>(limit.rlim_cur);

    if (const std::optional<GroupMemory> group = controlGroupMemory()) {
        state.groupLimit = group->limit;
        state.groupUsage = group->usage;
        state.groupStat = group->stat;
    }
    return memoryRoom(state);
}

void returnFreeMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

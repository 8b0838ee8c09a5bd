#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

/// What the room of this process is computed from, as the machine and the process report it; a value
/// that cannot be read, or a limit that is not set, is left empty.
struct MemoryState {
    /// The machine's physical memory.
    std::optional<std::uint64_t> physicalBytes;
    /// The memory the kernel could hand out now without swapping (MemAvailable): free memory and the
    /// caches it can reclaim, without what this or any other process holds.
    std::optional<std::uint64_t> availableBytes;
    /// The memory this process holds (its resident size) and the address space it takes.
    std::uint64_t residentBytes = 0;
    std::uint64_t virtualBytes = 0;
    /// The soft address-space limit (RLIMIT_AS).
    std::optional<std::uint64_t> addressSpaceLimit;
    /// The control group's memory limit, what the group uses, and the text of its memory statistics
    /// (memory.stat), which tells how much of that use is file cache the kernel reclaims before it fails
    /// an allocation.
    std::optional<std::uint64_t> groupLimit;
    std::uint64_t groupUsage = 0;
    std::string groupStat;
};

/// How many more bytes a process in this state can allocate before the machine or one of its limits
/// stops it: the smallest of the available memory, the address-space limit less the address space in
/// use, and the control group's limit less the group's usage without its inactive file cache (as the
/// statistics report it: "total_inactive_file" in version 1, "inactive_file" in version 2). Only when the
/// kernel reports no available memory does the machine's physical memory less what the process holds take its
/// place. What the process holds is not added: its heap's free memory is handed back after every stage and so
/// is part of the available memory already, and what the engine keeps for reuse its budget counts itself. A
/// value left empty is left out; when none is known the result is the largest value of the type.
std::uint64_t memoryRoom(const MemoryState &state);

/// The room of this process now: memoryRoom of the state read from the kernel (/proc/meminfo,
/// /proc/self/statm, the resource limits and the control group's files).
std::uint64_t memoryRoom();

/// The available memory ("MemAvailable:", in kB) in a text of /proc/meminfo's format, in bytes; nothing
/// when the text has no such line.
std::optional<std::uint64_t> availableMemory(std::istream &meminfo);

/// Hands the memory the heap keeps free back to the system, so that memory a finished stage gave back
/// no longer counts against the process.
void returnFreeMemory();

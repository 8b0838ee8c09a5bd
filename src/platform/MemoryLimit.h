#pragma once

#include <cstdint>

/// How many more bytes this process can allocate before the machine or one of its limits stops it: the
/// smallest of the machine's physical memory less what the process holds in it, the address-space limit
/// (RLIMIT_AS) less the address space in use, and the control group's memory limit less the group's
/// usage. A source that cannot be read or sets no limit is left out; when none is known the result is
/// the largest value of the type.
std::uint64_t memoryRoom();

/// Hands the memory the heap keeps free back to the system, so that memory a finished stage gave back
/// no longer counts against the process.
void returnFreeMemory();

#pragma once

#include <cstddef>

/// What one allocation of so many bytes takes from the heap, the allocator's own bookkeeping included:
/// the request and an 8-byte header, rounded up to 16 bytes, at least 32 (as the C library's allocator
/// on 64-bit systems hands out memory). The loader counts a description's records by it against the
/// memory budget; most of them are small, so the rounding is a good part of what they take.
constexpr std::size_t heapBytes(std::size_t bytes) {
    const std::size_t chunk = (bytes + 8 + 15) / 16 * 16;
    return chunk < 32 ? 32 : chunk;
}

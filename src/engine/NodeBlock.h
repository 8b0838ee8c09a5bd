#pragma once

#include <cstddef>

/// Address space for the nodes of one large string, mapped as a whole so that a generation of millions
/// of symbols is written into one block instead of thousands of heap chunks.
///
/// Reserving maps address space only; the memory behind it is taken when the nodes are written. Blocks
/// that a string gives back are kept in a small cache and handed to the next string, so a repeated
/// derivation writes into memory the process already holds instead of having the kernel hand out and
/// clear fresh pages again.
class NodeBlock {
public:
    NodeBlock() = default;
    ~NodeBlock();
    NodeBlock(NodeBlock &&other) noexcept;
    NodeBlock &operator=(NodeBlock &&other) noexcept;
    NodeBlock(const NodeBlock &) = delete;
    NodeBlock &operator=(const NodeBlock &) = delete;

    /// Makes the block hold at least `bytes`, keeping its content; throws std::bad_alloc when the
    /// address space cannot be had.
    void reserve(std::size_t bytes);
    /// Gives the block's address space back to the system and leaves this one empty.
    void release();
    /// Takes a cached block of at least `bytes` in place of this one's address space, when there is
    /// one; the content is not kept.
    void preferCached(std::size_t bytes);

    unsigned char *data() const { return memory; }
    std::size_t capacity() const { return bytes; }
    /// How many bytes from the start are known to be in memory already: a cached block is in memory
    /// as a whole, a fresh one not at all until it is written.
    std::size_t inMemory() const { return resident; }

    /// Hands the memory over to the caller, who returns it with `recycle`; the block is left empty.
    unsigned char *take(std::size_t &capacity);
    /// Returns memory obtained through `take` to the cache or the system.
    static void recycle(unsigned char *memory, std::size_t capacity);
    /// Returns every cached block to the system.
    static void trimCache();
    /// The bytes of the blocks the cache holds.
    static std::size_t cachedBytes();

private:
    unsigned char *memory = nullptr;
    std::size_t bytes = 0;
    std::size_t resident = 0;
};

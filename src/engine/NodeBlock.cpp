#include "NodeBlock.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// Large blocks are whole huge pages, so the kernel can back a large generation with them; a small one
// ends at the next page, so a string of a few thousand symbols takes no more than it needs.
constexpr std::size_t hugePage = std::size_t(2) << 20;
constexpr std::size_t smallPage = std::size_t(4) << 10;
constexpr std::size_t hugePagesFrom = std::size_t(8) << 20;

constexpr std::size_t roundUp(std::size_t bytes) {
    const std::size_t granule = bytes >= hugePagesFrom ? hugePage : smallPage;
    return (bytes + granule - 1) / granule * granule;
}

// The cache keeps a few of the blocks that strings gave back, up to a bound, for the next generation
// of this or any engine; what would pass the bound goes back to the system.
class BlockCache {
public:
    struct Block {
        unsigned char *memory;
        std::size_t bytes;
    };

    // The smallest cached block of at least `bytes`, removed from the cache; null when there is none.
    Block take(std::size_t bytes) {
        std::lock_guard<std::mutex> lock(mutex);
        auto best = blocks.end();
        for (auto it = blocks.begin(); it != blocks.end(); ++it)
            if (it->bytes >= bytes && (best == blocks.end() || it->bytes < best->bytes))
                best = it;
        if (best == blocks.end())
            return Block{nullptr, 0};
        const Block found = *best;
        blocks.erase(best);
        held -= found.bytes;
        return found;
    }

    void give(Block block) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (blocks.size() < maxBlocks && held + block.bytes <= maxHeld()) {
                blocks.push_back(block);
                held += block.bytes;
                return;
            }
        }
        munmap(block.memory, block.bytes);
    }

    std::size_t bytes() {
        std::lock_guard<std::mutex> lock(mutex);
        return held;
    }

    void trim() {
        std::vector<Block> all;
        {
            std::lock_guard<std::mutex> lock(mutex);
            all.swap(blocks);
            held = 0;
        }
        for (const Block &b : all)
            munmap(b.memory, b.bytes);
    }

private:
    static constexpr std::size_t maxBlocks = 4;
    // A quarter of the machine's memory: enough to keep the generations of a repeated derivation, little
    // enough that what the cache holds never crowds out the next one.
    static std::size_t maxHeld() {
        static const std::size_t limit = [] {
            const long pages = sysconf(_SC_PHYS_PAGES);
            const long pageSize = sysconf(_SC_PAGESIZE);
            return pages > 0 && pageSize > 0
                       ? static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize) / 4
                       : std::size_t(1) << 30;
        }();
        return limit;
    }

    std::mutex mutex;
    std::vector<Block> blocks;
    std::size_t held = 0;
};

BlockCache &cache() {
    static BlockCache *instance = new BlockCache; // lives to the process's end, past every string
    return *instance;
}

unsigned char *mapBlock(std::size_t bytes) {
    // No swap space is set aside for the reservation: untouched address space costs no memory.
    void *m =
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(m, bytes, MADV_HUGEPAGE);
#endif
    return static_cast<unsigned char *>(m);
}

} // namespace

NodeBlock::~NodeBlock() {
    release();
}

NodeBlock::NodeBlock(NodeBlock &&other) noexcept
    : memory(std::exchange(other.memory, nullptr)), bytes(std::exchange(other.bytes, 0)),
      resident(std::exchange(other.resident, 0)) {
}

NodeBlock &NodeBlock::operator=(NodeBlock &&other) noexcept {
    if (this != &other) {
        release();
        memory = std::exchange(other.memory, nullptr);
        bytes = std::exchange(other.bytes, 0);
        resident = std::exchange(other.resident, 0);
    }
    return *this;
}

void NodeBlock::reserve(std::size_t wanted) {
    if (wanted <= bytes)
        return;
    const std::size_t grown = roundUp(wanted);
    if (memory == nullptr) {
        memory = mapBlock(grown);
        bytes = grown;
        return;
    }
    void *m = mremap(memory, bytes, grown, MREMAP_MAYMOVE);
    if (m == MAP_FAILED)
        throw std::bad_alloc();
    memory = static_cast<unsigned char *>(m);
    bytes = grown;
#ifdef MADV_HUGEPAGE
    madvise(memory, bytes, MADV_HUGEPAGE);
#endif
}

void NodeBlock::release() {
    // Unwritten address space is not worth keeping; a block is cached once a string has filled it.
    if (memory != nullptr)
        munmap(memory, bytes);
    memory = nullptr;
    bytes = 0;
    resident = 0;
}

void NodeBlock::preferCached(std::size_t wanted) {
    const BlockCache::Block found = cache().take(std::max(wanted, std::size_t(1)));
    if (found.memory == nullptr)
        return;
    // The reservation goes back to the system, not the cache: nothing of it has been written.
    if (memory != nullptr)
        munmap(memory, bytes);
    memory = found.memory;
    bytes = found.bytes;
    resident = found.bytes;
}

unsigned char *NodeBlock::take(std::size_t &capacity) {
    capacity = bytes;
    bytes = 0;
    resident = 0;
    return std::exchange(memory, nullptr);
}

void NodeBlock::recycle(unsigned char *memory, std::size_t capacity) {
    if (memory != nullptr)
        cache().give(BlockCache::Block{memory, capacity});
}

void NodeBlock::trimCache() {
    cache().trim();
}

std::size_t NodeBlock::cachedBytes() {
    return cache().bytes();
}

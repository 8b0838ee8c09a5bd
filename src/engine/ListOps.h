#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define TIRVANE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TIRVANE_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef TIRVANE_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

// The linking, walking and clearing shared by the geometry lists. Each list keeps its own class and
// node type; these take the list and the node field that holds its record. A list needs the fields
// pHead, pTail and pPos, and a NODE that starts with pNext and pPrev.

namespace listops {

/// Links a node at the tail; its pNext and pPrev are set here. The cursor stays where it is, so a
/// running walk reaches the new node.
template <typename List> void link(List &list, typename List::NODE *node) {
    node->pNext = nullptr;
    node->pPrev = list.pTail;
    if (list.pHead == nullptr)
        list.pHead = node;
    else
        list.pTail->pNext = node;
    list.pTail = node;
}

/// Links a new node at the tail; the node's fields after pNext and pPrev are the given values, the
/// record first. The cursor stays where it is, so a running walk reaches the new node.
template <typename List, typename... Fields> void append(List &list, Fields... fields) {
    link(list, new typename List::NODE{nullptr, nullptr, fields...});
}

/// The memory a list keeps for its nodes, each with room for a record beside it, so that a record added
/// by value takes no allocation of its own and the nodes lie in order in memory. Chunks grow from
/// `firstChunk` slots to many, and are kept when the list is emptied, for its next fill.
template <typename Node, typename Record, std::size_t firstChunk = 8> class SlotArena {
public:
    struct Slot {
        Node node; // first, so that a node's slot is found from the node
        Record record;
    };
    static_assert(std::is_standard_layout_v<Slot>);

    SlotArena() = default;
    ~SlotArena() {
        for (const Chunk &chunk : chunks)
            markUsed(chunk.cells.get(), chunk.size);
    }
    SlotArena(const SlotArena &) = delete;
    SlotArena &operator=(const SlotArena &) = delete;

    /// The next free slot; throws std::bad_alloc when a new chunk cannot be had.
    Slot *take() {
        if (current < chunks.size() && used == chunks[current].size) {
            passed += used;
            ++current;
            used = 0;
        }
        if (current == chunks.size()) {
            const std::size_t size =
                chunks.empty() ? firstChunk : std::min(chunks.back().size * 2, largestChunk);
            std::unique_ptr<Slot[]> fresh(new Slot[size]);
            markFree(fresh.get(), size);
            chunks.push_back(Chunk{std::move(fresh), size});
            held += size * sizeof(Slot);
        }
        Slot *slot = &chunks[current].cells[used++];
        markUsed(slot, 1);
        return slot;
    }
    /// The bytes of all chunks taken so far, in use or kept for the next fill.
    std::size_t heldBytes() const { return held; }
    /// The bytes of the slots handed out since the last reset: what the records added since then take,
    /// whether their chunks were taken now or kept from a fill before.
    std::size_t filledBytes() const { return (passed + used) * sizeof(Slot); }
    /// Makes every slot free again; the chunks stay.
    void reset() {
        for (const Chunk &chunk : chunks)
            markFree(chunk.cells.get(), chunk.size);
        current = 0;
        used = 0;
        passed = 0;
    }
    /// Whether the record is the one held in the node's own slot (added by value), not one the list was
    /// given to own.
    static bool holdsInSlot(const Node *node, const Record *record) {
        return record == &reinterpret_cast<const Slot *>(node)->record;
    }

private:
    // Under AddressSanitizer a free slot is marked unusable, so that a walk that reads a record after
    // its list was emptied is reported as a read of freed memory would be.
    static void markFree([[maybe_unused]] const Slot *first, [[maybe_unused]] std::size_t count) {
#ifdef TIRVANE_ADDRESS_SANITIZER
        ASAN_POISON_MEMORY_REGION(first, count * sizeof(Slot));
#endif
    }
    static void markUsed([[maybe_unused]] const Slot *first, [[maybe_unused]] std::size_t count) {
#ifdef TIRVANE_ADDRESS_SANITIZER
        ASAN_UNPOISON_MEMORY_REGION(first, count * sizeof(Slot));
#endif
    }

    static constexpr std::size_t largestChunk = std::size_t(1) << 16;

    struct Chunk {
        std::unique_ptr<Slot[]> cells;
        std::size_t size;
    };
    std::vector<Chunk> chunks;
    std::size_t current = 0; // the chunk being filled
    std::size_t used = 0;    // its slots handed out
    std::size_t held = 0;
    std::size_t passed = 0; // the slots of the chunks before the one being filled
};

/// Links the record at the tail in a node of the arena; the list owns the record.
template <typename List, typename Record> void appendOwned(List &list, Record *record) {
    auto *slot = list.arena.take();
    slot->node.lin = record;
    link(list, &slot->node);
}

/// Links a copy of the record at the tail, held in the node's own slot of the arena.
template <typename List, typename Record> void appendCopy(List &list, const Record &record) {
    auto *slot = list.arena.take();
    slot->record = record;
    slot->node.lin = &slot->record;
    link(list, &slot->node);
}

/// Destroys the records the list was given to own, empties the list and frees every slot of its arena.
template <typename List> void clearSlots(List &list) {
    using Arena = std::remove_reference_t<decltype(list.arena)>;
    for (auto *node = list.pHead; node != nullptr; node = node->pNext)
        if (!Arena::holdsInSlot(node, node->lin))
            delete node->lin;
    list.pHead = nullptr;
    list.pTail = nullptr;
    list.pPos = nullptr;
    list.arena.reset();
}

/// Puts the cursor on the first node and returns its record, null for an empty list.
template <typename List, typename Node, typename Record> Record *first(List &list, Record *Node::*record) {
    list.pPos = list.pHead;
    return list.pPos != nullptr ? list.pPos->*record : nullptr;
}

/// Moves the cursor on and returns its record; null past the end, and on every call after that.
template <typename List, typename Node, typename Record> Record *next(List &list, Record *Node::*record) {
    if (list.pPos == nullptr)
        return nullptr;
    list.pPos = list.pPos->pNext;
    return list.pPos != nullptr ? list.pPos->*record : nullptr;
}

/// Destroys every node with its record and leaves the list empty.
template <typename List, typename Node, typename Record> void clear(List &list, Record *Node::*record) {
    Node *node = list.pHead;
    while (node != nullptr) {
        Node *following = node->pNext;
        delete (node->*record);
        delete node;
        node = following;
    }
    list.pHead = nullptr;
    list.pTail = nullptr;
    list.pPos = nullptr;
}

} // namespace listops

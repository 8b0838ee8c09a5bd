#pragma once

#include "LString.h"
#include "NodeBlock.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

/// A growable array of plain values that keeps its memory when it is emptied, so the generations of a
/// derivation, and the derivations after it, fill the memory the first one took.
template <typename T> class FlatBuffer {
public:
    FlatBuffer() = default;
    ~FlatBuffer() { std::free(items); }
    FlatBuffer(const FlatBuffer &) = delete;
    FlatBuffer &operator=(const FlatBuffer &) = delete;
    FlatBuffer(FlatBuffer &&other) noexcept
        : items(std::exchange(other.items, nullptr)), count(std::exchange(other.count, 0)),
          room(std::exchange(other.room, 0)) {}
    FlatBuffer &operator=(FlatBuffer &&other) noexcept {
        if (this != &other) {
            std::free(items);
            items = std::exchange(other.items, nullptr);
            count = std::exchange(other.count, 0);
            room = std::exchange(other.room, 0);
        }
        return *this;
    }

    T *data() const { return items; }
    std::size_t size() const { return count; }
    /// The bytes the buffer holds, used or not.
    std::size_t heldBytes() const { return room * sizeof(T); }
    T &operator[](std::size_t i) const { return items[i]; }

    /// Makes room for `more` values past the end without moving them again.
    void reserveMore(std::size_t more) {
        if (count + more > room)
            grow(count + more);
    }
    void push(T value) {
        if (count == room)
            grow(count + 1);
        items[count++] = value;
    }
    void append(const T *values, std::size_t n) {
        // An empty successor appends nothing, also to a buffer that has no memory yet.
        if (n == 0)
            return;
        reserveMore(n);
        std::memcpy(items + count, values, n * sizeof(T));
        count += n;
    }
    /// Sets the size; values past the old size are those already there.
    void resize(std::size_t n) {
        if (n > room)
            grow(n);
        count = n;
    }
    void clear() { count = 0; }
    /// Gives the memory back.
    void release() {
        std::free(items);
        items = nullptr;
        count = room = 0;
    }

private:
    void grow(std::size_t needed) {
        std::size_t next = room < 1024 ? 1024 : room * 2;
        if (next < needed)
            next = needed;
        void *moved = std::realloc(items, next * sizeof(T));
        if (moved == nullptr)
            throw std::bad_alloc();
        items = static_cast<T *>(moved);
        room = next;
    }

    T *items = nullptr;
    std::size_t count = 0;
    std::size_t room = 0;
};

/// One generation of a running derivation, held as flat arrays: one byte per symbol and, once a symbol
/// carries values, the values and where each symbol's values end. A generation becomes an LString only
/// where one is handed out: the result, and the strings a stopped derivation leaves.
class Generation {
public:
    FlatBuffer<char> symbols;
    FlatBuffer<float> values;
    /// Empty while no symbol carries a value; then the end of each symbol's values in `values`.
    FlatBuffer<std::uint32_t> ends;
    /// Address space for the generation's string, kept as large as the string would be, so that a
    /// generation that fits here can always be handed out as a string.
    NodeBlock nodes;

    std::size_t size() const { return symbols.size(); }
    bool hasValues() const { return ends.size() != 0; }
    std::size_t valueStart(std::size_t i) const { return i == 0 || !hasValues() ? 0 : ends[i - 1]; }
    std::size_t valueEnd(std::size_t i) const { return hasValues() ? ends[i] : 0; }
    /// The bytes the generation takes as an LString.
    std::size_t stringBytes() const { return LString::FlatBytes(size(), values.size()); }
    /// The bytes its arrays hold, used or not.
    std::size_t heldBytes() const { return symbols.heldBytes() + values.heldBytes() + ends.heldBytes(); }

    void clear() {
        symbols.clear();
        values.clear();
        ends.clear();
    }
    /// Gives back the arrays' memory and the reserved address space.
    void release() {
        symbols.release();
        values.release();
        ends.release();
        nodes.release();
    }
    /// Cuts the generation back to its first `n` symbols and `v` values.
    void truncate(std::size_t n, std::size_t v) {
        symbols.resize(n);
        values.resize(v);
        if (hasValues())
            ends.resize(n);
    }

    void appendSymbol(char c) {
        symbols.push(c);
        if (hasValues())
            ends.push(static_cast<std::uint32_t>(values.size()));
    }
    /// Appends a value to the last symbol; dropped when there is no symbol.
    void appendValue(float v) {
        if (symbols.size() == 0)
            return;
        if (!hasValues()) {
            ends.resize(symbols.size());
            std::memset(ends.data(), 0, symbols.size() * sizeof(std::uint32_t));
        }
        values.push(v);
        ends[symbols.size() - 1] = static_cast<std::uint32_t>(values.size());
    }

    /// Makes this generation a copy of the string's symbols and values.
    void read(const LString &string) {
        clear();
        for (const ZNODE *z = string.ZHead; z != nullptr; z = z->zNext) {
            appendSymbol(z->Zeichen);
            for (const PNODE *p = z->PHead; p != nullptr; p = p->pNext)
                appendValue(p->Parameter);
        }
    }
    /// A new string with the generation's symbols and values, written into the generation's reserved
    /// block (or a cached one that is already in memory), which the string then owns; by at most
    /// `writers` threads (0: the default of LString::AppendFlat).
    LString *toString(unsigned writers = 0) {
        std::unique_ptr<LString> string(new LString);
        if (size() == 0)
            return string.release();
        NodeBlock block = std::move(nodes);
        block.preferCached(stringBytes());
        string->AppendFlat(symbols.data(), size(), values.data(), hasValues() ? ends.data() : nullptr,
                           std::move(block), writers);
        return string.release();
    }
};

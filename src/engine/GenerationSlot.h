#pragma once

#include "LString.h"

#include <cstddef>
#include <memory>

class Generation;

/// One of the engine's two generation slots: a string, nothing, or a generation that a stopped
/// derivation left in the flat form it was derived in.
///
/// Writing a generation of hundreds of millions of symbols out as nodes takes seconds and gigabytes, and
/// after a stop nothing in the program reads the two generations the slots must hold before the next load
/// replaces them; so a stop parks them flat, and a slot writes its string out when it is first read.
class GenerationSlot {
public:
    GenerationSlot() = default;
    ~GenerationSlot();
    GenerationSlot(const GenerationSlot &) = delete;
    GenerationSlot &operator=(const GenerationSlot &) = delete;

    /// The string the slot holds, written out first when it holds a flat generation; null for an empty
    /// slot, and for a flat generation that could not be written out for want of memory.
    LString *get() const;
    operator LString *() const { return get(); }
    LString *operator->() const { return get(); }

    /// Puts the string (owned from then on, or null) in the slot and frees what it held before; the slot
    /// never holds what is being freed.
    void reset(LString *string = nullptr);
    /// Takes the string out, written out first when the slot holds a flat generation; the slot is left
    /// empty.
    LString *release();
    /// Parks a flat generation in the slot in place of what it held, to become a string when first read.
    void park(std::unique_ptr<Generation> generation);
    /// Takes a parked flat generation out, leaving the slot empty; null when the slot holds none.
    std::unique_ptr<Generation> takeParked();
    /// True while the slot holds a flat generation that has not been read.
    bool parked() const { return flat != nullptr; }
    /// The symbols of what the slot holds, without writing a parked generation out.
    std::size_t symbols() const;

private:
    mutable LString *string = nullptr;
    mutable std::unique_ptr<Generation> flat;
};

/// Names the slot of the current generation and reads like a pointer to its string.
class SlotReference {
public:
    SlotReference() = default;
    SlotReference &operator=(GenerationSlot *named) {
        slot = named;
        return *this;
    }

    LString *get() const { return slot != nullptr ? slot->get() : nullptr; }
    operator LString *() const { return get(); }
    LString *operator->() const { return get(); }
    /// The slot it names, or null.
    GenerationSlot *target() const { return slot; }

private:
    GenerationSlot *slot = nullptr;
};

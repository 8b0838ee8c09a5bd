/*
 * Holds a slot's string or its parked flat generation, and get writes the generation out as a
 * string on first read; reset, park and release all free or hand over what the slot held.
 */
#include "GenerationSlot.h"

#include "Generation.h"

#include <new>
#include <utility>

GenerationSlot::~GenerationSlot() {
    reset();
}

LString *GenerationSlot::get() const {
    if (flat != nullptr) {
        // Moving the generation out first frees it even when toString fails, so a failed write-out
        // is never retried.
        std::unique_ptr<Generation> parkedGeneration = std::move(flat);
        try {
            string = parkedGeneration->toString();
        } catch (const std::bad_alloc &) {
            // Readers take an empty slot for an empty string; nothing of the generation is kept.
            string = nullptr;
        }
    }
    return string;
}

void GenerationSlot::reset(LString *replacement) {
    LString *old = std::exchange(string, replacement);
    std::unique_ptr<Generation> oldFlat = std::move(flat);
    // Putting the held string back in its own slot keeps it alive; any parked generation is freed
    // regardless.
    if (old != replacement)
        delete old;
}

LString *GenerationSlot::release() {
    get();
    return std::exchange(string, nullptr);
}

void GenerationSlot::park(std::unique_ptr<Generation> generation) {
    reset();
    flat = std::move(generation);
}

std::unique_ptr<Generation> GenerationSlot::takeParked() {
    return std::move(flat);
}

std::size_t GenerationSlot::symbols() const {
    if (flat != nullptr)
        return flat->size();
    return string != nullptr ? static_cast<std::size_t>(string->size) : 0;
}

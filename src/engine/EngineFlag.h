#pragma once

#include <atomic>

/// One of the engine's running and result flags, which the window's threads poll while a worker sets
/// them. It reads and writes like a `std::atomic<bool>`; a store is sequentially consistent unless told
/// otherwise, so a reader that sees one flag change also sees every flag stored before it.
///
/// The order of the stores is what tells a poller success from failure (a finished generation is
/// flagged before the running flag falls), and no poll can see an order that lasts a few instructions.
/// An installed `observer` is therefore told of every store, on the storing thread and in order.
class EngineFlag {
public:
    using Observer = void (*)(const EngineFlag &flag, bool value);
    /// Told of every store of every flag while set; null in the program.
    static inline std::atomic<Observer> observer{nullptr};

    constexpr EngineFlag(bool initial) noexcept : value(initial) {}
    EngineFlag(const EngineFlag &) = delete;
    EngineFlag &operator=(const EngineFlag &) = delete;

    /// The flag's value.
    bool load(std::memory_order order = std::memory_order_seq_cst) const noexcept {
        return value.load(order);
    }
    /// Sets the flag, then tells the observer.
    void store(bool v, std::memory_order order = std::memory_order_seq_cst) noexcept {
        value.store(v, order);
        if (const Observer o = observer.load(std::memory_order_relaxed))
            o(*this, v);
    }
    EngineFlag &operator=(bool v) noexcept {
        store(v);
        return *this;
    }
    operator bool() const noexcept { return load(); }

private:
    std::atomic<bool> value;
};

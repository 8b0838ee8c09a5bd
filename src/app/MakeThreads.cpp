/*
 * Counts running threads, per-stage workers and pending posts under one mutex. Each count is taken
 * by a call that hands out a Ticket, and given back when that ticket is released. Each release
 * notifies waiters and, when idleLocked then holds, runs the idle handler under the lock. A
 * deferred make is a flag that takeDeferredMake hands over only when idle.
 */
#include "MakeThreads.h"

#include <utility>

void MakeThreads::Ticket::release() {
    if (owner == nullptr)
        return;
    // The owner is cleared before reporting, so a second release of the same ticket does nothing.
    MakeThreads *from = owner;
    owner = nullptr;
    from->ended(kind, stage);
}

void MakeThreads::setIdleHandler(std::function<void()> handler) {
    const std::lock_guard<std::mutex> lock(mutex);
    idleHandler = std::move(handler);
}

MakeThreads::Ticket MakeThreads::progressThread() {
    const std::lock_guard<std::mutex> lock(mutex);
    ++liveThreads;
    // A progress thread counts only among live threads; ended does not use the stage it carries.
    return {this, Ticket::thread, derivation};
}

MakeThreads::Ticket MakeThreads::workerThread(Stage stage) {
    const std::lock_guard<std::mutex> lock(mutex);
    ++liveThreads;
    ++workers[stage];
    return {this, Ticket::worker, stage};
}

MakeThreads::Ticket MakeThreads::post() {
    const std::lock_guard<std::mutex> lock(mutex);
    ++pendingPosts;
    return {this, Ticket::post, derivation};
}

void MakeThreads::ended(Ticket::Kind kind, Stage stage) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (kind == Ticket::post) {
        --pendingPosts;
    } else {
        --liveThreads;
        if (kind == Ticket::worker)
            --workers[stage];
    }
    // Still under the lock: once a waiter sees the threads ended, the handler has finished with
    // whatever it uses.
    if (idleLocked() && idleHandler)
        idleHandler();
    // One notification serves both waits, each of which rechecks its own count.
    changed.notify_all();
}

bool MakeThreads::idle() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return idleLocked();
}

int MakeThreads::threads() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return liveThreads;
}

int MakeThreads::posts() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return pendingPosts;
}

bool MakeThreads::workerRunning(Stage stage) const {
    const std::lock_guard<std::mutex> lock(mutex);
    return workers[stage] > 0;
}

void MakeThreads::waitForThreads() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return liveThreads == 0; });
}

void MakeThreads::waitForWorker(Stage stage) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this, stage] { return workers[stage] == 0; });
}

void MakeThreads::deferMake() {
    const std::lock_guard<std::mutex> lock(mutex);
    deferred = true;
}

bool MakeThreads::takeDeferredMake() {
    const std::lock_guard<std::mutex> lock(mutex);
    // A deferred make stays pending while work is running, and is handed out once.
    if (!deferred || !idleLocked())
        return false;
    deferred = false;
    return true;
}

void MakeThreads::dropDeferredMake() {
    const std::lock_guard<std::mutex> lock(mutex);
    deferred = false;
}

bool MakeThreads::makeDeferred() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return deferred;
}

#pragma once

// A worker's leave to read a document's catalog while the main thread goes on. Reading alongside the main
// thread is safe, changing is not: before any change the main thread revokes every lease, which waits for a
// reader under way to leave. Readers ask revoked() every few hundred entries, so that wait is short.

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace VelaUI {

class CatalogReadLease {
public:
    // The worker's reading, from construction to destruction; false when the lease was revoked before it
    // began, and then nothing may be read.
    class Reading {
    public:
        explicit Reading(CatalogReadLease &lease);
        ~Reading();
        Reading(const Reading &) = delete;
        Reading &operator=(const Reading &) = delete;
        explicit operator bool() const { return reading_; }

    private:
        CatalogReadLease &lease_;
        bool reading_;
    };

    // Asked by the reader: stop reading at once.
    bool revoked() const { return revoked_.load(std::memory_order_relaxed); }
    // On the main thread: no reading starts from now on, and one under way has ended when this returns.
    void revoke();

private:
    std::mutex mutex_;
    std::condition_variable left_;
    bool reading_ = false;
    std::atomic<bool> revoked_{false};
};

} // namespace VelaUI

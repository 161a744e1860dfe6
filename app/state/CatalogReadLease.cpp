/*
 * Makes a worker's reading and its revocation exclude each other: both decide under one mutex, so
 * a reading either sees the revocation or is waited for.
 */
#include "app/state/CatalogReadLease.h"

namespace VelaUI {

CatalogReadLease::Reading::Reading(CatalogReadLease &lease) : lease_(lease) {
    std::lock_guard lock(lease_.mutex_);
    reading_ = !lease_.revoked_.load(std::memory_order_relaxed);
    lease_.reading_ = reading_;
}

CatalogReadLease::Reading::~Reading() {
    if (!reading_)
        return;
    std::lock_guard lock(lease_.mutex_);
    lease_.reading_ = false;
    lease_.left_.notify_all();
}

void CatalogReadLease::revoke() {
    std::unique_lock lock(mutex_);
    // Set before the wait, so that a reader polling revoked() can leave early.
    revoked_.store(true, std::memory_order_relaxed);
    left_.wait(lock, [&] { return !reading_; });
}

} // namespace VelaUI

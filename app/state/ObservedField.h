#pragma once

// How the state objects store an observable field: a value equal to the stored one changes nothing; a new
// one is stored first, then the field's own signal and the owner's changed() are emitted.

#include <QObject>

#include <utility>

namespace VelaUI {

// True when the value was new.
template <typename Owner, typename T, typename V>
bool storeObserved(Owner &owner, T &field, V &&value, void (Owner::*signal)()) {
    if (field == value)
        return false;
    field = std::forward<V>(value);
    Q_EMIT(owner.*signal)();
    Q_EMIT owner.changed();
    return true;
}

} // namespace VelaUI

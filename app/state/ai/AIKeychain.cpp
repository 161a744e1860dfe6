#include "app/state/ai/AIKeychain.h"

#include "app/facts/AppBuildInfo.h"
#include "app/state/ai/AIProvider.h"
#include "app/state/platform/Scheduler.h"
#include "app/state/platform/SystemLibrary.h"
#include "core/text/Localization.h"
#include "core/text/Unicode.h"

#include <libsecret/secret.h>

namespace VelaUI {

using VelaCore::tr;

namespace {

// libsecret and the GLib calls around it, opened on first use: should it be missing, the key store fails
// with its reason and the window still starts.
struct Secret {
    SystemLibrary library;
    VELA_LIBRARY_FUNCTION(password_search_sync, secret_password_search_sync);
    VELA_LIBRARY_FUNCTION(password_search, secret_password_search);
    VELA_LIBRARY_FUNCTION(password_search_finish, secret_password_search_finish);
    VELA_LIBRARY_FUNCTION(password_store_sync, secret_password_store_sync);
    VELA_LIBRARY_FUNCTION(password_clear_sync, secret_password_clear_sync);
    VELA_LIBRARY_FUNCTION(password_lookup_binary_sync, secret_password_lookup_binary_sync);
    VELA_LIBRARY_FUNCTION(retrievable_get_label, secret_retrievable_get_label);
    VELA_LIBRARY_FUNCTION(item_get_type, secret_item_get_type);
    VELA_LIBRARY_FUNCTION(item_get_locked, secret_item_get_locked);
    VELA_LIBRARY_FUNCTION(value_get, secret_value_get);
    VELA_LIBRARY_FUNCTION(value_unref, secret_value_unref);
    VELA_LIBRARY_FUNCTION(type_check_instance_is_a, g_type_check_instance_is_a);
    VELA_LIBRARY_FUNCTION(object_unref, g_object_unref);
    VELA_LIBRARY_FUNCTION(free, g_free);
    VELA_LIBRARY_FUNCTION(error_free, g_error_free);
    VELA_LIBRARY_FUNCTION(list_free_full, g_list_free_full);
    VELA_LIBRARY_FUNCTION(cancellable_new, g_cancellable_new);
    VELA_LIBRARY_FUNCTION(cancellable_cancel, g_cancellable_cancel);
    VELA_LIBRARY_FUNCTION(main_context_new, g_main_context_new);
    VELA_LIBRARY_FUNCTION(main_context_push_thread_default, g_main_context_push_thread_default);
    VELA_LIBRARY_FUNCTION(main_context_pop_thread_default, g_main_context_pop_thread_default);
    VELA_LIBRARY_FUNCTION(main_context_iteration, g_main_context_iteration);
    VELA_LIBRARY_FUNCTION(main_context_unref, g_main_context_unref);
    VELA_LIBRARY_FUNCTION(timeout_source_new, g_timeout_source_new);
    VELA_LIBRARY_FUNCTION(source_set_callback, g_source_set_callback);
    VELA_LIBRARY_FUNCTION(source_attach, g_source_attach);
    VELA_LIBRARY_FUNCTION(source_destroy, g_source_destroy);
    VELA_LIBRARY_FUNCTION(source_unref, g_source_unref);

    explicit Secret(const std::string &fileName) : library(fileName) {}
};

// The key store's library, or AIKeychainError of `kind` naming what is missing.
const Secret &secretOrThrow(const std::string &library, AIKeychainError::Kind kind) {
    const Secret &secret = loadedOnce<Secret>(library);
    if (!secret.library.usable())
        throw AIKeychainError(kind, 0, secret.library.error());
    return secret;
}

const SecretSchema &schema() {
    static const std::string name = std::string(AppBuildInfo::applicationID) + ".APIKey";
    static const SecretSchema value = [] {
        SecretSchema made{};
        made.name = name.c_str();
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return value;
}

struct ErrorHolder {
    const Secret &secret;
    GError *error = nullptr;
    explicit ErrorHolder(const Secret &secret) : secret(secret) {}
    ~ErrorHolder() {
        if (error)
            secret.error_free(error);
    }
    GError **out() { return &error; }
    // Throws the store's failure, if it reported one, as a failure of that kind.
    void throwIfSet(AIKeychainError::Kind kind) const {
        if (error)
            throw AIKeychainError(kind, error->code, error->message ? error->message : "");
    }
};

std::string describe(std::int32_t status, const std::string &message) {
    if (!message.empty())
        return tr("%@ (код %lld).", message, status);
    return tr("код %lld.", status);
}

std::string descriptionFor(AIKeychainError::Kind kind, std::int32_t status, const std::string &message) {
    switch (kind) {
    case AIKeychainError::Kind::saveFailed:
        return tr("Не вдалося зберегти ключ у сховищі ключів: %@", describe(status, message));
    case AIKeychainError::Kind::readFailed:
        return tr("Не вдалося прочитати ключ зі сховища ключів: %@", describe(status, message));
    case AIKeychainError::Kind::deleteFailed:
        break;
    }
    return tr("Не вдалося видалити ключ зі сховища ключів: %@", describe(status, message));
}

struct ItemState {
    bool exists = false;
    bool unlocked = false; // at least one of the items found is unlocked
    std::string label;     // of the first item found
};

// Takes ownership of the list that a search returned.
ItemState summarize(const Secret &secret, GList *items) {
    ItemState state;
    for (GList *link = items; link; link = link->next) {
        auto *item = static_cast<SecretRetrievable *>(link->data);
        if (!state.exists) {
            gchar *label = secret.retrievable_get_label(item);
            state.label = label ? label : "";
            secret.free(label);
        }
        state.exists = true;
        // Only items of the Secret Service can be locked; the file backend's never are.
        const bool isItem =
            secret.type_check_instance_is_a(reinterpret_cast<GTypeInstance *>(item), secret.item_get_type());
        if (!isItem || !secret.item_get_locked(reinterpret_cast<SecretItem *>(item)))
            state.unlocked = true;
    }
    secret.list_free_full(items, secret.object_unref);
    return state;
}

// Looks the item up without unlocking anything (so without a prompt); a failed search finds nothing.
ItemState findItem(const Secret &secret, const std::string &service, const std::string &account) {
    ErrorHolder error(secret);
    GList *items = secret.password_search_sync(&schema(), SECRET_SEARCH_NONE, nullptr, error.out(), "service",
                                               service.c_str(), "account", account.c_str(), nullptr);
    return summarize(secret, items);
}

// After a read or a removal that found nothing: whether the item is there after all. libsecret reports
// an item in a locked collection as missing, without an error of its own; that one throws.
bool existsUnlocked(const Secret &secret, const std::string &service, const std::string &account,
                    AIKeychainError::Kind kind) {
    const ItemState item = findItem(secret, service, account);
    if (item.exists && !item.unlocked)
        throw AIKeychainError(kind, SECRET_ERROR_IS_LOCKED, tr("сховище ключів заблоковано"));
    return item.exists;
}

std::string labelName(const std::string &account) {
    constexpr std::string_view prefix = "provider.";
    if (std::string_view(account).substr(0, prefix.size()) == prefix)
        if (auto provider = aiProviderFromRaw(std::string_view(account).substr(prefix.size())))
            return std::string(displayName(*provider));
    return account;
}

} // namespace

AIKeychainError::AIKeychainError(Kind kind, std::int32_t status, std::string message)
    : Error(descriptionFor(kind, status, message)), kind_(kind), status_(status) {}

std::optional<std::string> apiKeyRejection(std::string_view key) {
    for (unsigned char c : key)
        if (c < 0x21 || c > 0x7E)
            return tr("Ключ містить недопустимі символи (пробіли чи переноси рядків).");
    return std::nullopt;
}

std::string AIKeychain::defaultService() {
    return std::string(AppBuildInfo::applicationID) + ".ai";
}

AIKeychain::AIKeychain(std::string service, std::string library)
    : service_(std::move(service)), library_(std::move(library)) {}

bool AIKeychain::hasKey(const std::string &account) {
    const Secret &secret = loadedOnce<Secret>(library_);
    if (!secret.library.usable())
        return false;
    // The search runs on a private main context so that it can be given up: a key store that does not
    // answer would otherwise hold the caller for the bus's own time-out of 25 seconds.
    struct Search {
        const Secret &secret;
        bool done = false;
        bool abandoned = false;
        bool found = false;
    };
    auto *search = new Search{secret};
    GMainContext *context = secret.main_context_new();
    secret.main_context_push_thread_default(context);
    GCancellable *cancellable = secret.cancellable_new();
    secret.password_search(
        &schema(), SECRET_SEARCH_NONE, cancellable,
        [](GObject *, GAsyncResult *result, gpointer data) {
            auto *search = static_cast<Search *>(data);
            ErrorHolder error(search->secret);
            search->found =
                summarize(search->secret, search->secret.password_search_finish(result, error.out()))
                    .unlocked;
            search->done = true;
        },
        search, "service", service_.c_str(), "account", account.c_str(), nullptr);

    const auto addTimer = [&secret, context](std::chrono::milliseconds delay, GSourceFunc fn, gpointer data) {
        GSource *timer = secret.timeout_source_new(static_cast<guint>(delay.count()));
        secret.source_set_callback(timer, fn, data, nullptr);
        secret.source_attach(timer, context);
        return timer;
    };
    struct Cancel {
        const Secret &secret;
        GCancellable *cancellable;
    } cancel{secret, cancellable};
    GSource *giveUp = addTimer(
        hasKeyTimeout,
        [](gpointer data) -> gboolean {
            auto *cancel = static_cast<Cancel *>(data);
            cancel->secret.cancellable_cancel(cancel->cancellable);
            return G_SOURCE_REMOVE;
        },
        &cancel);
    // Should a cancelled search still not report back, stop waiting for it a little later.
    GSource *abandon = addTimer(
        hasKeyTimeout + std::chrono::milliseconds(1000),
        [](gpointer data) -> gboolean {
            static_cast<Search *>(data)->abandoned = true;
            return G_SOURCE_REMOVE;
        },
        search);
    while (!search->done && !search->abandoned)
        secret.main_context_iteration(context, TRUE);

    for (GSource *timer : {giveUp, abandon}) {
        secret.source_destroy(timer);
        secret.source_unref(timer);
    }
    secret.object_unref(cancellable);
    secret.main_context_pop_thread_default(context);
    secret.main_context_unref(context);
    const bool found = search->done && search->found;
    // An abandoned search may still hold the state; its context is never run again, so it is left alone.
    if (search->done)
        delete search;
    return found;
}

void AIKeychain::hasKeyInBackground(const std::string &account, Scheduler &scheduler, QObject *context,
                                    std::function<void(bool)> answer) {
    // The worker searches through a store of its own, so that nothing of this one is read off the main
    // thread.
    scheduler.background(
        TaskPriority::userInitiated,
        [service = service_, library = library_, account] {
            return AIKeychain(service, library).hasKey(account);
        },
        context, [answer = std::move(answer)](Outcome<bool> found) { answer(found.ok() && found.value()); });
}

void AIKeychain::save(const std::string &key, const std::string &account) {
    if (auto why = apiKeyRejection(key))
        throw VelaCore::Error(*why);
    const Secret &secret = secretOrThrow(library_, AIKeychainError::Kind::saveFailed);
    // Storing always sets a label; an existing item keeps the one it was created with.
    const ItemState existing = findItem(secret, service_, account);
    const std::string label = existing.exists && !existing.label.empty()
                                  ? existing.label
                                  : tr("Quillmarch — API-ключ %@", labelName(account));
    ErrorHolder error(secret);
    const gboolean stored = secret.password_store_sync(&schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                       key.c_str(), nullptr, error.out(), "service",
                                                       service_.c_str(), "account", account.c_str(), nullptr);
    error.throwIfSet(AIKeychainError::Kind::saveFailed);
    if (!stored)
        throw AIKeychainError(AIKeychainError::Kind::saveFailed, 0, "");
}

void AIKeychain::remove(const std::string &account) {
    const Secret &secret = secretOrThrow(library_, AIKeychainError::Kind::deleteFailed);
    ErrorHolder error(secret);
    const gboolean removed = secret.password_clear_sync(
        &schema(), nullptr, error.out(), "service", service_.c_str(), "account", account.c_str(), nullptr);
    error.throwIfSet(AIKeychainError::Kind::deleteFailed);
    // Nothing removed: either there was nothing, or the item is still there.
    if (!removed && existsUnlocked(secret, service_, account, AIKeychainError::Kind::deleteFailed))
        throw AIKeychainError(AIKeychainError::Kind::deleteFailed, 0, "");
}

std::optional<std::string> AIKeychain::key(const std::string &account) {
    const Secret &secret = secretOrThrow(library_, AIKeychainError::Kind::readFailed);
    ErrorHolder error(secret);
    SecretValue *value = secret.password_lookup_binary_sync(
        &schema(), nullptr, error.out(), "service", service_.c_str(), "account", account.c_str(), nullptr);
    error.throwIfSet(AIKeychainError::Kind::readFailed);
    if (!value) {
        existsUnlocked(secret, service_, account,
                       AIKeychainError::Kind::readFailed); // throws for a locked item
        return std::nullopt;
    }
    gsize length = 0;
    const gchar *bytes = secret.value_get(value, &length);
    std::string text(bytes ? bytes : "", bytes ? length : 0);
    secret.value_unref(value);
    if (!VelaCore::Unicode::isValidUTF8(text))
        return std::nullopt;
    return text;
}

} // namespace VelaUI

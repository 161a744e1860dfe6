#pragma once

// The API keys of the AI providers, one secret per provider in the desktop's key store (Secret Service,
// through libsecret). Nothing else of the application ever holds a key on disk.

#include "app/state/platform/PlatformServices.h"
#include "core/text/Error.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace VelaUI {

class AIKeychainError : public VelaCore::Error {
public:
    enum class Kind { saveFailed, readFailed, deleteFailed };

    // `message` is the key store's own text for the failure, empty when it gave none.
    AIKeychainError(Kind kind, std::int32_t status, std::string message);

    Kind kind() const noexcept { return kind_; }
    std::int32_t status() const noexcept { return status_; }
    const std::string &errorDescription() const noexcept { return description(); }

private:
    Kind kind_;
    std::int32_t status_;
};

// Why a key cannot be stored or sent, or none when it can. A key travels in an HTTP header, so only
// visible ASCII is allowed: a blank or line break inside would split or forge headers.
std::optional<std::string> apiKeyRejection(std::string_view key);

class AIKeychain final : public AIKeyStoring {
public:
    // The application id followed by ".ai": the one service the application's keys are stored under.
    static std::string defaultService();
    // How long hasKey waits for a key store that does not answer.
    static constexpr std::chrono::milliseconds hasKeyTimeout{3000};

    // The file name of the libsecret the key store is reached through, opened on first use.
    static constexpr const char *secretLibrary = "libsecret-1.so.0";

    // A missing `library` makes hasKey false and every other call throw AIKeychainError naming it.
    explicit AIKeychain(std::string service = defaultService(), std::string library = secretLibrary);

    const std::string &service() const noexcept { return service_; }

    // True when an unlocked item exists. Never asks to unlock and never fails: a locked store, a store that
    // does not answer within hasKeyTimeout and a missing session bus all read as no key.
    bool hasKey(const std::string &account) override;
    // The same search on a worker: a store that is slow to start or does not answer holds up no window.
    void hasKeyInBackground(const std::string &account, Scheduler &scheduler, QObject *context,
                            std::function<void(bool)> answer) override;
    // Creates the item, labelled after the provider, or replaces only the value of the existing one (its
    // label stays). Throws AIKeychainError, or VelaCore::Error when apiKeyRejection refuses the key.
    void save(const std::string &key, const std::string &account) override;
    // Removing a missing item succeeds; an item that is still there afterwards (a locked store) fails.
    void remove(const std::string &account) override;
    // The stored text, as stored; none without an item or when the stored bytes are not UTF-8. The store
    // may ask the user to unlock it. Throws AIKeychainError (readFailed).
    std::optional<std::string> key(const std::string &account) override;

private:
    std::string service_;
    std::string library_;
};

} // namespace VelaUI

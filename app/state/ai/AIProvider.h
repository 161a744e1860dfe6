#pragma once

// The language-model services AI translation can use, and the models offered for each. Constant data.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VelaUI {

enum class AIProvider { openai, anthropic, gemini, xai, deepseek, zai, kimi };

struct AIModelOption {
    std::string id;   // sent to the service
    std::string name; // shown, never translated
    std::string note; // in the interface language
    std::string cost; // "$" to "$$$$"
    std::optional<std::string> effort;
    std::optional<std::string> thinking;
    bool acceptsTemperature = false;

    friend bool operator==(const AIModelOption &, const AIModelOption &) = default;
};

// In the order every list of providers shows them.
const std::array<AIProvider, 7> &allAIProviders();

std::string_view rawValue(AIProvider provider);
// Exactly one of the seven raw values, case-sensitive.
std::optional<AIProvider> aiProviderFromRaw(std::string_view text);
std::string_view displayName(AIProvider provider);
// "provider." followed by the raw value: the account of the provider's API key in the key store.
std::string keychainAccount(AIProvider provider);
// The name of the provider's glyph in the application's icon table.
std::string_view symbolName(AIProvider provider);

// An sRGB colour, components 0 to 1, fully opaque.
struct AITint {
    double red = 0;
    double green = 0;
    double blue = 0;
    friend bool operator==(const AITint &, const AITint &) = default;
};
// The provider's colour; none means the palette's text colour (so it follows light and dark).
std::optional<AITint> tint(AIProvider provider);

// The host of the provider's public HTTPS API, shown in the consent notices.
std::string_view apiHost(AIProvider provider);
// "https://" followed by the host: where every request to the provider goes.
std::string apiOrigin(AIProvider provider);

// The provider's models, the default one first; never empty. Built on every call so the notes follow the
// interface language.
std::vector<AIModelOption> models(AIProvider provider);
// The first of the provider's models with exactly this id.
std::optional<AIModelOption> model(AIProvider provider, std::string_view id);

} // namespace VelaUI

/*
 * Checks the provider table against literal values: raw names, model lists, presentation data, key
 * store accounts and API addresses. Two tests walk allAIProviders and gather what they see into
 * one string, so a provider or model that is added, dropped or moved makes them fail and has to be
 * entered here too. The tests share no data, but one installs a localization table for the whole
 * process and must take it away again.
 */
#include "app/state/ai/AIProvider.h"

#include "core/text/Localization.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace VelaUI;

namespace {

TEST(AIProviderTest, RawValuesInTableOrderAndOnlyExactMatches) {
    std::string order;
    for (AIProvider provider : allAIProviders()) {
        order += std::string(rawValue(provider)) + " ";
        EXPECT_EQ(aiProviderFromRaw(rawValue(provider)), provider);
    }
    // One string checks the order and the number of providers together; the last space is there
    // because each name is followed by one.
    EXPECT_EQ(order, "openai anthropic gemini xai deepseek zai kimi ");
    // The match is case-sensitive and nothing is trimmed. "claude" fails because it comes from the
    // display name, while the raw value is anthropic.
    for (const char *text : {"OpenAI", "OPENAI", "", " openai", "claude"})
        EXPECT_EQ(aiProviderFromRaw(text), std::nullopt) << text;
    EXPECT_EQ(displayName(AIProvider::anthropic), "Claude");
    EXPECT_EQ(displayName(AIProvider::zai), "Z.AI");
}

TEST(AIProviderTest, ModelTable) {
    std::string counts;
    std::set<std::string> ids;
    for (AIProvider provider : allAIProviders()) {
        const auto list = models(provider);
        counts += std::to_string(list.size());
        for (const auto &option : list) {
            // The set is shared by all providers, so a model id must be unique across the whole
            // table and not just within one list.
            EXPECT_TRUE(ids.insert(option.id).second) << option.id;
            EXPECT_FALSE(option.note.empty()) << option.id;
            // The cost is one or more dollar signs and nothing else.
            EXPECT_TRUE(option.cost.find_first_not_of('$') == std::string::npos && !option.cost.empty());
        }
    }
    // One digit per provider in table order: openai 4, anthropic 3, gemini 3, xai 2, deepseek 2,
    // zai 4, kimi 2.
    EXPECT_EQ(counts, "4332242");

    const auto sonnet = model(AIProvider::anthropic, "claude-sonnet-5-5");
    ASSERT_TRUE(sonnet);
    EXPECT_EQ(*sonnet, (AIModelOption{"claude-sonnet-5-5", "Claude Sonnet 5.5", "Баланс якості та ціни", "$$",
                                      "low", "between_tools", false}));
    const auto flash = model(AIProvider::deepseek, "deepseek-flash");
    ASSERT_TRUE(flash);
    EXPECT_EQ(flash->name, "DeepSeek V4.1 Flash");
    // No effort at all differs from the text "none", which the first OpenAI model carries.
    EXPECT_EQ(flash->effort, std::nullopt);
    EXPECT_EQ(flash->thinking, "disabled");
    EXPECT_TRUE(flash->acceptsTemperature);
    EXPECT_EQ(models(AIProvider::openai).front().effort, "none");

    // Ids are looked up within the provider's own list only.
    EXPECT_EQ(model(AIProvider::zai, "gpt-6.1-terra"), std::nullopt);

    // Equality covers every field.
    auto other = *sonnet;
    other.note = "Balance of quality and price";
    EXPECT_NE(other, *sonnet);
}

TEST(AIProviderTest, PresentationAccountsAndOrigins) {
    struct Row {
        AIProvider provider;
        const char *account;
        const char *symbol;
        // Optional because xai has no tint.
        std::optional<AITint> tint;
        const char *origin;
    };
    const Row rows[] = {
        {AIProvider::openai, "provider.openai", "circle.hexagongrid.fill", AITint{0.10, 0.66, 0.48},
         "https://api.openai.com"},
        {AIProvider::anthropic, "provider.anthropic", "asterisk", AITint{0.86, 0.48, 0.27},
         "https://api.anthropic.com"},
        {AIProvider::gemini, "provider.gemini", "sparkle", AITint{0.30, 0.50, 0.95},
         "https://generativelanguage.googleapis.com"},
        {AIProvider::xai, "provider.xai", "xmark", std::nullopt, "https://api.x.ai"},
        {AIProvider::deepseek, "provider.deepseek", "water.waves", AITint{0.20, 0.48, 0.92},
         "https://api.deepseek.com"},
        {AIProvider::zai, "provider.zai", "z.square.fill", AITint{0.46, 0.38, 0.86}, "https://api.z.ai"},
        {AIProvider::kimi, "provider.kimi", "moon.stars.fill", AITint{0.56, 0.38, 0.88},
         "https://api.moonshot.ai"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(rawValue(row.provider));
        EXPECT_EQ(keychainAccount(row.provider), row.account);
        EXPECT_EQ(symbolName(row.provider), row.symbol);
        EXPECT_EQ(tint(row.provider), row.tint);
        EXPECT_EQ(apiOrigin(row.provider), row.origin);
        // The host is the origin without its scheme, so the two cannot drift apart.
        EXPECT_EQ("https://" + std::string(apiHost(row.provider)), row.origin);
    }
}

TEST(AIProviderTest, NotesFollowTheInterfaceLanguage) {
    auto table = std::make_shared<VelaCore::Localization::Table>();
    (*table)["Швидкий і економний"] = "Fast and economical";
    VelaCore::Localization::install(table);
    // The note is translated during the lookup, so this copy keeps its English text after the
    // table is gone.
    const auto english = model(AIProvider::anthropic, "claude-haiku-5-5");
    // Taken away before the first assertion, so a failure cannot leave the table in place for
    // later tests.
    VelaCore::Localization::install(nullptr);
    const auto ukrainian = model(AIProvider::anthropic, "claude-haiku-5-5");
    ASSERT_TRUE(english && ukrainian);
    EXPECT_EQ(english->note, "Fast and economical");
    EXPECT_EQ(ukrainian->note, "Швидкий і економний");
    EXPECT_NE(*english, *ukrainian);
}

} // namespace

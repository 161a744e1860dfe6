/*
 * Checks the table of providers and their models by flattening parts of it into short strings, so
 * that a changed order or size shows as one readable difference. A raw value leads back to its
 * provider, and a model id is then looked up under that provider.
 */
#include "app/ai/AIProvider.h"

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
    EXPECT_EQ(order, "openai anthropic gemini xai deepseek zai kimi ");
    // Other letter case, a leading blank and the lower-cased display name are refused like unknown
    // words.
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
        // One digit per provider, in table order: "4332242" means the first offers 4 models and
        // the second 3. A list of ten would add two digits.
        counts += std::to_string(list.size());
        for (const auto &option : list) {
            // The set is shared by all providers, so an id may not occur twice anywhere in the
            // table.
            EXPECT_TRUE(ids.insert(option.id).second) << option.id;
            EXPECT_FALSE(option.note.empty()) << option.id;
            EXPECT_TRUE(option.cost.find_first_not_of('$') == std::string::npos && !option.cost.empty());
        }
    }
    EXPECT_EQ(counts, "4332242");

    const auto sonnet = model(AIProvider::anthropic, "claude-sonnet-5-5");
    ASSERT_TRUE(sonnet);
    EXPECT_EQ(*sonnet, (AIModelOption{"claude-sonnet-5-5", "Claude Sonnet 5.5", "Баланс якості та ціни", "$$",
                                      "low", "between_tools", false}));
    const auto flash = model(AIProvider::deepseek, "deepseek-flash");
    ASSERT_TRUE(flash);
    EXPECT_EQ(flash->name, "DeepSeek V4.1 Flash");
    EXPECT_EQ(flash->effort, std::nullopt);
    EXPECT_EQ(flash->thinking, "disabled");
    EXPECT_TRUE(flash->acceptsTemperature);
    EXPECT_EQ(models(AIProvider::openai).front().effort, "none");

    // Ids are looked up within the provider's own list only.
    EXPECT_EQ(model(AIProvider::zai, "gpt-6.1-terra"), std::nullopt);

    // Equality covers every field.
    auto other = *sonnet;
    // Only the note changes here, so the inequality must come from that field.
    other.note = "Balance of quality and price";
    EXPECT_NE(other, *sonnet);
}

} // namespace

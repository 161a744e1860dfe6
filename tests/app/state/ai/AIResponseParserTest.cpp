/*
 * Checks how answers from the model services are read: the model's text out of each provider's
 * envelope, the translations out of that text, and error messages, retry delays and tuning
 * complaints. Larger sets of inputs are tables walked in a loop, with SCOPED_TRACE naming the
 * failing row. Two kinds of failure are kept apart: AITranslationError carries a kind and a
 * message, while AIJSONError stands for a body that cannot be read as JSON. The locale test
 * changes state of the whole process and restores it before its first check.
 */
#include "app/state/ai/AIResponseParser.h"

#include "app/state/ai/AIJSON.h"
#include "app/state/ai/AITranslationError.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

using namespace VelaUI;
using namespace VelaUI::AIResponseParser;

namespace {

using Forms = std::vector<std::string>;

// The parse error's message, or "" when the text parsed.
std::string parseFailure(std::string_view text) {
    try {
        parseTranslations(text);
        return "";
    } catch (const AITranslationError &error) {
        // An error of another kind fails here but its message is still returned, so callers need
        // only compare the text.
        EXPECT_EQ(error.kind(), AITranslationError::Kind::parse);
        return error.message();
    }
}

TEST(AIResponseParserTest, TranslationsInLooselyShapedText) {
    // The expected value maps each id to its forms. The whole map is compared, so an entry that
    // must be dropped is simply left out.
    struct Case {
        const char *name;
        std::string text;
        AITranslations expected;
    };
    // Some rules the rows fix: a forms member that is not an array of strings drops its entry even
    // when a translation member stands beside it, while an empty array keeps the id with no forms.
    // Ids are trimmed and whole numbers lose their fraction, so 2.0 becomes 2, but 2.5 stays;
    // forms keep their blanks. Repeats of an id merge when their forms agree. When they differ the
    // id is lost for good: a, b and a again for id 1 leaves only id 2.
    const Case cases[] = {
        {"fence with a language name",
         "```json\n{\"translations\":[{\"id\":1,\"forms\":[\"Привіт\"]}]}\n```",
         {{"1", {"Привіт"}}}},
        {"fence without a line feed is kept",
         "```{\"translations\":[{\"id\":\"1\",\"forms\":[\"a\"]}]}",
         {{"1", {"a"}}}},
        {"prose around",
         "Here are the translations:\n{\"translations\":[{\"id\":\"1\",\"forms\":[\"x\"]}]}\nHope this "
         "helps!",
         {{"1", {"x"}}}},
        {"bracketed remark first",
         "Note [see below] and {oops}: {\"translations\":[{\"id\":\"3\",\"forms\":[\"y\"]}]}",
         {{"3", {"y"}}}},
        {"braces and quotes inside strings",
         "Answer: {\"translations\":[{\"id\":\"1\",\"forms\":[\"a } b \\\" { c ]\"]}]} done",
         {{"1", {"a } b \" { c ]"}}}},
        {"an embedded value without translations is passed over",
         "first {\"note\":1} then [{\"id\":\"1\",\"forms\":[\"z\"]}]",
         {{"1", {"z"}}}},
        {"bare array", "[{\"id\":\"1\",\"forms\":[\"a\",\"b\",\"c\"]}]", {{"1", {"a", "b", "c"}}}},
        {"items instead of translations", "{\"items\":[{\"id\":\"1\",\"forms\":[\"a\"]}]}", {{"1", {"a"}}}},
        {"translations as an object of strings",
         "{\"translations\":{\"1\":\"a\",\"2\":[\"b\",\"c\"]}}",
         {{"1", {"a"}}, {"2", {"b", "c"}}}},
        {"translation and text members",
         "{\"translations\":[{\"id\":\"1\",\"translation\":\"a\"},{\"id\":\"2\",\"text\":\"b\"}]}",
         {{"1", {"a"}}, {"2", {"b"}}}},
        {"forms that are not texts win over translation",
         "{\"translations\":[{\"id\":\"1\",\"forms\":[1],\"translation\":\"a\"},{\"id\":\"2\",\"forms\":"
         "\"b\"},"
         "{\"id\":\"3\",\"forms\":[\"c\"]}]}",
         {{"3", {"c"}}}},
        {"ids 2, 2.0, \"2\" and \" 2 \" are one id",
         "{\"translations\":[{\"id\":2,\"forms\":[\"a\"]},{\"id\":2.0,\"forms\":[\"a\"]},{\"id\":\"2\","
         "\"forms\":"
         "[\"a\"]},{\"id\":\" 2 "
         "\",\"forms\":[\"a\"]},{\"id\":2.5,\"forms\":[\"h\"]},{\"id\":-1,\"forms\":[\"m\"]}]}",
         {{"2", {"a"}}, {"2.5", {"h"}}, {"-1", {"m"}}}},
        {"one id with different forms gives nothing, also a third time",
         "{\"translations\":[{\"id\":\"1\",\"forms\":[\"a\"]},{\"id\":\"1\",\"forms\":[\"b\"]},{\"id\":\"1\","
         "\"forms\":[\"a\"]},{\"id\":\"2\",\"forms\":[\"c\"]}]}",
         {{"2", {"c"}}}},
        {"blank ids and ids of other types are ignored",
         "{\"translations\":[{\"id\":\"  "
         "\",\"forms\":[\"a\"]},{\"id\":null,\"forms\":[\"b\"]},{\"forms\":[\"c\"]},"
         "{\"id\":\"4\",\"forms\":[]}]}",
         {{"4", {}}}},
        {"unicode blanks around",
         "\u00a0\u2028 {\"translations\":[{\"id\":\"1\",\"forms\":[\" a \"]}]}\u3000\n",
         {{"1", {" a "}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Caught inside the loop, so an unexpected exception fails its own row and the others
        // still run.
        try {
            EXPECT_EQ(parseTranslations(c.text), c.expected);
        } catch (const std::exception &error) {
            ADD_FAILURE() << error.what();
        }
    }
}

TEST(AIResponseParserTest, ParseFailures) {
    EXPECT_EQ(parseFailure("{\"translations\":[]}"), "не знайдено жодного перекладу");
    EXPECT_EQ(parseFailure("Sorry, I cannot help with that."), "відповідь не містить JSON");
    // The embedded object is valid JSON but holds no translations, so it is passed over as in the
    // loose-text table, and nothing else is left to find.
    EXPECT_EQ(parseFailure("prose {\"answer\":1} prose"), "відповідь не містить JSON");
    // A whole text that is JSON is not searched further.
    EXPECT_EQ(parseFailure("{\"answer\":{\"x\":[{\"id\":\"1\",\"forms\":[\"a\"]}]}}"),
              "у JSON немає масиву translations");
    EXPECT_EQ(parseFailure("[1, 2, 3]"), "очікувався масив перекладів");
    EXPECT_EQ(parseFailure(""), "відповідь не містить JSON");
    // Valid JSON, but neither an object nor an array, so it counts as text without JSON.
    EXPECT_EQ(parseFailure("\"just a string\""), "відповідь не містить JSON");
    // The two entries contradict each other, which drops the only id; the result is then the same
    // error as for an empty list.
    EXPECT_EQ(parseFailure(
                  "{\"translations\":[{\"id\":\"1\",\"forms\":[\"a\"]},{\"id\":\"1\",\"forms\":[\"b\"]}]}"),
              "не знайдено жодного перекладу");
}

TEST(AIResponseParserTest, EmbeddedValuesInTextOrder) {
    // Three values come out of this. The first object is taken whole, so its inner array and
    // object are not listed again. {bad} is balanced but no JSON and is skipped, the brace inside
    // the string "}" closes nothing, and the stray brackets at the end yield no value.
    const auto values = embeddedJSONObjects("a {\"x\":[1,{\"y\":2}]} b [3] {bad} {\"s\":\"}\"} ]{ [");
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].dump(), "{\"x\":[1,{\"y\":2}]}");
    EXPECT_EQ(values[1].dump(), "[3]");
    EXPECT_EQ(values[2].dump(), "{\"s\":\"}\"}");
    // Brackets of either kind close each other; such a candidate is no JSON and the search moves on.
    EXPECT_EQ(embeddedJSONObjects("{[1]]").size(), 1u);
}

TEST(AIResponseParserTest, HostileTextStaysFast) {
    // Balanced, so its depth alone keeps it from being read.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // The opening quote starts a string that never ends, because every later quote has a backslash
    // before it. Each of the many brackets is a possible start, and a search that ran to the end
    // from each one would take quadratic time.
    std::string unclosed = "[\"";
    for (int i = 0; i < 200000; ++i)
        unclosed += "[\\\"";
    // The index picks one character of the six-character literal in turn, so 300000 steps give
    // 50000 copies of {"a":[ and nothing is ever closed.
    std::string garbage;
    for (int i = 0; i < 300000; ++i)
        garbage += "{\"a\":["[i % 6];
    // Processor time of this thread, so a busy machine does not fail the test; quadratic work would take
    // minutes, so the bound leaves room for the sanitizer build's slowdown.
    const auto cpuNow = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    };
#if defined(__SANITIZE_ADDRESS__)
    const auto bound = std::chrono::seconds(3);
#else
    const auto bound = std::chrono::seconds(1);
#endif
    // The list type is spelled out because deep is const and the other two are not, so a plain
    // braced list would mix two pointer types. All three readers run on a text within one bound.
    for (const std::string *text : std::initializer_list<const std::string *>{&deep, &unclosed, &garbage}) {
        const auto started = cpuNow();
        EXPECT_FALSE(parseFailure(*text).empty());
        (void)embeddedJSONObjects(*text);
        try {
            // The text must be refused as JSON. Any other exception is not caught here and fails
            // the test.
            extractText(*text, AIProvider::openai);
            ADD_FAILURE() << "read as JSON";
        } catch (const AIJSONError &) {
        }
        EXPECT_LT(cpuNow() - started, bound);
    }
    // The limit is inclusive: maxDepth nested arrays are read, one more gives nothing.
    EXPECT_FALSE(
        AIJSON::read(std::string(AIJSON::maxDepth + 1, '[') + std::string(AIJSON::maxDepth + 1, ']')));
    EXPECT_TRUE(AIJSON::read(std::string(AIJSON::maxDepth, '[') + std::string(AIJSON::maxDepth, ']')));
}

TEST(AIResponseParserTest, ModelTextOutOfEachEnvelope) {
    // A row expects either a text or a failure. With no failure named, the text must match
    // exactly, even when it is empty.
    struct Case {
        const char *name;
        AIProvider provider;
        std::string body;
        std::string text;    // expected text, when it succeeds
        std::string failure; // expected invalidResponse message; "truncated"; "json"
    };
    // The provider picks the envelope: Gemini and Claude have their own, and the other five share
    // the one with choices. Text parts are joined in order, so {"a" and :1} become {"a":1}, while
    // thoughts and parts without text are left out. A finish reason that reports the length limit
    // wins over any text present. One candidate that is no object spoils the whole Gemini list,
    // and a lone 42 is refused like broken JSON, whereas a top-level array gets a message of its
    // own.
    const Case cases[] = {
        {"gemini drops thoughts", AIProvider::gemini,
         R"({"candidates":[{"content":{"parts":[{"text":"thinking...","thought":true},{"text":"{\"a\""},{"text":":1}"}]}}]})",
         "{\"a\":1}", ""},
        {"gemini cut", AIProvider::gemini,
         R"({"candidates":[{"finishReason":"MAX_TOKENS","content":{"parts":[{"text":"x"}]}}]})", "",
         "truncated"},
        {"gemini without parts", AIProvider::gemini, R"({"candidates":[{"content":{}}]})", "",
         "немає candidates/content/parts"},
        {"gemini with a non-object candidate", AIProvider::gemini,
         R"({"candidates":[{"content":{"parts":[]}},1]})", "", "немає candidates/content/parts"},
        {"gemini only thoughts", AIProvider::gemini,
         R"({"candidates":[{"content":{"parts":[{"text":"hm","thought":true}]}}]})", "",
         "порожня відповідь Gemini"},
        {"claude skips thinking blocks", AIProvider::anthropic,
         R"({"content":[{"type":"thinking","thinking":"hm"},{"type":"text","text":"answer"}],"stop_reason":"end_turn"})",
         "answer", ""},
        {"claude cut", AIProvider::anthropic,
         R"({"content":[{"type":"text","text":"x"}],"stop_reason":"max_tokens"})", "", "truncated"},
        {"claude without content", AIProvider::anthropic, R"({"type":"message"})", "", "немає поля content"},
        {"claude empty", AIProvider::anthropic, R"({"content":[]})", "", "порожня відповідь Claude"},
        {"openai text", AIProvider::openai, R"({"choices":[{"message":{"content":"hello"}}]})", "hello", ""},
        {"openai empty text is returned", AIProvider::kimi, R"({"choices":[{"message":{"content":""}}]})", "",
         ""},
        {"openai parts", AIProvider::xai,
         R"({"choices":[{"message":{"content":[{"type":"text","text":"a"},{"type":"x"},{"text":"b"}]}}]})",
         "ab", ""},
        {"openai cut despite content", AIProvider::deepseek,
         R"({"choices":[{"finish_reason":"length","message":{"content":"{}"}}]})", "", "truncated"},
        {"openai without choices", AIProvider::zai, R"({"choices":[]})", "", "немає choices/message"},
        {"openai null content", AIProvider::openai, R"({"choices":[{"message":{"content":null}}]})", "",
         "порожня відповідь моделі"},
        {"top level array", AIProvider::openai, R"([{"choices":[]}])", "", "очікувався JSON-об'єкт"},
        {"not json", AIProvider::openai, "<html>Bad gateway</html>", "", "json"},
        {"scalar", AIProvider::anthropic, "42", "", "json"},
        {"cut body", AIProvider::gemini, R"({"candidates":[{"content":{"parts":[{"text":"ab)", "", "json"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const std::string text = extractText(c.body, c.provider);
            // Reached only when extractText returned, so a row that expects a failure fails here
            // and shows what was read instead.
            EXPECT_TRUE(c.failure.empty()) << "read " << text;
            EXPECT_EQ(text, c.text);
        } catch (const AITranslationError &error) {
            if (c.failure == "truncated") {
                EXPECT_EQ(error.kind(), AITranslationError::Kind::truncated);
                EXPECT_EQ(error.description(), "Відповідь моделі обрізано через ліміт довжини.");
            } else {
                EXPECT_EQ(error.kind(), AITranslationError::Kind::invalidResponse);
                EXPECT_EQ(error.message(), c.failure);
                EXPECT_EQ(error.description(), "Некоректна відповідь API: " + c.failure);
            }
        } catch (const AIJSONError &error) {
            // Only rows marked "json" may end here; for them an AITranslationError would fail in
            // the handler above.
            EXPECT_EQ(c.failure, "json");
            // A fixed text: the body is never quoted.
            EXPECT_EQ(error.description(), "Відповідь API не є коректним JSON.");
        }
    }
}

TEST(AIResponseParserTest, ErrorMessages) {
    const std::string key = "sk-SENTINEL-42";
    // The message inside error is used, and the key the service quoted back is masked in it.
    EXPECT_EQ(errorMessage(R"({"error":{"message":"Invalid key sk-SENTINEL-42","type":"auth"}})", key),
              "Invalid key [приховано]");
    EXPECT_EQ(errorMessage(R"({"error":"overloaded"})", key), "overloaded");
    EXPECT_EQ(errorMessage(R"({"message":"quota"})", key), "quota");
    // The sources are tried in order: error.message, error as a text, then message at the top
    // level. Here error has no text, so the last one is used; in the next check none fits and the
    // body itself is shown.
    EXPECT_EQ(errorMessage(R"({"error":{"code":1},"message":"fallback"})", key), "fallback");
    EXPECT_EQ(errorMessage(R"({"error":{"code":1}})", key), R"({"error":{"code":1}})");
    EXPECT_EQ(errorMessage("", key), "невідома помилка");
    // Bytes that are not UTF-8 cannot be shown, so the fixed text takes their place.
    EXPECT_EQ(errorMessage("\xff\xfe", key), "невідома помилка");
    EXPECT_EQ(errorMessage(std::string(2000, 'x'), key), std::string(500, 'x'));
    // Characters as people see them: a letter with a combining accent is one.
    std::string accented;
    for (int i = 0; i < 600; ++i)
        accented += "e\u0301";
    // An e and its accent take 1 + 2 = 3 bytes, so 500 characters are 1500 bytes. A cut by bytes
    // or code points would end earlier.
    EXPECT_EQ(errorMessage(accented, key), accented.substr(0, 500 * 3));
    // The key is masked before the cut, so no part of it survives at the cut.
    const std::string straddling = std::string(495, 'a') + key + std::string(100, 'b');
    const std::string cut = errorMessage(straddling, key);
    // The mask begins after 495 letters, so five of its eleven characters still fit under the
    // limit of 500. Cutting first would have left sk-SE there.
    EXPECT_EQ(cut, std::string(495, 'a') + "[прих");
    EXPECT_EQ(cut.find("sk-"), std::string::npos);
    // Every occurrence is masked, also two that touch.
    EXPECT_EQ(maskKey("a sk-SENTINEL-42sk-SENTINEL-42 b", key), "a [приховано][приховано] b");
    EXPECT_EQ(maskKey("nothing", ""), "nothing");
}

TEST(AIResponseParserTest, RetryAfter) {
    // A fixed current time makes the delays worked out from HTTP dates exact.
    const auto now =
        std::chrono::system_clock::time_point(std::chrono::seconds(1773489600)); // 2026-03-14 12:00 GMT
    struct Case {
        AIHTTPHeaders headers;
        std::optional<double> seconds;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Header names match in any case. A readable retry-after-ms wins, and 1500 gives 1.5 seconds;
    // blanks are trimmed for Retry-After but not for it, so " 1500" falls back to the 9. Plain
    // numbers keep their sign, and those beyond the range of a double become infinite or 0 instead
    // of being refused. A date 30 seconds ahead gives 30, one in the past gives 0 and not a
    // negative delay, and a zone other than GMT or a day that does not exist gives nothing.
    const Case cases[] = {
        {{{"Retry-After", "120"}}, 120},
        {{{"retry-after", " \t7 "}}, 7},
        {{{"RETRY-AFTER", "-5"}}, -5},
        {{{"Retry-After", "0.25"}}, 0.25},
        {{{"Retry-After", "+3"}}, 3},
        {{{"Retry-After", "1e400"}}, inf},
        {{{"Retry-After", "-1e400"}}, -inf},
        {{{"Retry-After", "1e-400"}}, 0},
        {{{"Retry-After", "0.0001e400"}}, inf},
        {{{"Retry-After", std::string(400, '9')}}, inf},
        {{{"Retry-After", "inf"}}, inf},
        {{{"Retry-After", "soon"}}, std::nullopt},
        {{{"Retry-After", "1,5"}}, std::nullopt},
        {{{"Retry-After", "+-3"}}, std::nullopt},
        {{{"Retry-After", ""}}, std::nullopt},
        {{{"Retry-After", "Sat, 14 Mar 2026 12:00:30 GMT"}}, 30},
        {{{"Retry-After", "Fri, 13 Mar 2026 12:00:00 GMT"}}, 0},
        {{{"Retry-After", "Sat, 14 Mar 2026 12:00:30 PST"}}, std::nullopt},
        {{{"Retry-After", "Sat, 31 Feb 2026 12:00:30 GMT"}}, std::nullopt},
        {{{"retry-after-ms", "1500"}, {"Retry-After", "9"}}, 1.5},
        {{{"retry-after-ms", " 1500"}, {"Retry-After", "9"}}, 9},
        {{{"retry-after-ms", "x"}}, std::nullopt},
        {{{"Content-Type", "application/json"}}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.headers.front().first + ": " + c.headers.front().second);
        const auto seconds = retryAfter(c.headers, now);
        // An assertion, because the values are dereferenced below.
        ASSERT_EQ(seconds.has_value(), c.seconds.has_value());
        if (seconds) {
            EXPECT_DOUBLE_EQ(*seconds, *c.seconds);
        }
    }
    // Kept out of the table because NaN is not equal to itself, so the comparison there would
    // fail.
    const auto nan = retryAfter({{"Retry-After", "nan"}}, now);
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
}

// A decimal comma in the numeric locale changes what strtod reads; these readers must not care.
TEST(AIResponseParserTest, NumbersReadAlikeUnderDecimalCommaLocale) {
    TestSupport::TempDir locales;
    const char *previousPath = std::getenv("LOCPATH");
    // With a null name setlocale only reports the current locale. The result is copied because a
    // later setlocale call may overwrite the buffer it points to.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "uk_UA.UTF-8")) {
        if (!TestSupport::hasCommand("localedef"))
            GTEST_SKIP() << "no uk_UA locale and no localedef to make one";
        // The exit status is not looked at; whether setlocale accepts the new locale decides.
        const auto made =
            TestSupport::run("localedef -i uk_UA -f UTF-8 " +
                             TestSupport::shellQuote((locales / "uk_UA.UTF-8").string()) + " 2>&1");
        // glibc looks for compiled locales below LOCPATH, in a folder with the locale's name,
        // which is why the output folder is called uk_UA.UTF-8.
        setenv("LOCPATH", locales.path().c_str(), 1);
        if (!std::setlocale(LC_NUMERIC, "uk_UA.UTF-8")) {
            // Put back before the skip, since GTEST_SKIP leaves the test at once. A variable that
            // was not set before is removed and not left empty.
            previousPath ? setenv("LOCPATH", previousPath, 1) : unsetenv("LOCPATH");
            GTEST_SKIP() << "cannot make the uk_UA locale: " << made.out;
        }
    }
    // Under a decimal comma strtod stops at the point and reads 1, which shows that the locale is
    // really in force.
    const bool commaLocale = std::strtod("1.5", nullptr) != 1.5;
    const auto seconds = retryAfter({{"Retry-After", "1.5"}}, {});
    const auto milliseconds = retryAfter({{"retry-after-ms", "2500.5"}}, {});
    std::optional<AITranslations> parsed;
    // Any exception is swallowed so that the locale is restored in every case; parsed then stays
    // without a value and the last check fails.
    try {
        parsed = parseTranslations(R"({"translations":[{"id":2.0,"forms":["a"]},{"id":0.5,"forms":["b"]}]})");
    } catch (...) {
    }
    // Restored before the first check, so no failure can leave the comma locale to later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    previousPath ? setenv("LOCPATH", previousPath, 1) : unsetenv("LOCPATH");

    EXPECT_TRUE(commaLocale) << "the locale did not take effect";
    EXPECT_EQ(seconds, 1.5);
    EXPECT_EQ(milliseconds, 2.5005);
    // A reader that follows the locale would stop at the point and read 0.5 as 0, giving a wrong
    // id without any error.
    EXPECT_EQ(parsed, (AITranslations{{"2", {"a"}}, {"0.5", {"b"}}}));
}

TEST(AIResponseParserTest, MentionsTuning) {
    // Case does not matter, and the words count wherever they stand, also inside a field path such
    // as output_config.effort.
    for (const char *message :
         {"Unsupported parameter: 'REASONING_EFFORT'", "thinking is not supported", "Invalid effort",
          "temperature must be 1", "unknown field output_config.effort"})
        EXPECT_TRUE(mentionsTuning(message)) << message;
    // A complaint about the model or the token limit is not one about tuning.
    for (const char *message : {"Invalid model", "max_tokens too large", ""})
        EXPECT_FALSE(mentionsTuning(message)) << message;
}

} // namespace

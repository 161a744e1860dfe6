#pragma once

#include "core/text/Uuid.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VelaCore {

// One message of a catalog. A plain value: copying copies everything.
struct POEntry {
    Uuid id = Uuid::random();
    std::vector<std::string> translatorComments;
    std::vector<std::string> extractedComments;
    std::vector<std::string> references;
    std::vector<std::string> flags;
    std::optional<std::string> previousContext;
    std::optional<std::string> previousMsgid;
    std::optional<std::string> previousMsgidPlural;
    std::vector<std::string> otherComments;
    std::optional<std::string> context;
    std::optional<std::string> domain;
    std::string msgid;
    std::optional<std::string> msgidPlural;
    std::vector<std::string> translations;
    bool isObsolete = false;

    // Not obsolete, no context (absent, not merely empty) and an empty msgid.
    bool isHeader() const { return !isObsolete && !context && msgid.empty(); }
    bool isFuzzy() const;
    // Context, U+0004 and msgid when a context is present; else the msgid.
    std::string key() const;
    const std::string &translation() const;
    bool isPlural() const { return msgidPlural.has_value(); }
    bool hasTranslation() const;
    bool isEmptyTranslation() const { return !hasTranslation(); }
    std::string searchableText() const;
    std::vector<std::string> normalizedFlags() const;

    void setFlag(std::string_view flag, bool enabled);
    std::vector<std::string> ensureTranslationCount(std::int64_t count) const;

    // Splits a user-typed comment into lines: "\r\n", "\r" and "\n" each end one line.
    static std::vector<std::string> commentLines(std::string_view text);

    // All fifteen fields, the identity included; texts compare under canonical equivalence.
    friend bool operator==(const POEntry &a, const POEntry &b);
};

} // namespace VelaCore

template <> struct std::hash<VelaCore::POEntry> {
    std::size_t operator()(const VelaCore::POEntry &e) const noexcept;
};

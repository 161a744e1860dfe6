#pragma once

#include "core/model/CompactText.h"
#include "core/text/Uuid.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VelaCore {

// One message of a catalog. A plain value: copying copies everything.
// Large catalogs hold hundreds of thousands of entries, so the fields most entries leave empty take one
// pointer each (BoxedText, TextList) and the lists that nearly always hold one text keep it in place
// (InlineTextList); all of them read and write like std::optional<std::string> and std::vector<std::string>.
struct POEntry {
    Uuid id = Uuid::random();
    TextList translatorComments;
    TextList extractedComments;
    InlineTextList references;
    TextList flags;
    BoxedText previousContext;
    BoxedText previousMsgid;
    BoxedText previousMsgidPlural;
    TextList otherComments;
    std::optional<std::string> context;
    BoxedText domain;
    std::string msgid;
    BoxedText msgidPlural;
    // isObsolete may sit in the list's tail padding.
    [[no_unique_address]] InlineTextList translations;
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

#pragma once

// Finding translatable calls in source files and running an extraction over a project's files.

#include "core/extraction/Cancellation.h"
#include "core/extraction/ExtractionKeyword.h"
#include "core/extraction/SourceExtractionResult.h"
#include "core/extraction/SourceLexer.h"
#include "core/extraction/SourceSettings.h"
#include "core/extraction/TemplateRegions.h"
#include "core/text/Unicode.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace VelaCore {

// Keyword name ("__", "i18n.t") to keyword; names compare as canonical texts.
using KeywordTable =
    std::unordered_map<std::string, ExtractionKeyword, Unicode::CanonicalHash, Unicode::CanonicalEqual>;

// The lexical rules for a matched file pattern ("php", "tsx", "py"; anything unknown reads as C).
SourceLanguage sourceLanguage(std::string_view pattern);

namespace SourceExtractor {

// The entries of one file's text; references are bare line numbers and warnings begin with the line.
// Throws SourceExtractionError when the file cannot be read as a whole, and CancellationError.
SourceExtractionResult scan(std::string_view text, std::string_view extension, const KeywordTable &keywords,
                            const CancellationToken &cancellation = {});

// Scans every source file that the settings name, relative to the catalog's folder, into one result.
// Throws SourceExtractionError for unusable settings or paths, std::filesystem::filesystem_error when a
// found file cannot be read, and CancellationError. A thrown error leaves no partial result. The entry
// list has spare room for one more entry, so that a template's header can go in front without a copy.
SourceExtractionResult extract(const SourceSettings &settings, const std::filesystem::path &catalogURL,
                               const CancellationToken &cancellation = {});

// The default keywords (when on) and then the settings' specifications; a later name replaces an earlier
// one. A specification that does not parse becomes a line of `warnings`.
KeywordTable keywordMap(const SourceSettings &settings, std::vector<std::string> &warnings);

// For every token index, the index of the ")" that closes the "(" there, or noPosition.
inline constexpr std::size_t noPosition = detail::noPosition;
std::vector<std::size_t> matchingParentheses(const std::vector<SourceToken> &tokens);

// The comma-separated arguments between the "(" at `open` and its ")"; absent when it has none.
std::optional<std::vector<std::vector<SourceToken>>>
arguments(const std::vector<SourceToken> &tokens, std::size_t open, const std::vector<std::size_t> &closing);

// The constant text of the 1-based argument `position`: string literals joined by the language's
// concatenation (or by adjacency in C and Python); absent for anything else.
std::optional<std::string> literal(const std::vector<std::vector<SourceToken>> &arguments,
                                   std::int64_t position, SourceLanguage language);

// The lines of the nearest comment before the token at `index` when it is an unused "translators:" comment
// that ends on `line` or the line above; marks it used.
std::vector<std::string> translatorComment(std::size_t index, std::int64_t line,
                                           std::vector<SourceComment> &comments);

// The language's format flag when any of the texts holds a printf placeholder, else nothing.
std::vector<std::string> formatFlags(SourceLanguage language, const std::vector<std::string> &strings);

} // namespace SourceExtractor

} // namespace VelaCore

#include "core/po/POParser.h"
#include "core/po/POScan.h"

#include "core/io/POTextEncoding.h"
#include "core/po/POParseError.h"
#include "core/po/POString.h"
#include "core/text/Localization.h"
#include "core/text/Unicode.h"

#include "core/text/Parallel.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>

namespace VelaCore::POParser {

namespace {

ParseWarning replacedBytesWarning(std::int64_t line) {
    return {line,
            tr("Файл містить байти, некоректні для оголошеного кодування; їх замінено символом \xEF\xBF\xBD. "
               "Перевірте переклади перед збереженням."),
            true, false};
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

bool isASCIIWhiteSpace(unsigned char c) {
    return (c >= 0x09 && c <= 0x0D) || c == ' ';
}

// Unicode White_Space at `pos`; `next` is set past the scalar.
bool whiteSpaceAt(std::string_view text, std::size_t pos, std::size_t &next) {
    auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
        next = pos + 1;
        return isASCIIWhiteSpace(c);
    }
    next = pos;
    return Unicode::isWhiteSpace(Unicode::decodeScalar(text, next));
}

std::string_view dropLeadingWhitespace(std::string_view text) {
    std::size_t pos = 0, next;
    while (pos < text.size() && whiteSpaceAt(text, pos, next))
        pos = next;
    return text.substr(pos);
}

std::string_view dropLeadingSpace(std::string_view text) {
    if (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    return text;
}

bool isWordScalar(char32_t c) {
    return c == '_' || Unicode::isAlphabetic(c);
}
bool isASCIIWordByte(unsigned char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

enum class FieldKind {
    none,
    translation,
    context,
    msgid,
    msgidPlural,
    domain,
    previousContext,
    previousMsgid,
    previousMsgidPlural
};

struct Field {
    FieldKind kind = FieldKind::none;
    std::size_t form = 0;
};

// The entry under construction lives in the catalog's list from its first line on (built in place),
// and is removed again when it turns out to have no msgid.
struct Builder {
    POEntry *entry = nullptr;
    bool sawMsgid = false;
    bool droppedNotes = false; // references or extracted comments were left out
    std::int64_t entryLine = 0;
    Field field;

    void appendContinuation(const std::string &value) {
        POEntry &e = *entry;
        auto appendTo = [&](auto &target) {
            if (!target)
                target.emplace();
            *target += value;
        };
        switch (field.kind) {
        case FieldKind::translation:
            if (field.form < e.translations.size())
                e.translations[field.form] += value;
            break;
        case FieldKind::context:
            appendTo(e.context);
            break;
        case FieldKind::msgid:
            e.msgid += value;
            break;
        case FieldKind::msgidPlural:
            appendTo(e.msgidPlural);
            break;
        case FieldKind::domain:
            appendTo(e.domain);
            break;
        case FieldKind::previousContext:
            appendTo(e.previousContext);
            break;
        case FieldKind::previousMsgid:
            appendTo(e.previousMsgid);
            break;
        case FieldKind::previousMsgidPlural:
            appendTo(e.previousMsgidPlural);
            break;
        case FieldKind::none:
            break;
        }
    }
};

enum class Keyword { msgctxt, msgid, msgidPlural, msgstr, msgstrIndexed, domain };

struct CheckedKeyword {
    Keyword keyword;
    std::size_t index = 0;
};

// A keyword line's token as it stands in the line, never copied: the line may be a whole damaged file.
// "msgstr [ N ]" is the token "msgstr[N]": `word` is "msgstr" and `index` the text between the brackets.
struct KeywordToken {
    std::string_view word;
    std::optional<std::string_view> index;

    std::string text() const {
        if (!index)
            return std::string(word);
        return "msgstr[" + std::string(*index) + "]";
    }
    // The token as a message quotes it.
    std::string shown() const {
        if (!index)
            return Unicode::excerpt(word);
        // 320 bytes hold at least the 80 scalars an excerpt keeps.
        constexpr std::size_t enough = 320;
        if (index->size() <= enough)
            return Unicode::excerpt(text());
        return Unicode::excerpt("msgstr[" + std::string(index->substr(0, enough)));
    }
};

struct SplitKeyword {
    KeywordToken token;
    std::string_view rest;
};

std::optional<SplitKeyword> splitKeywordLine(std::string_view line);

// The keyword is checked before its string is read, so a bad keyword is reported as such.
CheckedKeyword checkKeyword(const KeywordToken &token, std::int64_t line) {
    if (!token.index) {
        const std::string_view word = token.word;
        if (word == "msgctxt")
            return {Keyword::msgctxt};
        if (word == "msgid")
            return {Keyword::msgid};
        if (word == "msgid_plural")
            return {Keyword::msgidPlural};
        if (word == "msgstr")
            return {Keyword::msgstr};
        if (word == "domain")
            return {Keyword::domain};
        if (!startsWith(word, "msgstr["))
            throw POParseError::syntax(line, tr("невідоме ключове слово «%@»", token.shown()));
    }
    auto bad = [&] { return POParseError::syntax(line, tr("некоректний індекс msgstr: %@", token.shown())); };
    std::string_view inner;
    if (token.index) {
        inner = *token.index;
    } else {
        if (token.word.size() < 9 || token.word.back() != ']')
            throw bad();
        inner = token.word.substr(7, token.word.size() - 8);
    }
    if (inner.empty())
        throw bad();
    if (inner.front() == '+' || inner.front() == '-') {
        const bool negative = inner.front() == '-';
        inner.remove_prefix(1);
        if (inner.empty() || (negative && inner.find_first_not_of('0') != std::string_view::npos))
            throw bad();
    }
    std::int64_t value = 0;
    for (char c : inner) {
        if (c < '0' || c > '9')
            throw bad();
        value = std::min<std::int64_t>(value * 10 + (c - '0'), 1000000);
    }
    if (value > 999)
        throw bad();
    return {Keyword::msgstrIndexed, static_cast<std::size_t>(value)};
}

// Where a parser puts the entries it keeps: a list it grows, or a run of slots made ready in the catalog's
// list (chunks parsed side by side each fill their own run; entries past the run go to `overflow`).
struct Output {
    std::vector<POEntry> *grow = nullptr;
    POEntry *slots = nullptr;
    std::size_t capacity = 0;
};

class Parser {
public:
    Parser(std::string_view text, std::vector<ParseWarning> warnings, Notes notes = Notes::keep)
        : text_(text), end_(text.size()), warnings_(std::move(warnings)), keepNotes_(notes == Notes::keep) {}

    POCatalog run(std::optional<std::string> domainHint) {
        POCatalog catalog;
        catalog.lineEnding = lineEndingOf(text_);
        // Every entry has a msgid: reserving for each occurrence spares the moves of a growing list.
        std::size_t msgids = 0;
        for (std::size_t at = text_.find("msgid"); at != std::string_view::npos;
             at = text_.find("msgid", at + 5))
            ++msgids;
        entries_.reserve(msgids);
        out_.grow = &entries_;
        parseLines(0, 1, true);
        catalog.entries = std::move(entries_);
        catalog.warnings = std::move(warnings_);
        catalog.domainHint = std::move(domainHint);
        return catalog;
    }

    // One chunk of a text parsed in pieces: the lines in [begin, end), the first of them numbered
    // `firstLine`. The chunk must begin where an entry begins afresh.
    void runChunk(std::size_t begin, std::size_t end, std::int64_t firstLine, Output out, bool last,
                  const std::function<void(std::size_t, std::size_t)> &consumed) {
        end_ = end;
        out_ = out;
        consumed_ = consumed ? &consumed : nullptr;
        parseLines(begin, firstLine, last);
    }

    static std::string lineEndingOf(std::string_view text) {
        std::size_t firstLF = text.find('\n');
        return (firstLF != std::string_view::npos && firstLF > 0 && text[firstLF - 1] == '\r') ? "\r\n"
                                                                                               : "\n";
    }

    // What a chunk leaves for the joining of chunks.
    std::vector<ParseWarning> &warnings() { return warnings_; }
    std::size_t keptInSlots() const { return kept_; }
    std::vector<POEntry> &overflow() { return overflow_; }
    // Kept entries before the chunk's first domain statement (all of them when it has none), and the domain
    // in force at its end.
    std::size_t entriesBeforeOwnDomain() const { return firstDomainEntry_.value_or(keptCount()); }
    bool setsDomain() const { return firstDomainEntry_.has_value(); }
    const std::optional<std::string> &domainAtEnd() const { return currentDomain_; }
    // Where the warning about a second header would go if an earlier chunk had a header.
    std::optional<std::pair<std::size_t, std::int64_t>> firstHeader() const { return firstHeader_; }
    bool isClean() const {
        return !b_.entry && !b_.sawMsgid && b_.entryLine == 0 && b_.field.kind == FieldKind::none;
    }

private:
    std::string_view text_;
    std::size_t end_;
    std::vector<POEntry> entries_;
    std::vector<ParseWarning> warnings_;
    bool keepNotes_ = true;
    std::optional<std::string> currentDomain_;
    bool headerSeen_ = false;
    Builder b_;
    Output out_;
    std::size_t kept_ = 0;
    std::vector<POEntry> overflow_;
    std::optional<std::size_t> firstDomainEntry_;
    std::optional<std::pair<std::size_t, std::int64_t>> firstHeader_;
    const std::function<void(std::size_t, std::size_t)> *consumed_ = nullptr;

    // Entries kept so far, without the one in construction.
    std::size_t keptCount() const {
        std::size_t listed = out_.grow ? out_.grow->size() : kept_ + overflow_.size();
        return listed - ((out_.grow && b_.entry) || inOverflow() ? 1 : 0);
    }

    void parseLines(std::size_t pos, std::int64_t lineNumber, bool last) {
        // The chunk before this one looks ahead into this chunk's first line: that line is kept.
        std::size_t releasedTo = std::string_view::npos;
        while (last || pos < end_) {
            const void *nl = std::memchr(text_.data() + pos, '\n', end_ - pos);
            std::size_t end =
                nl ? static_cast<std::size_t>(static_cast<const char *>(nl) - text_.data()) : end_;
            handleLine(text_.substr(pos, end - pos), lineNumber, end);
            if (!nl)
                break;
            pos = end + 1;
            ++lineNumber;
            if (releasedTo == std::string_view::npos)
                releasedTo = pos;
            if (consumed_ && pos - releasedTo >= (std::size_t{1} << 20)) {
                (*consumed_)(releasedTo, pos);
                releasedTo = pos;
            }
        }
        if (last)
            finish(true);
    }
    // Look-ahead cache for blank lines: the start of the next non-blank line and whether it is a string.
    std::size_t lookaheadUntil_ = 0;
    bool lookaheadIsString_ = false;

    void warn(std::int64_t line, std::string message, bool lossy) {
        warnings_.push_back({line, std::move(message), lossy, false});
    }

    bool hasTranslation() const { return b_.entry && !b_.entry->translations.empty(); }

    POEntry &entry() {
        if (!b_.entry) {
            if (out_.grow) {
                out_.grow->emplace_back();
                b_.entry = &out_.grow->back();
            } else if (kept_ < out_.capacity) {
                b_.entry = &out_.slots[kept_];
            } else {
                overflow_.emplace_back();
                b_.entry = &overflow_.back();
            }
        }
        return *b_.entry;
    }

    void boundary(std::int64_t line) {
        finish(false);
        b_.entryLine = line;
    }

    static bool hasComments(const POEntry &e) {
        return !e.translatorComments.empty() || !e.extractedComments.empty() || !e.references.empty() ||
               !e.flags.empty() || !e.otherComments.empty() || e.previousContext || e.previousMsgid ||
               e.previousMsgidPlural;
    }

    void finish(bool atEnd) {
        if (!b_.entry) {
            b_ = Builder();
            return;
        }
        POEntry &e = *b_.entry;
        if (b_.sawMsgid) {
            if (e.domain)
                setDomain(*e.domain);
            e.domain = currentDomain_;
            if (e.isHeader()) {
                if (headerSeen_)
                    warn(b_.entryLine, tr("У файлі більше одного заголовка (msgid \"\")"), false);
                else
                    firstHeader_ = {warnings_.size(), b_.entryLine};
                headerSeen_ = true;
            }
            if (e.translations.empty())
                e.translations.emplace_back();
            if (!e.msgidPlural && e.translations.size() > 1)
                warn(b_.entryLine,
                     tr("msgstr[n] без msgid_plural: під час збереження залишиться лише перша форма"), true);
            if (!out_.grow && !inOverflow())
                ++kept_;
        } else {
            if (e.domain)
                setDomain(*e.domain);
            if (!e.translations.empty() || e.context)
                warn(b_.entryLine, tr("msgstr або msgctxt без msgid пропущено"), true);
            else if (atEnd && (hasComments(e) || b_.droppedNotes))
                warn(b_.entryLine,
                     tr("Коментарі в кінці файлу не належать жодному запису й не будуть збережені"), true);
            if (out_.grow)
                out_.grow->pop_back();
            else if (inOverflow())
                overflow_.pop_back();
            else
                renew(e); // the slot takes the next entry
        }
        b_ = Builder();
    }

    void setDomain(const std::string &domain) {
        if (!firstDomainEntry_)
            firstDomainEntry_ = keptCount();
        currentDomain_ = domain;
    }

    // A fresh entry in place of `e` (plain assignment trips a false out-of-bounds warning of GCC 12 over the
    // entry's inline list).
    static void renew(POEntry &e) {
        static_assert(std::is_nothrow_move_constructible_v<POEntry>);
        POEntry fresh;
        e.~POEntry();
        new (&e) POEntry(std::move(fresh));
    }

    bool inOverflow() const { return !overflow_.empty() && b_.entry == &overflow_.back(); }

    bool nextNonBlankIsString(std::size_t from) {
        if (from < lookaheadUntil_)
            return lookaheadIsString_;
        std::size_t pos = from;
        while (pos < text_.size()) {
            const void *nl = std::memchr(text_.data() + pos, '\n', text_.size() - pos);
            std::size_t end =
                nl ? static_cast<std::size_t>(static_cast<const char *>(nl) - text_.data()) : text_.size();
            std::string_view t = trimmedLine(text_.substr(pos, end - pos));
            if (!t.empty()) {
                lookaheadUntil_ = pos;
                lookaheadIsString_ = t.front() == '"';
                return lookaheadIsString_;
            }
            pos = end + 1;
        }
        lookaheadUntil_ = text_.size() + 1;
        lookaheadIsString_ = false;
        return false;
    }

    std::optional<POString::Literal> readSequence(std::string_view rest, std::int64_t line) {
        auto literal = POString::parseQuotedSequence(rest, line);
        if (literal && literal->replacedInvalidBytes)
            warn(line,
                 tr("Рядок у лапках містить байти, некоректні для UTF-8; їх замінено символом \xEF\xBF\xBD"),
                 true);
        return literal;
    }

    void handleLine(std::string_view line, std::int64_t n, std::size_t lineEnd) {
        std::string_view t = trimmedLine(line);
        if (t.empty()) {
            if (b_.field.kind != FieldKind::none && nextNonBlankIsString(lineEnd + 1))
                return;
            if (b_.sawMsgid && hasTranslation())
                finish(false);
            return;
        }
        if (b_.entryLine == 0)
            b_.entryLine = n;
        if (t.front() == '"') {
            continuation(t, n, false);
            return;
        }
        if (t.front() != '#') {
            if (auto split = splitKeywordLine(t))
                keywordLine(split->token, split->rest, n, false);
            return;
        }
        if (startsWith(t, "#~|")) {
            if (hasTranslation())
                boundary(n);
            previous(t.substr(3), n, true);
            return;
        }
        if (startsWith(t, "#~")) {
            std::string_view rest = dropLeadingSpace(t.substr(2));
            std::string_view body = dropLeadingWhitespace(rest);
            if (body.empty())
                return;
            if (body.front() == '"') {
                continuation(body, n, true);
                return;
            }
            if (auto split = splitKeywordLine(rest))
                keywordLine(split->token, split->rest, n, true);
            return;
        }
        if (hasTranslation())
            boundary(n);
        else if (b_.sawMsgid)
            warn(n, tr("Коментар між msgid і msgstr перенесено до коментарів запису"), false);
        POEntry &e = entry();
        if (startsWith(t, "#|")) {
            previous(t.substr(2), n, false);
        } else if (startsWith(t, "#.")) {
            if (keepNotes_)
                e.extractedComments.emplace_back(Unicode::trimHorizontalSpace(t.substr(2)));
            else
                b_.droppedNotes = true;
        } else if (startsWith(t, "#:")) {
            if (keepNotes_)
                e.references.emplace_back(Unicode::trimHorizontalSpace(t.substr(2)));
            else
                b_.droppedNotes = true;
        } else if (startsWith(t, "#,")) {
            std::string_view flags = t.substr(2);
            while (true) {
                std::size_t comma = flags.find(',');
                std::string_view piece = Unicode::trimHorizontalSpace(flags.substr(0, comma));
                if (!piece.empty())
                    e.flags.emplace_back(piece);
                if (comma == std::string_view::npos)
                    break;
                flags.remove_prefix(comma + 1);
            }
        } else {
            e.translatorComments.emplace_back(dropLeadingSpace(t.substr(1)));
        }
    }

    void continuation(std::string_view t, std::int64_t n, bool obsolete) {
        if (b_.field.kind == FieldKind::none)
            throw POParseError::syntax(n, obsolete ? tr("рядок продовження #~ без ключового слова")
                                                   : tr("рядок продовження без ключового слова"));
        auto literal = readSequence(t, n);
        if (literal)
            b_.appendContinuation(literal->value);
    }

    void keywordLine(const KeywordToken &token, std::string_view rest, std::int64_t n, bool obsolete) {
        const bool startsEntry =
            !token.index && (token.word == "msgctxt" || token.word == "msgid" || token.word == "domain");
        if (startsEntry && (b_.sawMsgid || hasTranslation()))
            boundary(n);
        if (obsolete)
            entry().isObsolete = true;
        CheckedKeyword kw = checkKeyword(token, n);
        auto literal = readSequence(rest, n);
        if (!literal)
            throw POParseError::syntax(n, tr("після «%@» очікувався рядок у лапках", token.shown()));
        std::string &value = literal->value;
        POEntry &e = entry();
        switch (kw.keyword) {
        case Keyword::msgctxt:
            e.context = std::move(value);
            b_.field = {FieldKind::context};
            break;
        case Keyword::msgid:
            e.msgid = std::move(value);
            b_.sawMsgid = true;
            b_.field = {FieldKind::msgid};
            break;
        case Keyword::msgidPlural:
            e.msgidPlural = std::move(value);
            b_.field = {FieldKind::msgidPlural};
            break;
        case Keyword::msgstr:
            if (e.hasTranslation())
                warnReplacedTranslation(n);
            e.translations.assign(1, std::move(value));
            b_.field = {FieldKind::translation, 0};
            break;
        case Keyword::msgstrIndexed:
            if (e.translations.empty())
                e.translations.emplace_back();
            if (e.translations.size() <= kw.index)
                e.translations.resize(kw.index + 1);
            else if (!e.translations[kw.index].empty())
                warnReplacedTranslation(n);
            e.translations[kw.index] = std::move(value);
            b_.field = {FieldKind::translation, kw.index};
            break;
        case Keyword::domain:
            e.domain = std::move(value);
            b_.field = {FieldKind::domain};
            break;
        }
    }

    // A repeated msgstr replaces what an earlier one held; the old text would vanish on the next save.
    void warnReplacedTranslation(std::int64_t n) {
        warn(n, tr("Повторний msgstr замінив попередній переклад запису"), true);
    }

    void previous(std::string_view text, std::int64_t n, bool obsolete) {
        if (obsolete)
            entry().isObsolete = true;
        std::string_view t = dropLeadingWhitespace(dropLeadingSpace(text));
        if (t.empty())
            return;
        if (t.front() == '"') {
            auto literal = readSequence(t, n);
            FieldKind k = b_.field.kind;
            if (k != FieldKind::previousContext && k != FieldKind::previousMsgid &&
                k != FieldKind::previousMsgidPlural)
                throw POParseError::syntax(n, tr("рядок продовження #| без попереднього поля"));
            if (literal)
                b_.appendContinuation(literal->value);
            return;
        }
        std::size_t end = 0, next;
        while (end < t.size() && !whiteSpaceAt(t, end, next))
            end = next;
        std::string_view token = t.substr(0, end);
        FieldKind kind;
        BoxedText *target;
        if (token == "msgctxt") {
            kind = FieldKind::previousContext, target = std::addressof(entry().previousContext);
        } else if (token == "msgid") {
            kind = FieldKind::previousMsgid, target = std::addressof(entry().previousMsgid);
        } else if (token == "msgid_plural") {
            kind = FieldKind::previousMsgidPlural, target = std::addressof(entry().previousMsgidPlural);
        } else {
            entry().otherComments.push_back("| " + std::string(t));
            return;
        }
        auto literal = readSequence(t.substr(end), n);
        if (!literal)
            throw POParseError::syntax(n, tr("після «%@» очікувався рядок у лапках", token));
        *target = std::move(literal->value);
        b_.field = {kind};
    }
};

} // namespace

namespace {

std::optional<SplitKeyword> splitKeywordLine(std::string_view line) {
    line = dropLeadingWhitespace(line);
    if (line.empty())
        return std::nullopt;
    const std::size_t n = line.size();
    std::size_t wordEnd = 0;
    while (wordEnd < n && isASCIIWordByte(static_cast<unsigned char>(line[wordEnd])))
        ++wordEnd;
    char32_t after = 0; // first scalar of the character after the word; 0 at the end of the line
    if (wordEnd < n && static_cast<unsigned char>(line[wordEnd]) < 0x80) {
        after = static_cast<unsigned char>(line[wordEnd]);
    } else if (wordEnd < n) {
        // A non-ASCII scalar may extend the word or join the last letter's character: go by characters.
        wordEnd = 0;
        bool done = false;
        Unicode::forEachGrapheme(line, [&](std::string_view cluster) {
            if (done)
                return;
            std::size_t p = 0;
            char32_t first = Unicode::decodeScalar(cluster, p);
            if (isWordScalar(first)) {
                wordEnd += cluster.size();
            } else {
                after = first;
                done = true;
            }
        });
    }
    std::string_view word = line.substr(0, wordEnd);
    if (word == "msgstr") {
        std::size_t j = wordEnd;
        while (j < n && (line[j] == ' ' || line[j] == '\t'))
            ++j;
        if (j < n && line[j] == '[') {
            std::size_t close = line.find(']', j + 1);
            if (close != std::string_view::npos)
                return SplitKeyword{{word, Unicode::trimHorizontalSpace(line.substr(j + 1, close - j - 1))},
                                    line.substr(close + 1)};
        }
    }
    bool endsWord =
        wordEnd == n || after == '"' ||
        (after < 0x80 ? isASCIIWhiteSpace(static_cast<unsigned char>(after)) : Unicode::isWhiteSpace(after));
    if (!word.empty() && endsWord)
        return SplitKeyword{{word, std::nullopt}, line.substr(wordEnd)};
    std::size_t end = 0, next;
    while (end < n && !whiteSpaceAt(line, end, next))
        end = next;
    return SplitKeyword{{line.substr(0, end), std::nullopt}, line.substr(end)};
}

} // namespace

std::optional<std::pair<std::string, std::string_view>> splitKeyword(std::string_view line) {
    auto split = splitKeywordLine(line);
    if (!split)
        return std::nullopt;
    return std::pair{split->token.text(), split->rest};
}

namespace {

// --- Parsing a large text in chunks, side by side -------------------------------------------------------

enum class LineKind { blank, string, msgid, msgidPlural, msgstr, other };

// How the parser's line dispatch sees a line, as far as entry boundaries go.
LineKind lineKind(std::string_view line) {
    std::string_view t = trimmedLine(line);
    if (t.empty())
        return LineKind::blank;
    if (t.front() == '"')
        return LineKind::string;
    std::string_view rest = t;
    if (t.front() == '#') {
        if (!startsWith(t, "#~") || startsWith(t, "#~|"))
            return LineKind::other;
        rest = dropLeadingSpace(t.substr(2));
        std::string_view body = dropLeadingWhitespace(rest);
        if (body.empty())
            return LineKind::other;
        if (body.front() == '"')
            return LineKind::string;
    }
    // The usual spellings first; anything else goes through the parser's own keyword reader.
    if (startsWith(rest, "msgid ") || startsWith(rest, "msgid\""))
        return LineKind::msgid;
    if (startsWith(rest, "msgstr ") || startsWith(rest, "msgstr\"") || startsWith(rest, "msgstr["))
        return LineKind::msgstr;
    if (startsWith(rest, "msgctxt ") || startsWith(rest, "#"))
        return LineKind::other;
    auto split = splitKeywordLine(rest);
    if (!split)
        return LineKind::other;
    const KeywordToken &token = split->token;
    if (token.index || token.word == "msgstr" || startsWith(token.word, "msgstr["))
        return LineKind::msgstr;
    if (token.word == "msgid")
        return LineKind::msgid;
    if (token.word == "msgid_plural")
        return LineKind::msgidPlural;
    return LineKind::other;
}

std::size_t lineStartBefore(std::string_view text, std::size_t lineEnd) {
    if (lineEnd == 0)
        return 0;
    std::size_t nl = text.rfind('\n', lineEnd - 1);
    return nl == std::string_view::npos ? 0 : nl + 1;
}

// The lines just before the blank line at `blank` are a msgid, then msgstr lines (with their continuation
// lines): the parser has then seen a msgid and a translation, and the blank line ends the entry.
bool endsCompleteEntry(std::string_view text, std::size_t blank) {
    bool sawTranslation = false, inPlural = false;
    std::size_t lineEnd = blank; // one past the line feed of the line being looked at
    for (int lines = 0; lines < 256 && lineEnd > 0; ++lines) {
        std::size_t start = lineStartBefore(text, lineEnd - 1);
        switch (lineKind(text.substr(start, lineEnd - 1 - start))) {
        case LineKind::string:
            break;
        case LineKind::msgstr:
            if (inPlural)
                return false;
            sawTranslation = true;
            break;
        case LineKind::msgidPlural:
            if (!sawTranslation)
                return false;
            inPlural = true;
            break;
        case LineKind::msgid:
            return sawTranslation;
        default:
            return false;
        }
        lineEnd = start;
    }
    return false;
}

// The first line start at or after `from` where a parse can begin afresh and reach the same state as a
// parse from the top: it follows a blank line that ends a complete entry, and is neither blank nor a
// string (which would keep the entry open). npos when none is found before `limit`.
std::size_t chunkStart(std::string_view text, std::size_t from, std::size_t limit) {
    std::size_t pos = text.find('\n', from == 0 ? 0 : from - 1);
    while (pos != std::string_view::npos && pos + 1 < limit) {
        std::size_t lineStart = pos + 1;
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos)
            return std::string_view::npos;
        if (lineKind(text.substr(lineStart, lineEnd - lineStart)) == LineKind::blank) {
            std::size_t next = lineEnd + 1;
            std::size_t nextEnd = std::min(text.find('\n', next), text.size());
            LineKind k = lineKind(text.substr(next, nextEnd - next));
            if (next < text.size() && k != LineKind::blank && k != LineKind::string &&
                endsCompleteEntry(text, lineStart))
                return next;
        }
        pos = lineEnd;
    }
    return std::string_view::npos;
}

struct ChunkPlan {
    std::size_t begin = 0, end = 0;
    std::int64_t lines = 0; // line feeds in the chunk
    std::int64_t firstLine = 1;
    std::size_t entries = 0; // msgid keyword lines: each starts exactly one kept entry
    std::size_t slot = 0;
};

std::vector<std::size_t> splitPoints(std::string_view text, std::size_t chunkCount) {
    std::vector<std::size_t> starts;
    std::size_t begin = 0;
    for (std::size_t k = 1; k < chunkCount; ++k) {
        std::size_t target = std::max(begin + 1, text.size() / chunkCount * k);
        std::size_t start = chunkStart(text, target, text.size());
        if (start == std::string_view::npos)
            break;
        starts.push_back(start);
        begin = start;
    }
    return starts;
}

std::vector<ChunkPlan> planChunks(std::string_view text, std::size_t chunkCount) {
    std::vector<ChunkPlan> plan;
    std::size_t begin = 0;
    for (std::size_t start : splitPoints(text, chunkCount)) {
        plan.push_back({begin, start});
        begin = start;
    }
    plan.push_back({begin, text.size()});
    return plan;
}

// What a look over the raw input found that rules out parsing it as it stands.
struct InputDoubts {
    bool invalidUTF8 = false;
    bool escapedLineBreak = false;
    bool mayNeedRepair = false;
    bool any() const { return invalidUTF8 || escapedLineBreak || mayNeedRepair; }
};

// Counts the lines and entries of every chunk, side by side; with `checkInput`, also looks for what the
// decoding and the repairs would have to deal with. Meanwhile `room`, when given, is filled with fresh
// entries up to its capacity: on fresh memory the system's part of that takes about as long as the survey.
InputDoubts surveyChunks(std::string_view text, std::vector<ChunkPlan> &plan, bool checkInput,
                         std::vector<POEntry> *room = nullptr, std::int64_t firstLine = 1,
                         bool countEntries = true) {
    std::vector<InputDoubts> doubts(plan.size());
    auto survey = [&](std::size_t k) {
        // Counted in locals and stored once: the chunks' records share cache lines between the workers.
        const std::size_t begin = plan[k].begin, end = plan[k].end;
        InputDoubts d;
        std::int64_t lines = 0;
        std::size_t entries = 0;
        if (checkInput)
            d.invalidUTF8 = !Unicode::isValidUTF8(text.substr(begin, end - begin));
        std::size_t pos = begin;
        while (pos < end) {
            const void *found = std::memchr(text.data() + pos, '\n', end - pos);
            std::size_t nl =
                found ? static_cast<std::size_t>(static_cast<const char *>(found) - text.data()) : end;
            std::string_view line = text.substr(pos, nl - pos);
            if (countEntries && lineKind(line) == LineKind::msgid)
                ++entries;
            if (checkInput && !d.any()) {
                d.mayNeedRepair = detail::lineMayNeedRepair(line);
                d.escapedLineBreak = found && !line.empty() &&
                                     (line.back() == '\\' || (line.size() >= 2 && line.back() == '\r' &&
                                                              line[line.size() - 2] == '\\'));
            }
            lines += found != nullptr;
            pos = nl + 1;
        }
        plan[k].lines = lines;
        plan[k].entries = entries;
        doubts[k] = d;
    };
    if (room)
        Parallel::forEachIndexAlongside(plan.size(), survey, [&] {
            Parallel::populate(room->data(), room->capacity() * sizeof(POEntry));
            room->resize(room->capacity());
        });
    else
        // Starting a thread costs a good part of what looking over a quarter of a megabyte does: a small
        // text, such as a piece of a streamed template, is looked over by fewer threads.
        Parallel::forEachIndexShared(
            plan.size(),
            std::min(plan.size(), Parallel::workerCount(plan.back().end - plan.front().begin, 256 << 10)),
            [&](std::size_t, std::size_t k) { survey(k); });
    std::size_t total = 0;
    std::int64_t line = firstLine;
    for (auto &c : plan) {
        c.firstLine = line;
        line += c.lines;
        c.slot = total;
        total += c.entries;
    }
    InputDoubts all;
    for (const auto &d : doubts) {
        all.invalidUTF8 |= d.invalidUTF8;
        all.escapedLineBreak |= d.escapedLineBreak;
        all.mayNeedRepair |= d.mayNeedRepair;
    }
    return all;
}

// Occurrences of "msgid" anywhere in the text, counted side by side: no fewer than the entries. A chunk
// begins at a line start, so no occurrence spans two chunks.
std::size_t msgidCount(std::string_view text, const std::vector<ChunkPlan> &plan) {
    std::vector<std::size_t> counts(plan.size());
    Parallel::forEachIndex(plan.size(), [&](std::size_t k) {
        counts[k] = POScan::countMsgid(text.data() + plan[k].begin, text.data() + plan[k].end);
    });
    std::size_t total = 0;
    for (std::size_t n : counts)
        total += n;
    return total;
}

// What a parse of the text before a chunk leaves in force for it.
struct CarriedState {
    std::optional<std::string> domain;
    bool headerSeen = false;
};

// Appends a chunk's warnings to those of the chunks before it, with the one about a second header when an
// earlier chunk had a header.
void joinWarnings(Parser &chunk, bool &headerSeen, std::vector<ParseWarning> &joined) {
    std::vector<ParseWarning> &w = chunk.warnings();
    if (auto header = chunk.firstHeader()) {
        if (headerSeen)
            w.insert(w.begin() + static_cast<std::ptrdiff_t>(header->first),
                     {header->second, tr("У файлі більше одного заголовка (msgid \"\")"), false, false});
        headerSeen = true;
    }
    std::move(w.begin(), w.end(), std::back_inserter(joined));
}

// Parses the chunks of a surveyed plan side by side and joins them. With `carried`, the text continues a
// text parsed before (whose state it holds, and is given the state at the end); `last` tells whether the
// text ends the file.
POCatalog parsePlanned(std::string_view text, const std::vector<ChunkPlan> &plan,
                       std::vector<ParseWarning> leading, std::optional<std::string> domainHint,
                       const ReleaseInput *release, const char *releaseBase, Notes notes,
                       std::vector<POEntry> room = {}, CarriedState *carried = nullptr, bool last = true) {
    std::size_t total = plan.back().slot + plan.back().entries;
    POCatalog catalog;
    catalog.lineEnding = Parser::lineEndingOf(text);
    catalog.domainHint = std::move(domainHint);
    std::vector<POEntry> &entries = catalog.entries;
    if (room.size() >= total) {
        room.resize(total);
        entries = std::move(room);
    } else {
        entries.reserve(total);
        Parallel::populate(entries.data(), total * sizeof(POEntry));
    }
    entries.resize(total);

    std::function<void(std::size_t, std::size_t)> consumed;
    if (release && *release)
        consumed = [&](std::size_t from, std::size_t to) {
            std::size_t offset = static_cast<std::size_t>(text.data() - releaseBase);
            (*release)(offset + from, offset + to);
        };
    std::vector<std::unique_ptr<Parser>> parsers(plan.size());
    Parallel::forEachIndex(plan.size(), [&](std::size_t k) {
        const ChunkPlan &c = plan[k];
        parsers[k] = std::make_unique<Parser>(text, std::vector<ParseWarning>(), notes);
        parsers[k]->runChunk(c.begin, c.end, c.firstLine, Output{nullptr, entries.data() + c.slot, c.entries},
                             last && k + 1 == plan.size(), consumed);
    });
    for (std::size_t k = 0; k + (last ? 1 : 0) < plan.size(); ++k)
        if (!parsers[k]->isClean())
            throw std::logic_error("PO chunk ended inside an entry");

    // Entries past a chunk's slots, or slots left over, would mean the count was off: join them in order.
    bool exact = true;
    for (std::size_t k = 0; k < plan.size(); ++k)
        exact = exact && parsers[k]->keptInSlots() == plan[k].entries && parsers[k]->overflow().empty();
    std::vector<std::size_t> firstEntry(plan.size());
    if (exact) {
        for (std::size_t k = 0; k < plan.size(); ++k)
            firstEntry[k] = plan[k].slot;
    } else {
        std::vector<POEntry> joined;
        for (std::size_t k = 0; k < plan.size(); ++k) {
            firstEntry[k] = joined.size();
            auto slots = entries.begin() + static_cast<std::ptrdiff_t>(plan[k].slot);
            std::move(slots, slots + static_cast<std::ptrdiff_t>(parsers[k]->keptInSlots()),
                      std::back_inserter(joined));
            std::move(parsers[k]->overflow().begin(), parsers[k]->overflow().end(),
                      std::back_inserter(joined));
        }
        entries = std::move(joined);
    }

    // A chunk starts with no domain in force and no header seen; carry both over from the chunks before it.
    CarriedState fresh;
    CarriedState &state = carried ? *carried : fresh;
    std::optional<std::string> &domain = state.domain;
    bool &headerSeen = state.headerSeen;
    catalog.warnings = std::move(leading);
    for (std::size_t k = 0; k < plan.size(); ++k) {
        Parser &p = *parsers[k];
        if (domain)
            for (std::size_t i = 0; i < p.entriesBeforeOwnDomain(); ++i)
                entries[firstEntry[k] + i].domain = domain;
        if (p.setsDomain())
            domain = p.domainAtEnd();
        joinWarnings(p, headerSeen, catalog.warnings);
    }
    return catalog;
}

constexpr std::size_t chunkBytes = std::size_t{1} << 20;

// `release`, when given, is told of ranges of the caller's bytes (which begin at `callerBytes`) that will not
// be read again; it is used only while the parse reads those very bytes.
POCatalog parseDecoded(std::string_view input, std::optional<std::string> domainHint, bool knownValid,
                       std::size_t chunks, const ReleaseInput *release = nullptr,
                       const char *callerBytes = nullptr, Notes notes = Notes::keep) {
    std::vector<ParseWarning> leading;
    std::string sanitized;
    if (!knownValid && !Unicode::isValidUTF8(input)) {
        // Text from elsewhere than the file decoder: read invalid bytes as U+FFFD, and say so.
        sanitized = POTextEncoding::decodeUTF8Replacing(input);
        leading.push_back(replacedBytesWarning(POTextEncoding::firstInvalidUTF8Line(input)));
        input = sanitized;
    }
    if (startsWith(input, "\xEF\xBB\xBF"))
        input.remove_prefix(3);
    std::string joined;
    if (hasEscapedLineBreak(input)) {
        joined = joinEscapedLineBreaks(input);
        input = joined;
    }
    std::optional<std::string> repaired = detail::repairUnterminatedStrings(input, leading);
    std::string_view text = repaired ? std::string_view(*repaired) : input;
    if (chunks > 1) {
        std::vector<ChunkPlan> plan = planChunks(text, chunks);
        if (plan.size() > 1) {
            surveyChunks(text, plan, false);
            // Only the caller's own bytes can be given back, not a repaired copy.
            bool own = callerBytes && !repaired && joined.empty() && sanitized.empty();
            return parsePlanned(text, plan, std::move(leading), std::move(domainHint),
                                own ? release : nullptr, callerBytes, notes);
        }
    }
    return Parser(text, std::move(leading), notes).run(std::move(domainHint));
}

// The bytes of a file; `chunks` 0 chooses by size.
POCatalog parseBytes(std::span<const std::uint8_t> data, std::optional<std::string> domainHint,
                     std::size_t chunks, const ReleaseInput *release, Notes notes = Notes::keep) {
    // The common case, UTF-8, is parsed straight from the caller's bytes without a copy.
    const char *bytes = reinterpret_cast<const char *>(data.data());
    std::string_view body(bytes, data.size());
    bool hadBOM = startsWith(body, "\xEF\xBB\xBF");
    if (hadBOM)
        body.remove_prefix(3);
    if (chunks == 0)
        chunks = Parallel::workerCount(body.size(), chunkBytes);
    if (chunks > 1 && !startsWith(body, "\xEF\xBB\xBF")) {
        // A large file is usually clean UTF-8 that needs no repair: one look over the chunks side by side
        // makes sure of that, and the chunks are parsed straight away.
        std::vector<ChunkPlan> plan = planChunks(body, chunks);
        std::vector<POEntry> room;
        if (plan.size() > 1)
            room.reserve(msgidCount(body, plan)); // every entry has a msgid keyword
        if (plan.size() > 1 && !surveyChunks(body, plan, true, &room).any()) {
            POCatalog catalog =
                parsePlanned(body, plan, {}, std::move(domainHint), release, bytes, notes, std::move(room));
            catalog.hadBOM = hadBOM;
            return catalog;
        }
    }
    if (Unicode::isValidUTF8(body)) {
        POCatalog catalog = parseDecoded(body, std::move(domainHint), true, chunks, release, bytes, notes);
        catalog.hadBOM = hadBOM;
        return catalog;
    }
    POTextEncoding::DecodedFile decoded = POTextEncoding::decodeFile(data);
    POCatalog catalog =
        parseDecoded(decoded.text, std::move(domainHint), true, chunks, nullptr, nullptr, notes);
    if (decoded.replacedInvalidBytes)
        catalog.warnings.insert(catalog.warnings.begin(), replacedBytesWarning(decoded.firstReplacedLine));
    catalog.hadBOM = decoded.hadBOM;
    catalog.convertedFromLegacyEncoding = decoded.legacy;
    return catalog;
}

} // namespace

POCatalog parseText(std::string_view text, std::optional<std::string> domainHint) {
    return parseDecoded(text, std::move(domainHint), false, Parallel::workerCount(text.size(), chunkBytes));
}

std::size_t pieceEnd(std::string_view text) {
    const std::size_t lastLineFeed = text.rfind('\n');
    if (lastLineFeed == std::string_view::npos)
        return 0;
    // Only whole lines are looked at: a cut line may read as another kind of line.
    const std::string_view whole = text.substr(0, lastLineFeed + 1);
    // Entries are short: the last place is nearly always in the last few kilobytes.
    for (std::size_t back = 16384;; back *= 8) {
        const std::size_t from = whole.size() > back ? whole.size() - back : 0;
        std::size_t found = 0;
        for (std::size_t at = chunkStart(whole, from, whole.size()); at != std::string_view::npos;
             at = chunkStart(whole, at + 1, whole.size()))
            found = at;
        if (found != 0 || from == 0)
            return found;
    }
}

std::optional<POCatalog> PieceParser::next(std::string_view piece, bool last) {
    if (line_ == 1 && startsWith(piece, "\xEF\xBB\xBF"))
        return std::nullopt;
    // A piece is small: it is cut more finely than a whole file.
    std::vector<ChunkPlan> plan =
        planChunks(piece, chunkCount ? chunkCount : Parallel::workerCount(piece.size(), chunkBytes / 16));
    if (surveyChunks(piece, plan, true, nullptr, line_).any())
        return std::nullopt;
    CarriedState state{std::move(domain_), headerSeen_};
    POCatalog part =
        parsePlanned(piece, plan, {}, std::nullopt, nullptr, nullptr, Notes::keep, {}, &state, last);
    domain_ = std::move(state.domain);
    headerSeen_ = state.headerSeen;
    line_ = plan.back().firstLine + plan.back().lines;
    return part;
}

std::optional<VisitedText>
visitInChunks(std::string_view text, std::size_t chunkCount,
              const std::function<bool(std::size_t, std::vector<POEntry> &)> &visit,
              const ReleaseInput &release, Notes notes) {
    if (startsWith(text, "\xEF\xBB\xBF"))
        return std::nullopt;
    // Chunk 0 is parsed while every other core waits: it is cut short, after the header, and its rest is
    // the next chunk.
    constexpr std::size_t firstChunkBytes = 16 << 10;
    std::vector<ChunkPlan> plan = planChunks(text, std::max<std::size_t>(chunkCount, 2) - 1);
    if (chunkCount > 1 && plan[0].end > 2 * firstChunkBytes) {
        const std::size_t start = chunkStart(text, firstChunkBytes, plan[0].end);
        if (start != std::string_view::npos && start < plan[0].end) {
            plan.insert(plan.begin() + 1, ChunkPlan{start, plan[0].end});
            plan[0].end = start;
        }
    }
    // Visits need no count of entries.
    if (surveyChunks(text, plan, true, nullptr, 1, false).any())
        return std::nullopt;
    std::vector<std::unique_ptr<Parser>> parsers(plan.size());
    VisitedText result;
    result.entryCounts.resize(plan.size());
    auto parse = [&](std::size_t k, std::vector<POEntry> &entries) {
        entries.clear(); // the blocks of the last chunk are used again
        const ChunkPlan &c = plan[k];
        parsers[k] = std::make_unique<Parser>(text, std::vector<ParseWarning>(), notes);
        parsers[k]->runChunk(c.begin, c.end, c.firstLine, Output{&entries, nullptr, 0}, k + 1 == plan.size(),
                             {});
        if (release)
            release(c.begin, c.end); // the entries hold copies
        result.entryCounts[k] = entries.size();
        const bool goOn = visit(k, entries);
        entries.clear();
        return goOn;
    };
    {
        std::vector<POEntry> first;
        if (!parse(0, first))
            return std::nullopt;
    }
    std::vector<std::vector<POEntry>> kept(Parallel::workerCount(plan.size() - 1, 1));
    Parallel::forEachIndexShared(plan.size() - 1, kept.size(),
                                 [&](std::size_t worker, std::size_t k) { parse(k + 1, kept[worker]); });
    bool headerSeen = false;
    for (std::size_t k = 0; k < plan.size(); ++k) {
        if (k + 1 < plan.size() && !parsers[k]->isClean())
            throw std::logic_error("PO chunk ended inside an entry");
        result.hasDomainStatement = result.hasDomainStatement || parsers[k]->setsDomain();
        joinWarnings(*parsers[k], headerSeen, result.warnings);
    }
    return result;
}

namespace detail {
POCatalog parseInChunks(std::span<const std::uint8_t> data, std::size_t chunkCount, Notes notes) {
    return parseBytes(data, std::nullopt, std::max<std::size_t>(chunkCount, 1), nullptr, notes);
}
POCatalog parseTextInChunks(std::string_view text, std::size_t chunkCount) {
    return parseDecoded(text, std::nullopt, false, std::max<std::size_t>(chunkCount, 1));
}
std::vector<std::size_t> chunkStarts(std::string_view text, std::size_t chunkCount) {
    return splitPoints(text, chunkCount);
}
} // namespace detail

POCatalog parse(std::span<const std::uint8_t> data, std::optional<std::string> domainHint) {
    return parseBytes(data, std::move(domainHint), 0, nullptr);
}

POCatalog parse(std::span<const std::uint8_t> data, std::optional<std::string> domainHint,
                const ReleaseInput &release, Notes notes) {
    return parseBytes(data, std::move(domainHint), 0, release ? &release : nullptr, notes);
}

} // namespace VelaCore::POParser

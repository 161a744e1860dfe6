#include "core/po/POParser.h"

#include "core/io/POTextEncoding.h"
#include "core/po/POParseError.h"
#include "core/po/POString.h"
#include "core/text/Localization.h"
#include "core/text/Unicode.h"

#include <cstring>

namespace VelaCore::POParser {

namespace {

ParseWarning replacedBytesWarning() {
    return {0,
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
    std::int64_t entryLine = 0;
    Field field;

    void appendContinuation(const std::string &value) {
        POEntry &e = *entry;
        auto appendTo = [&](std::optional<std::string> &target) {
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

// The keyword is checked before its string is read, so a bad keyword is reported as such.
CheckedKeyword checkKeyword(const std::string &token, std::int64_t line) {
    if (token == "msgctxt")
        return {Keyword::msgctxt};
    if (token == "msgid")
        return {Keyword::msgid};
    if (token == "msgid_plural")
        return {Keyword::msgidPlural};
    if (token == "msgstr")
        return {Keyword::msgstr};
    if (token == "domain")
        return {Keyword::domain};
    if (startsWith(token, "msgstr[")) {
        auto bad = [&] { return POParseError::syntax(line, tr("некоректний індекс msgstr: %@", token)); };
        if (token.size() < 9 || token.back() != ']')
            throw bad();
        std::string_view inner = std::string_view(token).substr(7, token.size() - 8);
        bool negative = false;
        if (inner.front() == '+' || inner.front() == '-') {
            negative = inner.front() == '-';
            inner.remove_prefix(1);
        }
        if (inner.empty())
            throw bad();
        std::int64_t value = 0;
        for (char c : inner) {
            if (c < '0' || c > '9')
                throw bad();
            value = std::min<std::int64_t>(value * 10 + (c - '0'), 1000000);
        }
        if (negative)
            value = -value;
        if (value < 0 || value > 999)
            throw bad();
        return {Keyword::msgstrIndexed, static_cast<std::size_t>(value)};
    }
    throw POParseError::syntax(line, tr("невідоме ключове слово «%@»", token));
}

class Parser {
public:
    Parser(std::string_view text, std::vector<ParseWarning> warnings)
        : text_(text), warnings_(std::move(warnings)) {}

    POCatalog run(std::optional<std::string> domainHint) {
        POCatalog catalog;
        std::size_t firstLF = text_.find('\n');
        catalog.lineEnding =
            (firstLF != std::string_view::npos && firstLF > 0 && text_[firstLF - 1] == '\r') ? "\r\n" : "\n";
        // Every entry has a msgid: reserving for each occurrence spares the moves of a growing list.
        std::size_t msgids = 0;
        for (std::size_t at = text_.find("msgid"); at != std::string_view::npos;
             at = text_.find("msgid", at + 5))
            ++msgids;
        entries_.reserve(msgids);
        std::size_t pos = 0;
        std::int64_t lineNumber = 0;
        while (true) {
            const void *nl = std::memchr(text_.data() + pos, '\n', text_.size() - pos);
            std::size_t end =
                nl ? static_cast<std::size_t>(static_cast<const char *>(nl) - text_.data()) : text_.size();
            ++lineNumber;
            handleLine(text_.substr(pos, end - pos), lineNumber, end);
            if (!nl)
                break;
            pos = end + 1;
        }
        finish(true);
        catalog.entries = std::move(entries_);
        catalog.warnings = std::move(warnings_);
        catalog.domainHint = std::move(domainHint);
        return catalog;
    }

private:
    std::string_view text_;
    std::vector<POEntry> entries_;
    std::vector<ParseWarning> warnings_;
    std::optional<std::string> currentDomain_;
    bool headerSeen_ = false;
    Builder b_;
    // Look-ahead cache for blank lines: the start of the next non-blank line and whether it is a string.
    std::size_t lookaheadUntil_ = 0;
    bool lookaheadIsString_ = false;

    void warn(std::int64_t line, std::string message, bool lossy) {
        warnings_.push_back({line, std::move(message), lossy, false});
    }

    bool hasTranslation() const { return b_.entry && !b_.entry->translations.empty(); }

    POEntry &entry() {
        if (!b_.entry) {
            entries_.emplace_back();
            b_.entry = &entries_.back();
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
                currentDomain_ = e.domain;
            e.domain = currentDomain_;
            if (e.isHeader()) {
                if (headerSeen_)
                    warn(b_.entryLine, tr("У файлі більше одного заголовка (msgid \"\")"), false);
                headerSeen_ = true;
            }
            if (e.translations.empty())
                e.translations.emplace_back();
            if (!e.msgidPlural && e.translations.size() > 1)
                warn(b_.entryLine,
                     tr("msgstr[n] без msgid_plural: під час збереження залишиться лише перша форма"), true);
        } else {
            if (e.domain)
                currentDomain_ = e.domain;
            if (!e.translations.empty() || e.context)
                warn(b_.entryLine, tr("msgstr або msgctxt без msgid пропущено"), true);
            else if (atEnd && hasComments(e))
                warn(b_.entryLine,
                     tr("Коментарі в кінці файлу не належать жодному запису й не будуть збережені"), true);
            entries_.pop_back();
        }
        b_ = Builder();
    }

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
            auto split = splitKeyword(t);
            if (split)
                keywordLine(split->first, split->second, n, false);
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
            auto split = splitKeyword(rest);
            if (split)
                keywordLine(split->first, split->second, n, true);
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
            e.extractedComments.emplace_back(Unicode::trimHorizontalSpace(t.substr(2)));
        } else if (startsWith(t, "#:")) {
            e.references.emplace_back(Unicode::trimHorizontalSpace(t.substr(2)));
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

    void keywordLine(const std::string &token, std::string_view rest, std::int64_t n, bool obsolete) {
        if ((token == "msgctxt" || token == "msgid" || token == "domain") &&
            (b_.sawMsgid || hasTranslation()))
            boundary(n);
        if (obsolete)
            entry().isObsolete = true;
        CheckedKeyword kw = checkKeyword(token, n);
        auto literal = readSequence(rest, n);
        if (!literal)
            throw POParseError::syntax(n, tr("після «%@» очікувався рядок у лапках", token));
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
        std::optional<std::string> *target;
        if (token == "msgctxt") {
            kind = FieldKind::previousContext, target = &entry().previousContext;
        } else if (token == "msgid") {
            kind = FieldKind::previousMsgid, target = &entry().previousMsgid;
        } else if (token == "msgid_plural") {
            kind = FieldKind::previousMsgidPlural, target = &entry().previousMsgidPlural;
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

std::optional<std::pair<std::string, std::string_view>> splitKeyword(std::string_view line) {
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
            if (close != std::string_view::npos) {
                std::string token = "msgstr[";
                token += Unicode::trimHorizontalSpace(line.substr(j + 1, close - j - 1));
                token += ']';
                return std::pair{std::move(token), line.substr(close + 1)};
            }
        }
    }
    bool endsWord =
        wordEnd == n || after == '"' ||
        (after < 0x80 ? isASCIIWhiteSpace(static_cast<unsigned char>(after)) : Unicode::isWhiteSpace(after));
    if (!word.empty() && endsWord)
        return std::pair{std::string(word), line.substr(wordEnd)};
    std::size_t end = 0, next;
    while (end < n && !whiteSpaceAt(line, end, next))
        end = next;
    return std::pair{std::string(line.substr(0, end)), line.substr(end)};
}

namespace {

POCatalog parseDecoded(std::string_view input, std::optional<std::string> domainHint, bool knownValid) {
    std::vector<ParseWarning> leading;
    std::string sanitized;
    if (!knownValid && !Unicode::isValidUTF8(input)) {
        // Text from elsewhere than the file decoder: read invalid bytes as U+FFFD, and say so.
        sanitized = POTextEncoding::decodeUTF8Replacing(input);
        input = sanitized;
        leading.push_back(replacedBytesWarning());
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
    return Parser(text, std::move(leading)).run(std::move(domainHint));
}

} // namespace

POCatalog parseText(std::string_view text, std::optional<std::string> domainHint) {
    return parseDecoded(text, std::move(domainHint), false);
}

POCatalog parse(std::span<const std::uint8_t> data, std::optional<std::string> domainHint) {
    // The common case, UTF-8, is parsed straight from the caller's bytes without a copy.
    std::string_view body(reinterpret_cast<const char *>(data.data()), data.size());
    bool hadBOM = startsWith(body, "\xEF\xBB\xBF");
    if (hadBOM)
        body.remove_prefix(3);
    if (Unicode::isValidUTF8(body)) {
        POCatalog catalog = parseDecoded(body, std::move(domainHint), true);
        catalog.hadBOM = hadBOM;
        return catalog;
    }
    POTextEncoding::DecodedFile decoded = POTextEncoding::decodeFile(data);
    POCatalog catalog = parseDecoded(decoded.text, std::move(domainHint), true);
    if (decoded.replacedInvalidBytes)
        catalog.warnings.insert(catalog.warnings.begin(), replacedBytesWarning());
    catalog.hadBOM = decoded.hadBOM;
    catalog.convertedFromLegacyEncoding = decoded.legacy;
    return catalog;
}

} // namespace VelaCore::POParser

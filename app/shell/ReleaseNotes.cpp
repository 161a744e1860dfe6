/*
 * Picks the newest version and its bullet items out of a change log: the bundled Markdown file is
 * read, rejected unless it decodes as UTF-8, and handed as plain text to a line parser that stops
 * at the second heading.
 */
#include "app/shell/ReleaseNotes.h"

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>

namespace VelaUI {

namespace {

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

} // namespace

std::optional<ReleaseNotes> ReleaseNotes::latest(std::string_view text) {
    ReleaseNotes notes;
    bool inSection = false;
    std::size_t start = 0;
    // The <= gives the last line its turn even when it is empty; after it start is size + 1 and
    // the loop stops. A CRLF pair yields an extra empty line, which changes nothing.
    while (start <= text.size()) {
        // Every line break ends a line, a carriage return included.
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view raw = text.substr(start, end - start);
        start = end + 1;
        const std::string_view line = trimmed(raw);
        if (startsWith(raw, "## ")) {
            if (inSection)
                break;
            inSection = true;
            // Trimming turns a bare "## " into "##", two characters long, so the cut is limited to
            // the line's length; the version is then empty and the result is none.
            notes.version = std::string(trimmed(line.substr(std::min<std::size_t>(3, line.size()))));
            continue;
        }
        if (!inSection)
            continue;
        if (startsWith(raw, "- ")) {
            notes.items.emplace_back(line.substr(std::min<std::size_t>(2, line.size())));
            continue;
        }
        // Indented text joins the last item with a single space, also after blank lines.
        // Unindented text that is neither a heading nor an item is dropped.
        if (!line.empty() && !raw.empty() && isWhiteSpace(raw.front()) && !notes.items.empty()) {
            notes.items.back() += ' ';
            notes.items.back() += line;
        }
    }
    if (notes.version.empty() || notes.items.empty())
        return std::nullopt;
    return notes;
}

std::optional<ReleaseNotes> ReleaseNotes::bundled(std::string_view language,
                                                  const std::filesystem::path &directory) {
    QFile file(QFile::decodeName(
        QByteArray::fromStdString((directory / ("CHANGELOG-" + std::string(language) + ".md")).string())));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return latest(decoded.toStdString());
}

} // namespace VelaUI

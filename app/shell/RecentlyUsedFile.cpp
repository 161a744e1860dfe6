#include "app/shell/RecentlyUsedFile.h"

#include "app/state/CatalogFileTypes.h"
#include "core/io/SafeFileWriter.h"

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QXmlStreamReader>

#include <cstdlib>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace VelaUI {

namespace {

const QString bookmarkNamespace = QStringLiteral("http://www.freedesktop.org/standards/desktop-bookmarks");
const QString mimeNamespace = QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info");

struct Application {
    QString name, exec, modified;
    long long count = 0;
};

// One bookmark as read, with the span of text it takes in the file.
struct Bookmark {
    qint64 begin = 0, end = 0;
    QString href, added, modified, visited, mimeType;
    QStringList groups;
    std::vector<Application> applications;
    bool isPrivate = false;

    bool hasOurs() const {
        for (const Application &a : applications)
            if (a.name == QLatin1String(RecentlyUsedFile::applicationName))
                return true;
        return false;
    }
};

struct Listing {
    QString text;
    std::vector<Bookmark> bookmarks;
    qint64 closingTag = -1;
    QString bookmarkPrefix, mimePrefix; // as the root element declares them
};

const QString emptyList =
    QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<xbel version=\"1.0\"\n"
                   "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
                   "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n"
                   ">\n"
                   "</xbel>\n");

// Nothing when the text is not a bookmark list we can add to without breaking it.
std::optional<Listing> parse(QString text) {
    Listing listing;
    listing.text = std::move(text);
    QXmlStreamReader reader(listing.text);
    std::optional<Bookmark> current;
    bool inGroup = false;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        const QStringView name = reader.name();
        const QStringView ns = reader.namespaceUri();
        if (token == QXmlStreamReader::StartElement) {
            if (reader.qualifiedName() == QLatin1String("xbel") && ns.isEmpty() && !current) {
                for (const QXmlStreamNamespaceDeclaration &d : reader.namespaceDeclarations()) {
                    if (d.namespaceUri() == bookmarkNamespace)
                        listing.bookmarkPrefix = d.prefix().toString();
                    else if (d.namespaceUri() == mimeNamespace)
                        listing.mimePrefix = d.prefix().toString();
                }
            } else if (name == QLatin1String("bookmark") && ns.isEmpty() && !current) {
                const QXmlStreamAttributes a = reader.attributes();
                current = Bookmark{};
                // The reader's offsets may run past a token: the tag is found in the text instead.
                current->begin =
                    listing.text.lastIndexOf(QLatin1String("<bookmark"), reader.characterOffset() - 1);
                current->href = a.value(QStringLiteral("href")).toString();
                current->added = a.value(QStringLiteral("added")).toString();
                current->modified = a.value(QStringLiteral("modified")).toString();
                current->visited = a.value(QStringLiteral("visited")).toString();
            } else if (current && ns == mimeNamespace && name == QLatin1String("mime-type")) {
                current->mimeType = reader.attributes().value(QStringLiteral("type")).toString();
            } else if (current && ns == bookmarkNamespace && name == QLatin1String("group")) {
                inGroup = true;
                current->groups.append(QString());
            } else if (current && ns == bookmarkNamespace && name == QLatin1String("application")) {
                const QXmlStreamAttributes a = reader.attributes();
                current->applications.push_back(Application{a.value(QStringLiteral("name")).toString(),
                                                            a.value(QStringLiteral("exec")).toString(),
                                                            a.value(QStringLiteral("modified")).toString(),
                                                            a.value(QStringLiteral("count")).toLongLong()});
            } else if (current && ns == bookmarkNamespace && name == QLatin1String("private")) {
                current->isPrivate = true;
            }
        } else if (token == QXmlStreamReader::Characters && inGroup) {
            current->groups.last() += reader.text();
        } else if (token == QXmlStreamReader::EndElement) {
            if (inGroup && name == QLatin1String("group"))
                inGroup = false;
            else if (current && name == QLatin1String("bookmark") && ns.isEmpty()) {
                const qint64 tag =
                    listing.text.lastIndexOf(QLatin1String("</bookmark"), reader.characterOffset() - 1);
                current->end = listing.text.indexOf(QLatin1Char('>'), tag) + 1;
                listing.bookmarks.push_back(std::move(*current));
                current.reset();
            } else if (name == QLatin1String("xbel") && ns.isEmpty() && !current) {
                listing.closingTag =
                    listing.text.lastIndexOf(QLatin1String("</xbel"), reader.characterOffset() - 1);
            }
        }
    }
    if (reader.hasError() || listing.closingTag < 0 || listing.bookmarkPrefix.isEmpty() ||
        listing.mimePrefix.isEmpty())
        return std::nullopt;
    return listing;
}

QString attribute(const char *name, const QString &value) {
    return QStringLiteral(" %1=\"%2\"").arg(QLatin1String(name), value.toHtmlEscaped());
}

QString serialize(const Bookmark &b, const Listing &listing) {
    const QString bm = listing.bookmarkPrefix + QLatin1Char(':');
    QString out = QStringLiteral("<bookmark") + attribute("href", b.href) + attribute("added", b.added) +
                  attribute("modified", b.modified) + attribute("visited", b.visited) + QStringLiteral(">\n");
    out += QStringLiteral("    <info>\n      <metadata owner=\"http://freedesktop.org\">\n");
    if (!b.mimeType.isEmpty())
        out += QStringLiteral("        <%1:mime-type").arg(listing.mimePrefix) +
               attribute("type", b.mimeType) + QStringLiteral("/>\n");
    if (!b.groups.isEmpty()) {
        out += QStringLiteral("        <%1groups>\n").arg(bm);
        for (const QString &group : b.groups)
            out += QStringLiteral("          <%1group>%2</%1group>\n").arg(bm, group.toHtmlEscaped());
        out += QStringLiteral("        </%1groups>\n").arg(bm);
    }
    out += QStringLiteral("        <%1applications>\n").arg(bm);
    for (const Application &a : b.applications)
        out += QStringLiteral("          <%1application").arg(bm) + attribute("name", a.name) +
               attribute("exec", a.exec) + attribute("modified", a.modified) +
               attribute("count", QString::number(a.count)) + QStringLiteral("/>\n");
    out += QStringLiteral("        </%1applications>\n").arg(bm);
    if (b.isPrivate)
        out += QStringLiteral("        <%1private/>\n").arg(bm);
    out += QStringLiteral("      </metadata>\n    </info>\n  </bookmark>");
    return out;
}

std::optional<QString> readText(const std::filesystem::path &file) {
    QFile in(QString::fromStdString(file.string()));
    if (!in.exists())
        return emptyList;
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(in.readAll());
}

void writeText(const std::filesystem::path &file, const QString &text) {
    const QByteArray bytes = text.toUtf8();
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    VelaCore::SafeFileWriter::write(
        std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())),
        file);
}

// Reads the list, lets `change` work out its new text (none: nothing to write) and writes that. A file that
// cannot be read as a bookmark list stays untouched, and a failure never reaches the caller: the desktop's
// list is a convenience that never disturbs the editor.
void update(const std::filesystem::path &file,
            const std::function<std::optional<QString>(const Listing &)> &change) {
    try {
        const std::optional<QString> text = readText(file);
        if (!text)
            return;
        const std::optional<Listing> listing = parse(*text);
        if (!listing)
            return;
        if (const std::optional<QString> out = change(*listing))
            writeText(file, *out);
    } catch (...) {
    }
}

QString timestamp(std::chrono::system_clock::time_point when) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

} // namespace

RecentlyUsedFile::RecentlyUsedFile(std::filesystem::path file, Clock now)
    : file_(std::move(file)),
      now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })) {}

std::filesystem::path RecentlyUsedFile::defaultFile() {
    const char *dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && *dataHome == '/')
        return std::filesystem::path(dataHome) / "recently-used.xbel";
    const char *home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "/") / ".local" / "share" / "recently-used.xbel";
}

void RecentlyUsedFile::noteDocument(const std::filesystem::path &path) {
    update(file_, [&](const Listing &listing) -> std::optional<QString> {
        const QString local = QString::fromStdString(path.string());
        const QString now = timestamp(now_());
        Bookmark bookmark;
        const Bookmark *existing = nullptr;
        for (const Bookmark &b : listing.bookmarks)
            if (QUrl(b.href).toLocalFile() == local)
                existing = &b;
        if (existing) {
            bookmark = *existing;
        } else {
            bookmark.href = QString::fromUtf8(QUrl::fromLocalFile(local).toEncoded());
            bookmark.added = now;
            bookmark.mimeType = QString::fromStdString(CatalogFileTypes::ownMimeType(
                path.extension().string().substr(path.extension().empty() ? 0 : 1)));
        }
        bookmark.modified = bookmark.visited = now;
        Application *ours = nullptr;
        for (Application &a : bookmark.applications)
            if (a.name == QLatin1String(applicationName))
                ours = &a;
        if (!ours)
            ours =
                &bookmark.applications.emplace_back(Application{QLatin1String(applicationName), {}, {}, 0});
        ours->exec = QStringLiteral("'quillmarch %u'");
        ours->modified = now;
        ++ours->count;

        QString out = listing.text;
        if (existing)
            out.replace(existing->begin, existing->end - existing->begin, serialize(bookmark, listing));
        else
            out.insert(listing.closingTag,
                       QStringLiteral("  ") + serialize(bookmark, listing) + QLatin1Char('\n'));
        return out;
    });
}

void RecentlyUsedFile::clear() {
    update(file_, [](const Listing &listing) -> std::optional<QString> {
        QString out = listing.text;
        bool changed = false;
        // From the last to the first, so that the spans still to do keep their places.
        for (auto b = listing.bookmarks.rbegin(); b != listing.bookmarks.rend(); ++b) {
            if (!b->hasOurs())
                continue;
            changed = true;
            Bookmark kept = *b;
            std::erase_if(kept.applications,
                          [](const Application &a) { return a.name == QLatin1String(applicationName); });
            if (!kept.applications.empty()) {
                out.replace(b->begin, b->end - b->begin, serialize(kept, listing));
                continue;
            }
            // Gone with its indentation and its line.
            qint64 begin = b->begin;
            while (begin > 0 && (out[begin - 1] == QLatin1Char(' ') || out[begin - 1] == QLatin1Char('\t')))
                --begin;
            if (begin > 0 && out[begin - 1] == QLatin1Char('\n'))
                --begin;
            out.remove(begin, b->end - begin);
        }
        if (!changed)
            return std::nullopt;
        return out;
    });
}

} // namespace VelaUI

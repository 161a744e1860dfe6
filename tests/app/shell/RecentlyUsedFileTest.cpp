/*
 * Checks that noting and clearing documents in the desktop's shared list of recent files touches
 * only this program's own registrations. The tests have GLib write a list as other programs would,
 * run noteDocument() and clear() on it, and read the result back in two ways: as raw text, to show
 * that foreign entries kept their bytes, and through GLib, to show what other programs see. Lists
 * that GLib cannot parse, and paths that are not regular files, must come out as they went in.
 */
#include "app/shell/RecentlyUsedFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <sys/stat.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

using VelaUI::RecentlyUsedFile;

namespace {

// GLib's own reader of the list: what the desktop's programs see in it.
struct GBookmarks {
    // The pointer carries GLib's own free function, so the parsed list is released even when a
    // failed assertion leaves the test early.
    std::unique_ptr<GBookmarkFile, decltype(&g_bookmark_file_free)> file{g_bookmark_file_new(),
                                                                         g_bookmark_file_free};
    // A failure is reported here with GLib's message and also returned, so the caller can stop
    // before it reads an empty list.
    bool load(const std::filesystem::path &path) {
        GError *error = nullptr;
        const bool loaded = g_bookmark_file_load_from_file(file.get(), path.c_str(), &error);
        if (error) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
        }
        return loaded;
    }
    // GLib hands the array over to the caller, so the strings are copied out before the array is
    // freed.
    std::vector<std::string> uris() const {
        gsize n = 0;
        gchar **list = g_bookmark_file_get_uris(file.get(), &n);
        std::vector<std::string> out(list, list + n);
        g_strfreev(list);
        return out;
    }
    // For a URI that is not in the list GLib returns null and n stays 0, which gives an empty
    // vector instead of an error.
    std::vector<std::string> applications(const std::string &uri) const {
        gsize n = 0;
        gchar **list = g_bookmark_file_get_applications(file.get(), uri.c_str(), &n, nullptr);
        std::vector<std::string> out(list, list + n);
        g_strfreev(list);
        return out;
    }
    // Zero stands both for an unknown bookmark and for an application that never registered on it,
    // so a check for a count of 1 or more also proves the registration exists.
    unsigned count(const std::string &uri, const char *application) const {
        guint count = 0;
        gchar *exec = nullptr;
        if (!g_bookmark_file_get_application_info(file.get(), uri.c_str(), application, &exec, &count,
                                                  nullptr, nullptr))
            return 0;
        g_free(exec);
        return count;
    }
    // GLib returns null when no type is set, which becomes an empty string here.
    std::string mimeType(const std::string &uri) const {
        gchar *type = g_bookmark_file_get_mime_type(file.get(), uri.c_str(), nullptr);
        std::string out = type ? type : "";
        g_free(type);
        return out;
    }
    // GLib creates the bookmark if the URI is new and adds the application with a count of 1, the
    // value the tests later expect for the text editor.
    void add(const std::string &uri, const char *mime, const char *application, const char *exec) {
        g_bookmark_file_set_mime_type(file.get(), uri.c_str(), mime);
        g_bookmark_file_add_application(file.get(), uri.c_str(), application, exec);
    }
    // A failed ASSERT returns from this method only, so the calling test is marked as failed but
    // carries on.
    void save(const std::filesystem::path &path) {
        ASSERT_TRUE(g_bookmark_file_to_file(file.get(), path.c_str(), nullptr));
    }
};

// The path must be absolute, since GLib gives null for a relative one and a string cannot be built
// from that. Blanks are escaped, so "only ours.po" ends in "only%20ours.po", the form the list
// uses.
std::string uriOf(const std::filesystem::path &path) {
    gchar *uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string out = uri;
    g_free(uri);
    return out;
}

// A list another program wrote: a photo in a group and private, a text file, and one of our catalogs that
// a text editor opened too.
struct Fixture {
    TestSupport::TempDir dir;
    std::filesystem::path list = dir.path() / "share" / "recently-used.xbel";
    // The fixture creates no file here; the list merely holds its URI.
    std::filesystem::path shared = dir.path() / "po" / "uk.po";
    // Written already escaped, because element() looks for the URI exactly as it stands in the
    // file.
    std::string photo = "file:///home/user/Pictures/a%20b.jpg";
    std::string notes = "file:///home/user/notes.txt";

    Fixture() {
        // GLib does not create missing folders when it saves, so the parent has to exist first.
        std::filesystem::create_directories(list.parent_path());
        GBookmarks other;
        other.add(photo, "image/jpeg", "Image Viewer", "'viewer %u'");
        // The group and the private flag are details that a careless rewrite of the list would
        // drop, and the tests look for both afterwards.
        g_bookmark_file_add_group(other.file.get(), photo.c_str(), "Graphics");
        g_bookmark_file_set_is_private(other.file.get(), photo.c_str(), TRUE);
        other.add(notes, "text/plain", "Text Editor", "'editor %u'");
        other.add(uriOf(shared), "text/x-gettext-translation", "Text Editor", "'editor %u'");
        other.save(list);
    }
    // The element of that bookmark exactly as it stands in the file.
    std::string element(const std::string &text, const std::string &uri) const {
        const auto begin = text.find("<bookmark href=\"" + uri + "\"");
        if (begin == std::string::npos)
            return {};
        // The closing tag is 11 characters long and is part of the result. With the element
        // starting at 100 and the tag at 400, the length is 400 + 11 - 100 = 311.
        return text.substr(begin, text.find("</bookmark>", begin) + 11 - begin);
    }
};

} // namespace

TEST(RecentlyUsedFileTest, OpeningAddsOurCatalogAndKeepsEveryOtherEntryAsWritten) {
    Fixture f;
    const std::string before = TestSupport::readFile(f.list);
    const std::string photo = f.element(before, f.photo), notes = f.element(before, f.notes);
    // An element that is not found comes back empty, and two empty strings would compare as equal.
    // This makes sure there is something to compare.
    ASSERT_FALSE(photo.empty());

    RecentlyUsedFile recent(f.list);
    const auto catalog = f.dir.path() / "de" / "messages.pot";
    recent.noteDocument(catalog);
    // The same catalog is noted twice to show that a repeat raises the count and adds no second
    // bookmark.
    recent.noteDocument(catalog);
    recent.noteDocument(f.shared);

    const std::string after = TestSupport::readFile(f.list);
    EXPECT_EQ(f.element(after, f.photo), photo);
    EXPECT_EQ(f.element(after, f.notes), notes);
    GBookmarks read;
    ASSERT_TRUE(read.load(f.list)) << after;
    // Three bookmarks came with the fixture and messages.pot makes the fourth. The shared catalog
    // was already among the three.
    EXPECT_EQ(read.uris().size(), 4u);
    EXPECT_EQ(read.count(uriOf(catalog), RecentlyUsedFile::applicationName), 2u);
    // The .pot file gets the template type, while the .po file in the fixture has the plain
    // translation type.
    EXPECT_EQ(read.mimeType(uriOf(catalog)), "text/x-gettext-translation-template");
    // The order matters here: our registration comes after the one that was there before.
    EXPECT_EQ(read.applications(uriOf(f.shared)), (std::vector<std::string>{"Text Editor", "Quillmarch"}));
    EXPECT_EQ(read.count(uriOf(f.shared), "Text Editor"), 1u);
    EXPECT_TRUE(g_bookmark_file_get_is_private(read.file.get(), f.photo.c_str(), nullptr));
    EXPECT_TRUE(g_bookmark_file_has_group(read.file.get(), f.photo.c_str(), "Graphics", nullptr));
}

TEST(RecentlyUsedFileTest, ClearingTakesOutOnlyWhatIsOurs) {
    Fixture f;
    RecentlyUsedFile recent(f.list);
    // The blank in the name makes the stored URI differ from the plain path, so clearing has to
    // cope with the escaped form.
    const auto own = f.dir.path() / "only ours.po";
    recent.noteDocument(own);
    recent.noteDocument(f.shared);
    // Taken after the two notes and before clearing, so the comparison below judges clear() alone.
    const std::string photo = f.element(TestSupport::readFile(f.list), f.photo);

    recent.clear();
    const std::string after = TestSupport::readFile(f.list);
    EXPECT_EQ(f.element(after, f.photo), photo);
    GBookmarks read;
    ASSERT_TRUE(read.load(f.list)) << after;
    // Nobody else registered on this catalog, so the whole bookmark goes. The shared one stays and
    // loses just our registration, which brings the four bookmarks back to three.
    EXPECT_FALSE(g_bookmark_file_has_item(read.file.get(), uriOf(own).c_str()));
    EXPECT_EQ(read.applications(uriOf(f.shared)), std::vector<std::string>{"Text Editor"});
    EXPECT_EQ(read.uris().size(), 3u);
}

TEST(RecentlyUsedFileTest, AMissingListIsCreatedAndOneGLibCannotReadIsLeftByteForByte) {
    TestSupport::TempDir dir;
    const auto list = dir.path() / "new" / "recently-used.xbel";
    // The folder "new" does not exist yet either, so noting a document has to create it along with
    // the list.
    RecentlyUsedFile(list).noteDocument(dir.path() / "uk.mo");
    GBookmarks read;
    ASSERT_TRUE(read.load(list)) << TestSupport::readFile(list);
    EXPECT_EQ(read.mimeType(uriOf(dir.path() / "uk.mo")), "application/x-gettext-translation");

    // These three pieces join into a list that is well formed, so in the cases built from them the
    // title's byte or the declared encoding is what stops GLib.
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\" "
                             "xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\" "
                             "xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    const std::string bookmark =
        "<bookmark href=\"file:///home/user/notes.txt\" added=\"2024-01-02T03:04:05Z\" "
        "modified=\"2024-01-02T03:04:05Z\" visited=\"2024-01-02T03:04:05Z\">";
    const std::string app =
        "<info><metadata owner=\"http://freedesktop.org\"><mime:mime-type type=\"text/plain\"/>"
        "<bookmark:applications><bookmark:application name=\"Text Editor\" exec=\"&apos;editor %u&apos;\" "
        "modified=\"2024-01-02T03:04:05Z\" count=\"1\"/></bookmark:applications></metadata></info>";
    // The cases run from an empty file through a cut-off tag and plain text to two complete lists.
    // Byte E9 is an accented letter in ISO-8859-1 but is not valid UTF-8 when "<" follows it. The
    // last case drops the first line of the head so that its own declaration takes that place.
    for (const std::string broken : {
             std::string(),
             std::string("<xbel version=\"1.0\"><bookmark href="),
             std::string("not a list at all"),
             // Another program's title with a byte that is not UTF-8.
             head + bookmark + "<title>Caf\xe9</title>" + app + "</bookmark>\n</xbel>\n",
             // Declared ISO-8859-1, written so.
             "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + head.substr(head.find('\n') + 1) +
                 bookmark + "<title>Caf\xe9</title>" + app + "</bookmark>\n</xbel>\n",
         }) {
        TestSupport::writeFile(list, broken);
        RecentlyUsedFile(list).noteDocument(dir.path() / "uk.po");
        // Clearing is tried as well as noting, each with a new object, because either one could
        // rewrite the file.
        RecentlyUsedFile(list).clear();
        EXPECT_EQ(TestSupport::readFile(list), broken);
    }
}

namespace {

// Everything GLib keeps of one bookmark.
struct Kept {
    std::string title, description, mimeType, icon;
    bool isPrivate = false;
    gint64 added = 0, modified = 0, visited = 0;
    std::vector<std::string> groups;
    std::map<std::string, std::tuple<std::string, unsigned, gint64>> applications; // exec, count, stamp
    // The defaulted comparison covers every field, so one added later is compared without further
    // work.
    friend bool operator==(const Kept &, const Kept &) = default;
    // googletest finds this function by its name and argument type and uses it to print both sides
    // when a comparison fails.
    friend void PrintTo(const Kept &k, std::ostream *out) {
        *out << "title " << k.title << ", description " << k.description << ", mime " << k.mimeType << ", icon "
             << k.icon << ", private " << k.isPrivate << ", added " << k.added << ", modified " << k.modified
             << ", visited " << k.visited << ", groups";
        for (const auto &group : k.groups)
            *out << " " << group;
        for (const auto &[name, info] : k.applications)
            *out << "; " << name << ": " << std::get<0>(info) << " × " << std::get<1>(info) << " at "
                 << std::get<2>(info);
    }
};

// Takes ownership of the text: it is copied and then freed, so the argument must not be used
// afterwards. Null becomes an empty string.
std::string taken(gchar *text) {
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

// The time still belongs to the bookmark list, so it is not released here. A missing time gives
// -1, which cannot be mistaken for the epoch at 0.
gint64 seconds(GDateTime *time) {
    return time ? g_date_time_to_unix(time) : -1;
}

Kept kept(GBookmarkFile *file, const std::string &uri) {
    const char *u = uri.c_str();
    Kept k;
    k.title = taken(g_bookmark_file_get_title(file, u, nullptr));
    k.description = taken(g_bookmark_file_get_description(file, u, nullptr));
    k.mimeType = taken(g_bookmark_file_get_mime_type(file, u, nullptr));
    gchar *href = nullptr, *mime = nullptr;
    // The two strings are handed over only when there is an icon; otherwise the field stays empty.
    if (g_bookmark_file_get_icon(file, u, &href, &mime, nullptr))
        k.icon = taken(href) + " " + taken(mime);
    k.isPrivate = g_bookmark_file_get_is_private(file, u, nullptr);
    k.added = seconds(g_bookmark_file_get_added_date_time(file, u, nullptr));
    k.modified = seconds(g_bookmark_file_get_modified_date_time(file, u, nullptr));
    k.visited = seconds(g_bookmark_file_get_visited_date_time(file, u, nullptr));
    gsize n = 0;
    gchar **groups = g_bookmark_file_get_groups(file, u, &n, nullptr);
    k.groups.assign(groups, groups + n);
    g_strfreev(groups);
    gchar **apps = g_bookmark_file_get_applications(file, u, &n, nullptr);
    for (gsize i = 0; i < n; ++i) {
        gchar *exec = nullptr;
        guint count = 0;
        GDateTime *stamp = nullptr;
        g_bookmark_file_get_application_info(file, u, apps[i], &exec, &count, &stamp, nullptr);
        // The map is keyed by application name, so two snapshots compare as equal even if the
        // applications were listed in another order. Groups go into a vector, where order does
        // count.
        k.applications[apps[i]] = {taken(exec), count, seconds(stamp)};
    }
    g_strfreev(apps);
    return k;
}

} // namespace

// A list where another program keeps a photo and a text editor keeps one of our catalogs, each with a
// title, a description, groups and an icon. Opening and saving the catalog changes our registration and its
// times only.
TEST(RecentlyUsedFileTest, OpeningAndSavingChangeOnlyOurRegistrationAsGLibReadsIt) {
    Fixture f;
    const std::string catalog = uriOf(f.shared);
    GBookmarks written;
    ASSERT_TRUE(written.load(f.list));
    for (const std::string &uri : {f.photo, catalog}) {
        g_bookmark_file_set_title(written.file.get(), uri.c_str(), ("Title of " + uri).c_str());
        // The ampersand must be escaped in XML and the quotation marks take several bytes in
        // UTF-8, so a faulty copy of the text would show.
        g_bookmark_file_set_description(written.file.get(), uri.c_str(), "A «description» & more");
        g_bookmark_file_add_group(written.file.get(), uri.c_str(), "Work");
        g_bookmark_file_set_icon(written.file.get(), uri.c_str(), "file:///icons/a.png", "image/png");
        g_bookmark_file_add_application(written.file.get(), uri.c_str(), "Archiver", "archiver --add %f");
    }
    written.save(f.list);
    // Both snapshots come from the list in memory before our class touches the file, so they hold
    // what the other programs meant to store.
    const Kept photo = kept(written.file.get(), f.photo), before = kept(written.file.get(), catalog);

    // A fixed clock lets the times be compared exactly instead of within some tolerance.
    const auto now = std::chrono::system_clock::from_time_t(2'000'000'000);
    RecentlyUsedFile recent(f.list, [&] { return now; });
    recent.noteDocument(f.shared); // opened
    recent.noteDocument(f.shared); // saved

    GBookmarks read;
    ASSERT_TRUE(read.load(f.list)) << TestSupport::readFile(f.list);
    EXPECT_EQ(kept(read.file.get(), f.photo), photo);
    EXPECT_EQ(kept(read.file.get(), f.notes), kept(written.file.get(), f.notes));
    // Starts from the earlier snapshot and changes just what noting may change. The time the
    // bookmark was added is left as it was, so resetting it would fail the comparison.
    Kept expected = before;
    expected.modified = expected.visited = 2'000'000'000;
    // GLib fills in the %u and %f placeholders when it returns a command line, so the URI is
    // expected in its place. The count is 2, for one opening and one saving.
    expected.applications[RecentlyUsedFile::applicationName] = {"quillmarch " + catalog, 2u, 2'000'000'000};
    EXPECT_EQ(kept(read.file.get(), catalog), expected);
}

// What is not a regular file is never read nor replaced, and the start of the window never waits on it.
TEST(RecentlyUsedFileTest, AListThatIsNotARegularFileIsLeftAloneAtOnce) {
    TestSupport::TempDir dir;
    const auto list = dir.path() / "recently-used.xbel";
    // A FIFO without a writer blocks whoever opens it for reading, /dev/zero never comes to an
    // end, and a folder cannot be read as a file.
    for (const std::string kind : {"fifo", "device", "folder"}) {
        // This removes the symbolic link of the round before, not the device it points to. On the
        // first round there is nothing to remove, which is no error.
        std::filesystem::remove_all(list);
        if (kind == "fifo")
            ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);
        else if (kind == "device")
            std::filesystem::create_symlink("/dev/zero", list);
        else
            std::filesystem::create_directory(list);
        // Runs on another thread, so a call that blocks is reported after ten seconds and does not
        // hang the test.
        auto noted = std::async(std::launch::async, [&] {
            RecentlyUsedFile(list).noteDocument(dir.path() / "uk.po");
            RecentlyUsedFile(list).clear();
        });
        if (noted.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << kind << ": still waiting";
            // A writer lets the blocked reader go, so the test can end.
            ::close(::open(list.c_str(), O_WRONLY | O_NONBLOCK));
        }
        // The task uses local variables by reference, so it must have ended before they go away or
        // the next round replaces the path.
        noted.wait();
        // The link itself is examined, not its target. Following it would report a character
        // device and could not show that the link is still there.
        const auto status = std::filesystem::symlink_status(list);
        EXPECT_EQ(status.type(), kind == "fifo"     ? std::filesystem::file_type::fifo
                                 : kind == "device" ? std::filesystem::file_type::symlink
                                                    : std::filesystem::file_type::directory)
            << kind;
    }
}

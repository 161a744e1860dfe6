#include "app/shell/RecentlyUsedFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <memory>
#include <string>
#include <vector>

using VelaUI::RecentlyUsedFile;

namespace {

// GLib's own reader of the list: what the desktop's programs see in it.
struct GBookmarks {
    std::unique_ptr<GBookmarkFile, decltype(&g_bookmark_file_free)> file{g_bookmark_file_new(),
                                                                         g_bookmark_file_free};
    bool load(const std::filesystem::path &path) {
        GError *error = nullptr;
        const bool loaded = g_bookmark_file_load_from_file(file.get(), path.c_str(), &error);
        if (error) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
        }
        return loaded;
    }
    std::vector<std::string> uris() const {
        gsize n = 0;
        gchar **list = g_bookmark_file_get_uris(file.get(), &n);
        std::vector<std::string> out(list, list + n);
        g_strfreev(list);
        return out;
    }
    std::vector<std::string> applications(const std::string &uri) const {
        gsize n = 0;
        gchar **list = g_bookmark_file_get_applications(file.get(), uri.c_str(), &n, nullptr);
        std::vector<std::string> out(list, list + n);
        g_strfreev(list);
        return out;
    }
    unsigned count(const std::string &uri, const char *application) const {
        guint count = 0;
        gchar *exec = nullptr;
        if (!g_bookmark_file_get_application_info(file.get(), uri.c_str(), application, &exec, &count, nullptr,
                                                  nullptr))
            return 0;
        g_free(exec);
        return count;
    }
    std::string mimeType(const std::string &uri) const {
        gchar *type = g_bookmark_file_get_mime_type(file.get(), uri.c_str(), nullptr);
        std::string out = type ? type : "";
        g_free(type);
        return out;
    }
    void add(const std::string &uri, const char *mime, const char *application, const char *exec) {
        g_bookmark_file_set_mime_type(file.get(), uri.c_str(), mime);
        g_bookmark_file_add_application(file.get(), uri.c_str(), application, exec);
    }
    void save(const std::filesystem::path &path) {
        ASSERT_TRUE(g_bookmark_file_to_file(file.get(), path.c_str(), nullptr));
    }
};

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
    std::filesystem::path shared = dir.path() / "po" / "uk.po";
    std::string photo = "file:///home/user/Pictures/a%20b.jpg";
    std::string notes = "file:///home/user/notes.txt";

    Fixture() {
        std::filesystem::create_directories(list.parent_path());
        GBookmarks other;
        other.add(photo, "image/jpeg", "Image Viewer", "'viewer %u'");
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
        return text.substr(begin, text.find("</bookmark>", begin) + 11 - begin);
    }
};

} // namespace

TEST(RecentlyUsedFileTest, OpeningAddsOurCatalogAndKeepsEveryOtherEntryAsWritten) {
    Fixture f;
    const std::string before = TestSupport::readFile(f.list);
    const std::string photo = f.element(before, f.photo), notes = f.element(before, f.notes);
    ASSERT_FALSE(photo.empty());

    RecentlyUsedFile recent(f.list);
    const auto catalog = f.dir.path() / "de" / "messages.pot";
    recent.noteDocument(catalog);
    recent.noteDocument(catalog);
    recent.noteDocument(f.shared);

    const std::string after = TestSupport::readFile(f.list);
    EXPECT_EQ(f.element(after, f.photo), photo);
    EXPECT_EQ(f.element(after, f.notes), notes);
    GBookmarks read;
    ASSERT_TRUE(read.load(f.list)) << after;
    EXPECT_EQ(read.uris().size(), 4u);
    EXPECT_EQ(read.count(uriOf(catalog), RecentlyUsedFile::applicationName), 2u);
    EXPECT_EQ(read.mimeType(uriOf(catalog)), "text/x-gettext-translation-template");
    EXPECT_EQ(read.applications(uriOf(f.shared)), (std::vector<std::string>{"Text Editor", "Quillmarch"}));
    EXPECT_EQ(read.count(uriOf(f.shared), "Text Editor"), 1u);
    EXPECT_TRUE(g_bookmark_file_get_is_private(read.file.get(), f.photo.c_str(), nullptr));
    EXPECT_TRUE(g_bookmark_file_has_group(read.file.get(), f.photo.c_str(), "Graphics", nullptr));
}

TEST(RecentlyUsedFileTest, ClearingTakesOutOnlyWhatIsOurs) {
    Fixture f;
    RecentlyUsedFile recent(f.list);
    const auto own = f.dir.path() / "only ours.po";
    recent.noteDocument(own);
    recent.noteDocument(f.shared);
    const std::string photo = f.element(TestSupport::readFile(f.list), f.photo);

    recent.clear();
    const std::string after = TestSupport::readFile(f.list);
    EXPECT_EQ(f.element(after, f.photo), photo);
    GBookmarks read;
    ASSERT_TRUE(read.load(f.list)) << after;
    EXPECT_FALSE(g_bookmark_file_has_item(read.file.get(), uriOf(own).c_str()));
    EXPECT_EQ(read.applications(uriOf(f.shared)), std::vector<std::string>{"Text Editor"});
    EXPECT_EQ(read.uris().size(), 3u);
}

TEST(RecentlyUsedFileTest, AMissingListIsCreatedAndAnUnreadableOneLeftAlone) {
    TestSupport::TempDir dir;
    const auto list = dir.path() / "new" / "recently-used.xbel";
    RecentlyUsedFile(list).noteDocument(dir.path() / "uk.mo");
    GBookmarks read;
    ASSERT_TRUE(read.load(list)) << TestSupport::readFile(list);
    EXPECT_EQ(read.mimeType(uriOf(dir.path() / "uk.mo")), "application/x-gettext-translation");

    for (const std::string broken : {std::string("<xbel version=\"1.0\"><bookmark href="),
                                     std::string("not a list at all"),
                                     // No namespace for the application entries: nothing to add ours with.
                                     std::string("<?xml version=\"1.0\"?>\n<xbel version=\"1.0\">\n</xbel>\n")}) {
        TestSupport::writeFile(list, broken);
        RecentlyUsedFile(list).noteDocument(dir.path() / "uk.po");
        RecentlyUsedFile(list).clear();
        EXPECT_EQ(TestSupport::readFile(list), broken);
    }
}

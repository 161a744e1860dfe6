#include "app/shell/RecentlyUsedFile.h"

#include "app/state/CatalogFileTypes.h"
#include "core/io/HomeFolder.h"
#include "core/io/RegularFile.h"
#include "core/io/SafeFileWriter.h"

#include <glib.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace VelaUI {

namespace {

// Far beyond any list the desktop keeps (it prunes entries by age); a larger file is left alone.
constexpr std::size_t largestList = 32 * 1024 * 1024;

struct Listing {
    std::unique_ptr<GBookmarkFile, decltype(&g_bookmark_file_free)> bookmarks{g_bookmark_file_new(),
                                                                              g_bookmark_file_free};
    // The file as read, none when there was none: it is replaced only while it is still that file.
    std::optional<VelaCore::SafeFileWriter::Stamp> stamp;
};

template <typename T> using Owned = std::unique_ptr<T, void (*)(T *)>;

Owned<gchar> owned(gchar *text) {
    return {text, [](gchar *p) { g_free(p); }};
}

// The list as GLib reads it, an empty one when there is no file yet. Nothing when it is not a regular file
// (a FIFO would block, a device never ends), too large, or not a list GLib can parse.
std::optional<Listing> load(const std::filesystem::path &file) {
    Listing listing;
    VelaCore::RegularFileContents contents;
    try {
        contents = VelaCore::readRegularFile(file, largestList);
    } catch (const VelaCore::FileOpenError &error) {
        if (error.code() == ENOENT)
            return listing;
        return std::nullopt;
    }
    const std::vector<std::uint8_t> &bytes = contents.bytes;
    if (bytes.empty() ||
        !g_bookmark_file_load_from_data(listing.bookmarks.get(),
                                        reinterpret_cast<const gchar *>(bytes.data()), bytes.size(), nullptr))
        return std::nullopt;
    listing.stamp = VelaCore::SafeFileWriter::Stamp::of(contents.status);
    return listing;
}

void save(const Listing &listing, const std::filesystem::path &file) {
    gsize length = 0;
    const Owned<gchar> text = owned(g_bookmark_file_to_data(listing.bookmarks.get(), &length, nullptr));
    if (!text)
        return;
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    VelaCore::SafeFileWriter::Options options;
    options.expectedTarget = VelaCore::SafeFileWriter::Options::ExpectedTarget{listing.stamp};
    VelaCore::SafeFileWriter::write(std::span(reinterpret_cast<const std::uint8_t *>(text.get()), length),
                                    file, options);
}

// Loads the list, lets `change` change it (false: nothing to write) and writes it back. A list that cannot
// be read stays untouched, and a failure never reaches the caller: the desktop's list is a convenience that
// never disturbs the editor. Another program's write in between wins.
template <typename Change> void update(const std::filesystem::path &file, Change change) {
    if (file.empty())
        return;
    try {
        std::optional<Listing> listing = load(file);
        if (listing && change(listing->bookmarks.get()))
            save(*listing, file);
    } catch (...) {
    }
}

} // namespace

RecentlyUsedFile::RecentlyUsedFile(std::filesystem::path file, Clock now)
    : file_(std::move(file)),
      now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })) {}

std::filesystem::path RecentlyUsedFile::defaultFile() {
    const auto folder = VelaCore::userFolder("XDG_DATA_HOME", ".local/share");
    return folder ? *folder / "recently-used.xbel" : std::filesystem::path();
}

void RecentlyUsedFile::noteDocument(const std::filesystem::path &path) {
    // The URI carries the name's bytes as they are, whatever their encoding.
    const Owned<gchar> uri = owned(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    if (!uri)
        return;
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now_().time_since_epoch()).count();
    const Owned<GDateTime> seconds{g_date_time_new_from_unix_utc(micros / 1'000'000), g_date_time_unref};
    const Owned<GDateTime> now{g_date_time_add(seconds.get(), micros % 1'000'000), g_date_time_unref};
    const std::string extension = path.extension().empty() ? "" : path.extension().string().substr(1);
    const std::string mimeType = CatalogFileTypes::ownMimeType(extension);
    update(file_, [&](GBookmarkFile *bookmarks) {
        // As the desktop's own programs note a file: its type, our registration counted and stamped, the
        // bookmark's times; everything else about it stays as others wrote it.
        if (!mimeType.empty())
            g_bookmark_file_set_mime_type(bookmarks, uri.get(), mimeType.c_str());
        if (!g_bookmark_file_set_application_info(bookmarks, uri.get(), applicationName, "quillmarch %u", -1,
                                                  now.get(), nullptr))
            return false;
        g_bookmark_file_set_visited_date_time(bookmarks, uri.get(), now.get());
        g_bookmark_file_set_modified_date_time(bookmarks, uri.get(), now.get());
        return true;
    });
}

void RecentlyUsedFile::clear() {
    update(file_, [](GBookmarkFile *bookmarks) {
        gsize count = 0;
        const Owned<gchar *> uris{g_bookmark_file_get_uris(bookmarks, &count), g_strfreev};
        bool changed = false;
        for (gsize i = 0; i < count; ++i) {
            const char *uri = uris.get()[i];
            if (!g_bookmark_file_has_application(bookmarks, uri, applicationName, nullptr))
                continue;
            changed = true;
            gsize applications = 0;
            g_strfreev(g_bookmark_file_get_applications(bookmarks, uri, &applications, nullptr));
            if (applications > 1)
                g_bookmark_file_remove_application(bookmarks, uri, applicationName, nullptr);
            else
                g_bookmark_file_remove_item(bookmarks, uri, nullptr);
        }
        return changed;
    });
}

} // namespace VelaUI

#pragma once

// What a document test needs around the document: a folder of real files, a virtual clock, preferences in
// memory and the status texts the document reports, plus catalog texts several suites start from.

#include "app/facts/DiskStamp.h"
#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/platform/Notifications.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/ManualScheduler.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace TestSupport {

// The Plural-Forms value of Ukrainian: three forms.
inline constexpr std::string_view ukrainianPluralForms =
    "nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);";

// A header entry as PO text (language uk, UTF-8, the three forms), followed by a blank line.
std::string ukrainianHeaderPO();

std::vector<std::uint8_t> bytesOf(std::string_view text);

// The first form of the first entry (not the header) with that msgid; "<none>" without one.
std::string translationOf(const VelaCore::POCatalog &catalog, const std::string &msgid);

// Whether a temporary file of the writer is left in the folder.
bool temporaryFilesIn(const std::filesystem::path &folder);

struct DocumentEnv {
    TempDir dir;
    ManualScheduler scheduler;
    std::shared_ptr<VelaUI::Preferences> preferences;
    VelaUI::Notifications notifications;
    std::vector<std::string> statuses;

    DocumentEnv();

    // Writes the file, making its folders.
    std::filesystem::path file(const std::string &name, std::string_view content);
    // Opened as the workspace does: bytes and stamp read together, then parsed as PO or MO by content.
    std::unique_ptr<VelaUI::PODocument> open(const std::filesystem::path &path);
    // The same from a read made earlier (a change may have landed since).
    std::unique_ptr<VelaUI::PODocument> make(const std::filesystem::path &path, VelaUI::StampedFile read);
};

} // namespace TestSupport

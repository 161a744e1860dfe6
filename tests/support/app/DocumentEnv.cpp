/*
 * Turns catalog text into documents under test: the text becomes a real file in the test's folder,
 * is read back with its stamp, parsed and handed to a document. The documents share one scheduler
 * and one set of preferences, and their status texts collect in the environment's `statuses`. The
 * free helpers build catalog text and check results.
 */
#include "tests/support/app/DocumentEnv.h"

#include "app/facts/SettingsStore.h"
#include "core/mo/MOReader.h"
#include "core/po/POParser.h"

namespace TestSupport {

std::string ukrainianHeaderPO() {
    return "msgid \"\"\n"
           "msgstr \"\"\n"
           "\"Language: uk\\n\"\n"
           "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
           "\"Plural-Forms: " +
           std::string(ukrainianPluralForms) + "\\n\"\n\n";
}

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// An entry without translations gives an empty string, so a test can tell it from a missing one.
// With duplicates the first entry wins.
std::string translationOf(const VelaCore::POCatalog &catalog, const std::string &msgid) {
    for (const VelaCore::POEntry &e : catalog.entries)
        if (e.msgid == msgid && !e.isHeader())
            return e.translations.empty() ? std::string() : e.translations[0];
    return "<none>";
}

// Looks at the folder itself, not its subfolders; a folder that cannot be read throws.
bool temporaryFilesIn(const std::filesystem::path &folder) {
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".quillmarch-"))
            return true;
    return false;
}

DocumentEnv::DocumentEnv()
    : preferences(std::make_shared<VelaUI::Preferences>(std::make_shared<VelaUI::MemorySettingsStore>())) {}

std::filesystem::path DocumentEnv::file(const std::string &name, std::string_view content) {
    auto path = dir.path() / name;
    std::filesystem::create_directories(path.parent_path());
    writeFile(path, content);
    return path;
}

std::unique_ptr<VelaUI::PODocument> DocumentEnv::open(const std::filesystem::path &path) {
    return make(path, VelaUI::readStamped(path));
}

std::unique_ptr<VelaUI::PODocument> DocumentEnv::make(const std::filesystem::path &path,
                                                      VelaUI::StampedFile read) {
    // The bytes decide, not the extension: a compiled catalog named `uk.po` is still parsed as MO,
    // with the hint `uk`.
    const bool mo = VelaCore::MOReader::looksLikeMO(read.data);
    const std::string hint = path.stem().string();
    VelaCore::POCatalog catalog =
        mo ? VelaCore::MOReader::parse(read.data, hint) : VelaCore::POParser::parse(read.data, hint);
    // The bytes are given away only here, after the format check and the parser have read them.
    auto document = std::make_unique<VelaUI::PODocument>(path, std::move(catalog), preferences, scheduler, mo,
                                                         std::move(read.data), read.stamp);
    // The callback holds a pointer to this environment, so a document must not report once the
    // environment is gone.
    document->onStatus = [this](const std::string &text) { statuses.push_back(text); };
    return document;
}

} // namespace TestSupport

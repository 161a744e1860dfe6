// The process dies in the middle of an autosave: the file is the old version or the new one, whole, and
// nothing else of the write stays.
// The test binary runs itself as the child that autosaves, and kills it as soon as a write has begun.

#include "app/facts/SettingsStore.h"
#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/platform/QtScheduler.h"
#include "core/io/SafeFileWriter.h"
#include "core/po/POParser.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace VelaUI;

namespace {

const char *childVariable = "QUILLMARCH_AUTOSAVE_CHILD";
constexpr int entryCount = 2000;

// Long translations, so that a write takes a while: about 4 MB.
std::string translation(int round) {
    return "v" + std::to_string(round) + " " + std::string(2000, 'x');
}

std::string initialCatalog() {
    std::string text = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n";
    for (int i = 0; i < entryCount; ++i)
        text += "\nmsgid \"entry " + std::to_string(i) + "\"\nmsgstr \"" + translation(0) + "\"\n";
    return text;
}

} // namespace

TEST(PODocumentKillTest, ChildAutosavesUntilKilled) {
    const QByteArray file = qgetenv(childVariable);
    if (file.isEmpty())
        GTEST_SKIP() << "the child of KilledDuringAnAutosaveLeavesAWholeFile";
    const std::filesystem::path path = QFile::decodeName(file).toStdString();
    QtScheduler scheduler;
    auto preferences = std::make_shared<Preferences>(std::make_shared<MemorySettingsStore>());
    preferences->setAutoSaveDelay(0.2);
    preferences->setCompileOnSave(false);
    StampedFile read = readStamped(path);
    auto catalog = VelaCore::POParser::parse(read.data);
    PODocument document(path, std::move(catalog), preferences, scheduler, false, std::move(read.data),
                        read.stamp);
    QObject::connect(&document, &PODocument::isSavingChanged, [&] {
        if (document.isSaving()) {
            std::fputs("writing\n", stdout);
            std::fflush(stdout);
        }
    });
    for (int round = 1;; ++round) {
        document.beginBatchEdit();
        for (const auto &entry : std::vector(document.catalog().entries))
            if (!entry.isHeader())
                document.setTranslation(entry.id, 0, translation(round));
        document.endBatchEdit();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !document.isDirty() && !document.isSaving(); }, 60000));
    }
}

TEST(PODocumentKillTest, KilledDuringAnAutosaveLeavesAWholeFile) {
    for (int writesBeforeKill = 1; writesBeforeKill <= 3; ++writesBeforeKill) {
        SCOPED_TRACE(writesBeforeKill);
        TestSupport::TempDir dir;
        const auto path = dir.path() / "big.po";
        TestSupport::writeFile(path, initialCatalog());

        QProcess child;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childVariable), QFile::decodeName(path.c_str()));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=PODocumentKillTest.ChildAutosavesUntilKilled")});
        ASSERT_TRUE(child.waitForStarted(10000));
        int writes = 0;
        QByteArray pending;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                pending += child.readAllStandardOutput();
                for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1))
                    if (pending.left(end) == "writing")
                        ++writes;
                return writes >= writesBeforeKill || child.state() == QProcess::NotRunning;
            },
            60000));
        ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardError().toStdString();
        child.kill(); // a write has just begun on the child's worker
        ASSERT_TRUE(child.waitForFinished(10000));

        // Nothing of the killed write stays once the clean-up of the next opening has run.
        VelaCore::SafeFileWriter::removeStaleTemporaries(dir.path());
        for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
            EXPECT_EQ(entry.path(), path) << "left beside the catalog";

        const auto catalog = VelaCore::POParser::parse(TestSupport::readFile(path));
        EXPECT_TRUE(catalog.warnings.empty());
        ASSERT_EQ(catalog.entries.size(), static_cast<std::size_t>(entryCount + 1));
        // One version throughout: never the start of one and the end of another.
        const std::string first = catalog.entries[1].translations.at(0);
        EXPECT_TRUE(first == translation(writesBeforeKill - 1) || first == translation(writesBeforeKill))
            << first.substr(0, 8);
        for (const auto &entry : catalog.entries)
            if (!entry.isHeader())
                ASSERT_EQ(entry.translations.at(0), first);
    }
}

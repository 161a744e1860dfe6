#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace TestSupport;

namespace {

CommandResult quillmarch(const std::string &arguments, const std::string &cwd = {}) {
    std::string command = (cwd.empty() ? "" : "cd " + shellQuote(cwd) + " && ") +
                          shellQuote(quillmarchBinary().string()) + " " + arguments;
    return run(command);
}

const char *const usageBlock =
    "\n\n"
    "Використання:\n"
    "  Quillmarch                         запустити застосунок\n"
    "  Quillmarch --compile FILE...       скомпілювати .po у .mo поруч із файлом\n"
    "  Quillmarch --stats FILE...         показати статистику каталогу\n"
    "  Quillmarch --rewrite [--force] FILE...\n"
    "                                     перезаписати PO у канонічному вигляді;\n"
    "                                     файл, прочитаний із втратами (замінені\n"
    "                                     байти, відкинуті форми чи записи),\n"
    "                                     перезаписується лише з --force\n"
    "  Quillmarch --lint FILE...          перевірити переклади та формат\n"
    "  Quillmarch --audit PATH...         просканувати теку з .po/.pot/.mo\n"
    "  Quillmarch --extract FILE.po       витягти рядки за налаштуваннями PO; POT — у stdout\n"
    "  Quillmarch --merge TEMPLATE PO [OUT]\n"
    "                                     злити переклад із .pot; без OUT — у stdout\n"
    "  Quillmarch --version               показати версію\n"
    "  Quillmarch --help                  ця довідка";

} // namespace

TEST(EntryPointTest, UsageIsTheExactBlockAfterTheVersionLine) {
    ASSERT_EQ(std::string(usageBlock).size(), 1306u);
    std::string expected = std::string("Quillmarch 0.8 beta") + usageBlock + "\n";
    for (const char *args : {"--help", "-h", "-h extra operands --compile"}) {
        auto r = quillmarch(args);
        EXPECT_EQ(r.status, 0) << args;
        EXPECT_EQ(r.out, expected) << args;
        EXPECT_EQ(r.err, "") << args;
    }
}

TEST(EntryPointTest, VersionIgnoresExtraOperands) {
    for (const char *args : {"--version", "--version x.po --help"}) {
        auto r = quillmarch(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "Quillmarch 0.8 beta\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST(EntryPointTest, AnythingButACommandWordStartsTheApplication) {
    // This build's application only says it is absent; the tool must not run.
    for (const char *args : {"", "x.po", "--Compile x.po", "--force", "-H"}) {
        auto r = quillmarch(args);
        EXPECT_EQ(r.status, 0) << args;
        EXPECT_EQ(r.out, "") << args;
        EXPECT_NE(r.err.find("no windowed application"), std::string::npos) << args;
    }
}

TEST(EntryPointTest, CommandsWithoutFilesFailWithTheNoFileMessage) {
    for (const char *args : {"--compile", "--stats", "--lint", "--rewrite", "--rewrite --force --force"}) {
        auto r = quillmarch(args);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_EQ(r.out, "") << args;
        EXPECT_EQ(r.err, "Вкажіть хоча б один .po файл.\n") << args;
    }
}

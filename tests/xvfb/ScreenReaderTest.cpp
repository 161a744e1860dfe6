// What a screen reader finds in the real program: its windows walked through the accessibility registry as
// an assistive tool walks them, every control with a name that says what it is. Each walk is kept in the
// artifacts (accessibility-<scene>.txt) for people to read.

#include "tests/support/TestSupport.h"
#include "tests/support/app/KeyringDaemon.h"
#include "tests/xvfb/JourneyHarness.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace TestSupport;
using Journey::Accessible;
using Journey::App;
namespace State = Journey::State;

namespace {

// Roles a user works with; an object of one of them, or one that takes the keyboard focus, needs a name.
const std::set<QString> interactiveRoles = {
    QStringLiteral("push button"),   QStringLiteral("toggle button"), QStringLiteral("check box"),
    QStringLiteral("radio button"),  QStringLiteral("combo box"),     QStringLiteral("text"),
    QStringLiteral("password text"), QStringLiteral("entry"),         QStringLiteral("list"),
    QStringLiteral("list item"),     QStringLiteral("menu item"),     QStringLiteral("page tab"),
    QStringLiteral("page tab list"), QStringLiteral("slider"),        QStringLiteral("spin button"),
    QStringLiteral("scroll bar"),    QStringLiteral("tool bar"),      QStringLiteral("link"),
    QStringLiteral("button menu"),   QStringLiteral("table"),         QStringLiteral("tree"),
    QStringLiteral("table cell"),    QStringLiteral("tree item")};

const std::set<QString> textRoles = {QStringLiteral("text"), QStringLiteral("password text"),
                                     QStringLiteral("entry")};

QString describe(const Accessible &object) {
    return QStringLiteral("[%1] \"%2\"").arg(object.role, object.name);
}

// What a screen reader could not tell the user about the objects that show: a control without a name, a
// field whose name is only its placeholder (Qt reads a field's placeholder out as its description), fields
// of one window that share a name, a name that is a text's unfilled placeholder, and a symbol that says
// nothing (hide it or name it).
std::vector<QString> faults(const std::vector<Accessible> &tree) {
    static const QRegularExpression unfilled(QStringLiteral("%(@|lld)"));
    std::vector<QString> found;
    std::set<std::pair<int, QString>> fieldNames;
    for (const Accessible &object : tree) {
        if (textRoles.count(object.role) && !object.name.isEmpty() &&
            !fieldNames.emplace(object.window, object.name).second)
            found.push_back(describe(object) + QStringLiteral(": another field of the window has this name"));
        const QString name = object.name.trimmed();
        const bool control = object.has(State::focusable) || interactiveRoles.count(object.role) > 0;
        if (control && name.isEmpty())
            found.push_back(describe(object) + QStringLiteral(": a control without a name"));
        else if (textRoles.count(object.role) && name == object.description.trimmed())
            found.push_back(describe(object) + QStringLiteral(": the name is only the placeholder"));
        else if (unfilled.match(name).hasMatch())
            found.push_back(describe(object) + QStringLiteral(": an unfilled placeholder in the name"));
        else if (object.role == QStringLiteral("graphic") && name.isEmpty())
            found.push_back(describe(object) + QStringLiteral(": a symbol without a name"));
    }
    return found;
}

// The walk as indented lines: role, name, description and the states a reader announces.
void keep(const std::vector<Accessible> &tree, const std::string &scene) {
    std::ofstream out(artifactsDir() / ("accessibility-" + scene + ".txt"));
    for (const Accessible &object : tree) {
        out << std::string(2 * static_cast<std::size_t>(object.depth), ' ') << "["
            << object.role.toStdString() << "] \"" << object.name.toStdString() << "\"";
        if (!object.description.isEmpty())
            out << " — " << object.description.toStdString();
        for (const auto &[state, word] : {std::pair{State::focusable, "focusable"},
                                          {State::focused, "focused"},
                                          {State::selected, "selected"},
                                          {State::checked, "checked"},
                                          {State::editable, "editable"}})
            if (object.has(state))
                out << " {" << word << "}";
        if (!object.has(State::enabled))
            out << " {disabled}";
        out << "\n";
    }
}

bool shows(const std::vector<Accessible> &tree, const QString &name) {
    return std::any_of(tree.begin(), tree.end(),
                       [&](const Accessible &object) { return object.name == name; });
}

// The objects right below the one at `index`.
std::vector<Accessible> childrenOf(const std::vector<Accessible> &tree, std::size_t index) {
    std::vector<Accessible> found;
    for (std::size_t i = index + 1; i < tree.size() && tree[i].depth > tree[index].depth; ++i)
        if (tree[i].depth == tree[index].depth + 1)
            found.push_back(tree[i]);
    return found;
}

std::optional<std::size_t> find(const std::vector<Accessible> &tree, const QString &role,
                                const QString &name) {
    for (std::size_t i = 0; i < tree.size(); ++i)
        if (tree[i].role == role && tree[i].name == name)
            return i;
    return std::nullopt;
}

std::string joined(const std::vector<QString> &lines) {
    std::string text;
    for (const QString &line : lines)
        text += "\n  " + line.toStdString();
    return text;
}

const std::string catalogText = "msgid \"\"\nmsgstr \"\"\n"
                                "\"Project-Id-Version: demo 1.0\\n\"\n"
                                "\"Language: uk\\n\"\n"
                                "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                                "\"Plural-Forms: nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && "
                                "n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);\\n\"\n"
                                "\"X-Quillmarch-Basepath: .\\n\"\n"
                                "\"X-Quillmarch-SearchPath-0: src\\n\"\n\n"
                                "msgid \"Open\"\nmsgstr \"Відкрити\"\n\n"
                                "#, fuzzy\nmsgid \"Close\"\nmsgstr \"Закрити\"\n\n"
                                "#, c-format\nmsgid \"%d files left\"\nmsgstr \"залишилось файлів\"\n\n"
                                "msgctxt \"menu\"\nmsgid \"Quit\"\nmsgstr \"\"\n\n"
                                "msgid \"One file\"\nmsgid_plural \"%d files\"\n"
                                "msgstr[0] \"\"\nmsgstr[1] \"\"\nmsgstr[2] \"\"\n";

class ScreenReaderTest : public testing::Test {
protected:
    void SetUp() override {
        for (const char *tool : {"xdotool", "dbus-daemon", "gnome-keyring-daemon"})
            if (!hasCommand(tool))
                GTEST_SKIP() << tool << " is not installed";
        if (!std::filesystem::exists("/usr/libexec/at-spi-bus-launcher"))
            GTEST_SKIP() << "at-spi2-core is not installed";
        ASSERT_NE(std::getenv("DISPLAY"), nullptr);
        bus = std::make_unique<Journey::SessionBus>();
        ASSERT_FALSE(bus->address().empty()) << "no session bus";
        Journey::turnOffAutoSave();
    }

    void start(const std::vector<std::filesystem::path> &files, const std::string &title) {
        app = std::make_unique<App>(*bus, files);
        ASSERT_TRUE(app->started());
        window = app->window(title);
        ASSERT_FALSE(window.empty()) << "no window titled " << title;
    }

    // Walks what shows once `ready` names an object of it, keeps the walk and checks every object.
    std::vector<Accessible> walk(const std::string &scene, const QString &ready) {
        std::vector<Accessible> tree;
        const bool found = QTest::qWaitFor(
            [&] {
                tree = app->accessibleTree();
                return shows(tree, ready);
            },
            60000);
        keep(tree, scene);
        EXPECT_TRUE(found) << scene << ": \"" << ready.toStdString() << "\" never showed";
        EXPECT_EQ(joined(faults(tree)), "") << scene;
        return tree;
    }

    std::unique_ptr<Journey::SessionBus> bus;
    TempDir dir;
    std::unique_ptr<App> app;
    std::string window;
};

// On a desktop where no screen reader has said it is on (the accessibility bus's status flags unset), the
// program is found whether the bus started before it or only when a reader starts later.
TEST_F(ScreenReaderTest, AReaderStartedBeforeOrAfterTheProgramFindsIt) {
    for (bool busFirst : {true, false}) {
        SCOPED_TRACE(busFirst ? "bus first" : "program first");
        bus = std::make_unique<Journey::SessionBus>();
        QDBusConnection session = bus->connection();
        const QString launcher = QStringLiteral("org.a11y.Bus");
        if (busFirst) {
            const QDBusMessage started = session.call(QDBusMessage::createMethodCall(
                launcher, QStringLiteral("/org/a11y/bus"), launcher, QStringLiteral("GetAddress")));
            ASSERT_EQ(started.type(), QDBusMessage::ReplyMessage) << started.errorMessage().toStdString();
        }
        start({}, "^Quillmarch$");
        if (!busFirst)
            EXPECT_FALSE(session.interface()->isServiceRegistered(launcher).value());
        // The walk starts the bus when it is not running yet, as a reader does.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return shows(app->accessibleTree(), QStringLiteral("Відкрити PO…")); }, 30000));
        app.reset();
    }
}

TEST_F(ScreenReaderTest, TheEmptyWindowAndEveryTabOfTheSettings) {
    start({}, "^Quillmarch$");
    walk("empty-state", QStringLiteral("Відкрити PO…"));

    ASSERT_TRUE(app->keys(window, "ctrl+comma"));
    walk("settings-general", QStringLiteral("Мова"));
    for (const auto &[tab, scene, ready] : {std::tuple{"ШІ", "settings-ai", "Модель"},
                                            {"Збереження", "settings-saving", "Обрати…"},
                                            {"Редактор", "settings-editor", "Моноширинний шрифт"},
                                            {"Формат PO", "settings-formatting", "Розбивати довгі рядки"},
                                            {"Про програму", "settings-about", "Quillmarch"}}) {
        ASSERT_TRUE(app->click({QString::fromUtf8(tab)})) << tab;
        walk(scene, QString::fromUtf8(ready));
    }
}

TEST_F(ScreenReaderTest, ACatalogItsHeaderAndItsSheets) {
    KeyringDaemon keyring;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(bus->address()));
    ASSERT_TRUE(keyring.start(bus->connection(), environment)) << keyring.output().toStdString();
    const auto po = dir / "uk.po";
    writeFile(po, catalogText);
    std::filesystem::create_directories(dir / "src");
    writeFile(dir / "src" / "page.php", "<?php echo __('Hello'); echo __('Open');\n");

    start({po}, "^Quillmarch — uk.po");
    // The first untranslated entry is selected; every row reads as it is painted: status with its counts,
    // context and plural chips, source, translation.
    const auto entries = walk("catalog-entry", QStringLiteral("Переклад"));
    for (const QString &row :
         {QStringLiteral("Перекладено, Open, Відкрити"), QStringLiteral("Нечіткий переклад, Close, Закрити"),
          QStringLiteral("Знайдено помилки, помилки: 1, %d files left, залишилось файлів"),
          QStringLiteral("Неперекладено, menu, Quit, Не перекладено"),
          QStringLiteral("Неперекладено, PL, One file, Не перекладено")})
        EXPECT_TRUE(find(entries, QStringLiteral("list item"), row)) << row.toStdString();
    // A file of the sidebar reads its name, language and progress.
    const QString file = QStringLiteral("uk.po, uk · Українська, Перекладено 40%");
    EXPECT_TRUE(find(entries, QStringLiteral("list item"), file)) << file.toStdString();

    // The header: its marker is not in the tree while the catalog is clean, and comes with an edit.
    ASSERT_TRUE(app->keys(window, "ctrl+shift+h"));
    walk("catalog-header", QStringLiteral("Project-Id-Version"));
    const QString marker = QStringLiteral("змінено");
    const auto clean = app->accessibleTree(true);
    EXPECT_FALSE(shows(clean, marker)) << "the marker is read out while the catalog is clean";
    ASSERT_TRUE(app->click({QStringLiteral("Project-Id-Version"), App::Kind::field}));
    ASSERT_TRUE(app->type(window, "!"));
    std::vector<Accessible> edited;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            edited = app->accessibleTree();
            return shows(edited, marker);
        },
        30000))
        << "the marker is not read out after an edit";
    keep(edited, "catalog-header-edited");
    EXPECT_TRUE(shows(app->accessibleTree(), QStringLiteral("uk.po, Є незбережені зміни, uk · Українська, "
                                                            "Перекладено 40%")))
        << "the sidebar's file tells of the unsaved change";

    ASSERT_TRUE(app->keys(window, "ctrl+alt+p"));
    walk("properties-general", QStringLiteral("Мовна команда"));
    ASSERT_TRUE(app->click({QStringLiteral("Джерела")}));
    walk("properties-sources", QStringLiteral("Базова тека"));
    ASSERT_TRUE(app->click({QStringLiteral("Ключові слова")}));
    walk("properties-keywords", QStringLiteral("Використовувати стандартні gettext / WordPress-функції"));
    ASSERT_TRUE(app->keys(app->window("^Властивості перекладу$", 10), "Escape"));
    ASSERT_TRUE(app->waitShows(QStringLiteral("Мовна команда"), false));

    ASSERT_TRUE(app->keys(window, "ctrl+alt+u"));
    ASSERT_TRUE(app->waitShows(QStringLiteral("Оновлення з вихідного коду")));
    if (app->waitFor({QStringLiteral("Сканувати"), App::Kind::button}, 3000)) {
        walk("extraction-confirmation", QStringLiteral("Сканувати"));
        ASSERT_TRUE(app->click({QStringLiteral("Сканувати"), App::Kind::button}));
    }
    walk("extraction-result", QStringLiteral("Знайдені повідомлення"));
    ASSERT_TRUE(app->keys(app->window("^Оновлення з вихідного коду$", 10), "Escape"));
    ASSERT_TRUE(app->waitShows(QStringLiteral("Знайдені повідомлення"), false));

    // A key, given as a user gives it (the settings' AI tab, by its name), makes AI translation possible.
    ASSERT_TRUE(app->keys(window, "ctrl+comma"));
    ASSERT_TRUE(app->click({QStringLiteral("ШІ")}));
    ASSERT_TRUE(app->click({QStringLiteral("API-ключ OpenAI"), App::Kind::field}));
    const std::string settings = app->window("^ШІ$", 10);
    ASSERT_TRUE(app->type(settings, "sk-screen-reader-test"));
    ASSERT_TRUE(app->keys(settings, "Return"));
    ASSERT_TRUE(app->waitShows(QStringLiteral("Ключ збережено в сховищі ключів")));

    ASSERT_TRUE(app->keys(window, "ctrl+shift+t"));
    const auto sheet = walk("ai-sheet", QStringLiteral("Що перекласти"));
    // Each scope is one button read by its own label, the chosen one selected.
    for (const auto &[label, chosen] :
         {std::pair{"Тільки порожні, записів: 2. Записи без перекладу або з порожніми формами множини.",
                    false},
          {"Порожні + нечіткі, записів: 3. Найбезпечніший варіант: саме те, чого не вистачає в MO.", true}}) {
        const auto row = find(sheet, QStringLiteral("push button"), QString::fromUtf8(label));
        ASSERT_TRUE(row) << label;
        EXPECT_TRUE(childrenOf(sheet, *row).empty()) << label << ": its parts are read on their own too";
        EXPECT_EQ(sheet[*row].has(State::selected), chosen) << label;
    }
}

} // namespace

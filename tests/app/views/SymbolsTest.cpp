/*
 * Checks that symbols draw without an icon theme, that the symbol table matches the names listed
 * here, that tinting colours a drawing and leaves its cut-outs clear, and that a theme icon wins
 * where one exists. IconThemeScope replaces QIcon's process-wide theme settings and restores them
 * when it ends, so a test builds one before asking for icons. Drawings are judged by counting or
 * probing pixels of the rendered image, with no stored pictures to compare against.
 */
#include "app/views/Symbols.h"

#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace VelaUI;

namespace {

// Every symbol name the views and sheets use.
const char *const viewSymbols[] = {"checkmark.circle.fill",
                                   "checkmark.circle",
                                   "questionmark.circle.fill",
                                   "questionmark.circle",
                                   "circle",
                                   "minus.circle",
                                   "exclamationmark.circle.fill",
                                   "exclamationmark.triangle.fill",
                                   "exclamationmark.triangle",
                                   "xmark.circle.fill",
                                   "xmark.octagon.fill",
                                   "info.circle",
                                   "info.circle.fill",
                                   "checkmark.shield",
                                   "checkmark.shield.fill",
                                   "exclamationmark.shield",
                                   "checkmark.seal.fill",
                                   "seal",
                                   "largecircle.fill.circle",
                                   "chevron.down.circle",
                                   "line.3.horizontal.decrease.circle",
                                   "ellipsis.circle",
                                   "doc.text",
                                   "doc.text.fill",
                                   "doc.badge.plus",
                                   "doc.badge.gearshape",
                                   "doc.on.doc",
                                   "doc.text.magnifyingglass",
                                   "arrow.down.doc",
                                   "text.badge.plus",
                                   "text.quote",
                                   "text.cursor",
                                   "text.bubble",
                                   "text.alignleft",
                                   "character.book.closed",
                                   "character.book.closed.fill",
                                   "character.cursor.ibeam",
                                   "folder",
                                   "trash",
                                   "plus",
                                   "magnifyingglass",
                                   "gearshape",
                                   "hammer",
                                   "tag",
                                   "flag",
                                   "sparkles",
                                   "sparkle",
                                   "archivebox",
                                   "shippingbox",
                                   "externaldrive",
                                   "square.and.arrow.down",
                                   "list.bullet",
                                   "list.bullet.rectangle",
                                   "slider.horizontal.3",
                                   "lock.fill",
                                   "hand.raised",
                                   "hand.raised.fill",
                                   "wand.and.stars",
                                   "chevron.up",
                                   "chevron.down",
                                   "chevron.left",
                                   "chevron.right",
                                   "xmark",
                                   "asterisk",
                                   "water.waves",
                                   "z.square.fill",
                                   "moon.stars.fill",
                                   "circle.hexagongrid.fill"};

// Points the icon machinery at a folder of its own for the test and puts everything back afterwards.
class IconThemeScope {
public:
    // The old settings are read in the initialiser list, before the body overwrites them. The
    // destructor can restore only what was read here, so a setting newly changed in the body needs
    // a member of its own.
    IconThemeScope(const QStringList &searchPaths, const QString &theme)
        : paths_(QIcon::themeSearchPaths()), theme_(QIcon::themeName()),
          fallback_(QIcon::fallbackThemeName()), fallbackPaths_(QIcon::fallbackSearchPaths()) {
        QIcon::setThemeSearchPaths(searchPaths);
        // QIcon falls back to these paths and to the fallback theme when the current theme has no
        // match. Left alone, an icon installed on the machine could stand in for one the test
        // expects to be absent.
        QIcon::setFallbackSearchPaths({});
        QIcon::setFallbackThemeName(theme);
        QIcon::setThemeName(theme);
    }
    // Runs also when a failed ASSERT_ returns early from a test, so one failure does not leave its
    // theme settings to the tests after it.
    ~IconThemeScope() {
        QIcon::setThemeSearchPaths(paths_);
        QIcon::setFallbackSearchPaths(fallbackPaths_);
        QIcon::setFallbackThemeName(fallback_);
        QIcon::setThemeName(theme_);
    }

private:
    QStringList paths_;
    QString theme_, fallback_;
    QStringList fallbackPaths_;
};

// Counts pixels with an alpha above 200 of 255, so faint antialiased edges are left out: alpha 200
// adds 0, alpha 201 adds 1. A null image has no rows and gives 0, which fails the lower bounds of
// the callers.
int opaquePixels(const QImage &image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 200;
    return count;
}

TEST(SymbolsTest, EveryViewSymbolResolvesWithNoIconThemeInstalled) {
    TestSupport::TempDir empty;
    // Neither the folder nor the theme name offers an icon file, so what is drawn must come from
    // the program itself. Being declared after the folder, the scope ends first and the old paths
    // are back before the folder object goes.
    IconThemeScope scope({QFile::decodeName(empty.path().c_str())}, QStringLiteral("quillmarch-no-theme"));
    for (const char *name : viewSymbols) {
        SCOPED_TRACE(name);
        ASSERT_NE(Symbols::find(name), nullptr);
        const QIcon icon = Symbols::icon(name);
        ASSERT_FALSE(icon.isNull());
        const QImage image = icon.pixmap(QSize(32, 32)).toImage();
        // QIcon::pixmap may return a smaller picture than asked for. With the size fixed at 32 by
        // 32, the next check means at least 21 drawn pixels out of 1024.
        ASSERT_EQ(image.size(), QSize(32, 32));
        EXPECT_GT(opaquePixels(image), 20) << "nothing drawn";
    }
}

TEST(SymbolsTest, TableNamesAreUniqueAndEveryDrawingRenders) {
    std::set<std::string_view> names;
    for (const Symbols::Symbol &symbol : Symbols::table()) {
        // The second member is false when the name was already in the set, so a duplicate is
        // reported with its name. The set holds views, not copies of the names.
        EXPECT_TRUE(names.insert(symbol.name).second) << symbol.name;
        const QImage image = Symbols::pixmap(symbol.name, Qt::black, QSize(24, 24)).toImage();
        EXPECT_GT(opaquePixels(image), 10) << symbol.name;
    }
    // The test above finds each listed name, and the table's names are unique. Equal counts
    // therefore mean equal sets, as long as the list has no duplicates: a symbol added to the
    // table alone makes the left side one larger.
    EXPECT_EQ(names.size(), std::size(viewSymbols));
    EXPECT_TRUE(Symbols::icon("no.such.symbol").isNull());
    EXPECT_TRUE(Symbols::tinted("no.such.symbol", Qt::red).isNull());
}

TEST(SymbolsTest, TintedSymbolsTakeTheColourAndKeepTheirMarksCutOut) {
    const QColor green(0x1e, 0x9e, 0x4a);
    const QImage image = Symbols::pixmap("checkmark.circle.fill", green, QSize(64, 64)).toImage();
    int clearInside = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Partly covered edge pixels are skipped, because premultiplied alpha can round their
            // colour channels and an exact match would fail there.
            if (qAlpha(pixel) == 255) {
                EXPECT_EQ(QColor(pixel).rgb(), green.rgb()) << x << "," << y;
            }
            // A circle of radius 20 around the centre, well within the drawn disc, so the
            // transparent corners do not count. For example (32, 13) gives 361 and is inside,
            // while (32, 12) gives 400 and is not.
            const bool insideDisc = (x - 32) * (x - 32) + (y - 32) * (y - 32) < 20 * 20;
            clearInside += insideDisc && qAlpha(pixel) == 0;
        }
    }
    EXPECT_GT(clearInside, 30) << "the check mark is not cut out of the disc";
    // The disc's edge is solid.
    EXPECT_EQ(qAlpha(image.pixel(32, 6)), 255);
}

TEST(SymbolsTest, ThemeIconIsPreferredWhereTheTableNamesOne) {
    TestSupport::TempDir root;
    const QString rootPath = QFile::decodeName(root.path().c_str());
    QDir(rootPath).mkpath(QStringLiteral("testtheme/16x16/places"));
    {
        // The inner block closes the file, and so flushes it, before a lookup can read the index.
        QFile index(rootPath + QStringLiteral("/testtheme/index.theme"));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=testtheme\nDirectories=16x16/places\n\n"
                    "[16x16/places]\nSize=16\nType=Fixed\n");
    }
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(rootPath + QStringLiteral("/testtheme/16x16/places/folder.png")));

    IconThemeScope scope({rootPath}, QStringLiteral("testtheme"));
    // The size asked for equals the theme's one fixed size, so the red picture needs no scaling
    // and its middle pixel stays exactly red.
    const QImage folder = Symbols::icon("folder").pixmap(QSize(16, 16)).toImage();
    EXPECT_EQ(QColor(folder.pixel(8, 8)).rgb(), QColor(Qt::red).rgb());
    // "tag" has no freedesktop name: our drawing, in the palette's text colour.
    const QImage tag = Symbols::icon("tag").pixmap(QSize(16, 16)).toImage();
    EXPECT_GT(opaquePixels(tag), 5);
    // A tinted symbol is always our drawing.
    const QImage tinted = Symbols::tinted("folder", Qt::blue).pixmap(QSize(16, 16)).toImage();
    // The theme's folder icon is solid red, so a single opaque blue pixel shows that the tinted
    // symbol was not taken from the theme.
    bool sawBlue = false;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            sawBlue = sawBlue ||
                      (qAlpha(tinted.pixel(x, y)) == 255 && QColor(tinted.pixel(x, y)) == QColor(Qt::blue));
    EXPECT_TRUE(sawBlue);
}

} // namespace

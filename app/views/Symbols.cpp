/*
 * Keeps a constant table of symbols as small SVG fragments and turns them into icons and pixmaps
 * in a colour given at drawing time. A name is looked up with find, then cachedPixmap supplies the
 * pixels and calls render only on a cache miss. The fragments use black for ink and white for
 * holes, so one drawing serves any colour. Icons hold an engine that picks its colour when it is
 * painted, while setIcon and setPixmap hand followPalette a callback that works out the tint from
 * the widget's palette. An unknown name gives an empty icon or pixmap, or draws nothing; it is not
 * reported as an error.
 */
#include "app/views/Symbols.h"

#include "app/views/Accessibility.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QRectF>
#include <QSvgRenderer>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

namespace VelaUI::Symbols {

namespace {

// Shared parts of the drawings.
#define QM_RING "<circle cx='8' cy='8' r='6.5'/>"
// The disc has no stroke, so its radius stands for its full extent. The ring's 1.5 wide stroke
// reaches 6.5 + 0.75 = 7.25, so at 7.2 the filled and outlined marks look the same size.
#define QM_DISC "<circle cx='8' cy='8' r='7.2' fill='#000' stroke='none'/>"
#define QM_PAGE "<path d='M3.5 1.5h6l3 3v10h-9z'/><path d='M9.5 1.5v3h3'/>"
#define QM_CHECK "<path d='M5 8.3l2 2 4-4.5'/>"
#define QM_QUESTION                                                                                          \
    "<path d='M6.1 6.2a1.9 1.9 0 1 1 2.7 1.7c-.5.3-.8.7-.8 1.3v.3'/><circle cx='8' cy='11.5' r='.5'/>"
#define QM_INFO "<path d='M8 7.3v4'/><circle cx='8' cy='4.9' r='.5'/>"
#define QM_XMARK "<path d='M5.6 5.6l4.8 4.8M10.4 5.6l-4.8 4.8'/>"
// Path data alone, unlike the macros above, which hold whole elements. An entry must put it inside
// a d='...' attribute, which lets the outlined and the filled shield share one shape.
#define QM_SHIELD "M8 1.5l5.5 2v4.2c0 3.3-2.4 5.8-5.5 6.8-3.1-1-5.5-3.5-5.5-6.8V3.5z"
// Path data alone. The space at the end of each piece matters: the compiler joins the strings
// directly, and without it "11.5" and "14.06" would run together as "11.514.06" and change the
// coordinates.
#define QM_SEAL                                                                                              \
    "M8 1 9.58 2.11 11.5 1.94 12.31 3.69 14.06 4.5 13.89 6.42 15 8 13.89 9.58 14.06 11.5 12.31 12.31 11.5 "  \
    "14.06 9.58 13.89 8 15 6.42 13.89 4.5 14.06 3.69 12.31 1.94 11.5 2.11 9.58 1 8 2.11 6.42 1.94 4.5 3.69 " \
    "3.69 4.5 1.94 6.42 2.11z"
#define QM_GEAR                                                                                              \
    "M13.05 6.76 14.92 6.95 14.92 9.05 13.05 9.24 12.45 10.7 13.63 12.15 12.15 13.63 10.7 12.45 9.24 13.05 " \
    "9.05 14.92 6.95 14.92 6.76 13.05 5.3 12.45 3.85 13.63 2.37 12.15 3.55 10.7 2.95 9.24 1.08 9.05 1.08 "   \
    "6.95 2.95 6.76 3.55 5.3 2.37 3.85 3.85 2.37 5.3 3.55 6.76 2.95 6.95 1.08 9.05 1.08 9.24 2.95 10.7 "     \
    "3.55 "                                                                                                  \
    "12.15 2.37 13.63 3.85 12.45 5.3z"
// A gear whose teeth run from 8.15 to 15.45 both ways, so its centre is at 11.8, where the entry
// that uses it places the hole. Moving one means moving the other.
#define QM_SMALL_GEAR                                                                                        \
    "M14.41 11.11 15.45 11.21 15.45 12.39 14.41 12.49 14.14 13.15 14.8 13.97 13.97 14.8 13.15 14.14 12.49 "  \
    "14.41 12.39 15.45 11.21 15.45 11.11 14.41 10.45 14.14 9.63 14.8 8.8 13.97 9.46 13.15 9.19 12.49 8.15 "  \
    "12.39 8.15 11.21 9.19 11.11 9.46 10.45 8.8 9.63 9.63 8.8 10.45 9.46 11.11 9.19 11.21 8.15 12.39 8.15 "  \
    "12.49 9.19 13.15 9.46 13.97 8.8 14.8 9.63 14.14 10.45z"
// Draws the strokes of x in white, which render later turns into holes. It must follow the dark
// shape it cuts into, since SVG paints in document order. x has to be a string literal, or macros
// that expand to one, because the pieces are joined by the compiler.
#define QM_WHITE_STROKE(x) "<g stroke='#fff'>" x "</g>"

// Each entry gives the name, the desktop theme's icon name (empty when the drawing is to be used
// in any theme) and the drawing in a 16 by 16 box. Names must stay unique, as find stops at the
// first match and the cache key tells symbols apart by name alone. The size must follow the number
// of entries: one too small fails to compile, one too large leaves blank entries at the end that
// table() would hand out.
constexpr std::array<Symbol, 68> symbols{{
    // Status marks.
    {"checkmark.circle.fill", "", QM_DISC QM_WHITE_STROKE(QM_CHECK)},
    {"checkmark.circle", "", QM_RING QM_CHECK},
    {"questionmark.circle.fill", "",
     QM_DISC QM_WHITE_STROKE(
         "<path d='M6.1 6.2a1.9 1.9 0 1 1 2.7 1.7c-.5.3-.8.7-.8 1.3v.3'/>") "<circle cx='8' cy='11.5' r='.9' "
                                                                            "fill='#fff' stroke='none'/>"},
    {"questionmark.circle", "", QM_RING QM_QUESTION},
    {"circle", "", QM_RING},
    {"minus.circle", "", QM_RING "<path d='M5 8h6'/>"},
    {"exclamationmark.circle.fill", "",
     QM_DISC QM_WHITE_STROKE(
         "<path d='M8 4.4v4.4'/>") "<circle cx='8' cy='11.3' r='.95' fill='#fff' stroke='none'/>"},
    {"exclamationmark.triangle.fill", "dialog-warning",
     "<path d='M8 1.8l6.6 11.7H1.4z' fill='#000'/>" QM_WHITE_STROKE(
         "<path d='M8 5.8v3.6'/>") "<circle cx='8' cy='11.6' r='.85' fill='#fff' stroke='none'/>"},
    {"exclamationmark.triangle", "dialog-warning",
     "<path d='M8 1.8l6.6 11.7H1.4z'/><path d='M8 6v3.4'/><circle cx='8' cy='11.6' r='.5'/>"},
    {"xmark.circle.fill", "edit-clear", QM_DISC QM_WHITE_STROKE(QM_XMARK)},
    {"xmark.octagon.fill", "dialog-error",
     "<path d='M5.1 1h5.8L15 5.1v5.8L10.9 15H5.1L1 10.9V5.1z' fill='#000' stroke='none'/>" QM_WHITE_STROKE(
         QM_XMARK)},
    {"info.circle", "dialog-information", QM_RING QM_INFO},
    {"info.circle.fill", "dialog-information",
     QM_DISC QM_WHITE_STROKE(
         "<path d='M8 7.3v4'/>") "<circle cx='8' cy='4.8' r='.95' fill='#fff' stroke='none'/>"},
    {"checkmark.shield", "", "<path d='" QM_SHIELD "'/>" QM_CHECK},
    {"checkmark.shield.fill", "", "<path fill='#000' d='" QM_SHIELD "'/>" QM_WHITE_STROKE(QM_CHECK)},
    {"exclamationmark.shield", "",
     "<path d='" QM_SHIELD "'/><path d='M8 4.8v3.8'/><circle cx='8' cy='10.9' r='.5'/>"},
    {"checkmark.seal.fill", "",
     "<path fill='#000' stroke='none' d='" QM_SEAL "'/>" QM_WHITE_STROKE(QM_CHECK)},
    {"seal", "", "<path stroke-width='1.2' d='" QM_SEAL "'/>"},
    {"largecircle.fill.circle", "", QM_RING "<circle cx='8' cy='8' r='3.4' fill='#000' stroke='none'/>"},
    {"chevron.down.circle", "", QM_RING "<path d='M5.5 7l2.5 2.5L10.5 7'/>"},
    {"line.3.horizontal.decrease.circle", "", QM_RING "<path d='M4.6 6h6.8M5.9 8.2h4.2M7.1 10.4h1.8'/>"},
    {"ellipsis.circle", "",
     QM_RING "<g fill='#000' stroke='none'><circle cx='5' cy='8' r='.95'/><circle cx='8' cy='8' "
             "r='.95'/><circle cx='11' cy='8' r='.95'/></g>"},
    // Documents and text.
    {"doc.text", "text-x-generic", QM_PAGE "<path d='M5.5 7.5h5M5.5 9.7h5M5.5 11.9h3'/>"},
    {"doc.text.fill", "text-x-generic",
     "<path fill='#000' d='M3.5 1.5h6l3 3v10h-9z'/>" QM_WHITE_STROKE(
         "<path d='M5.5 7.5h5M5.5 9.7h5M5.5 11.9h3'/>")},
    {"doc.badge.plus", "document-new",
     "<path d='M8.5 14.5h-5v-13h6l3 3v3.5'/><path d='M9.5 1.5v3h3'/><path d='M12 10v4.6M9.7 12.3h4.6'/>"},
    {"doc.badge.gearshape", "document-properties",
     "<path d='M7.8 14.5H3.5v-13h6l3 3v3.3'/><path d='M9.5 1.5v3h3'/><path fill='#000' stroke='none' "
     "d='" QM_SMALL_GEAR "'/><circle cx='11.8' cy='11.8' r='1' fill='#fff' stroke='none'/>"},
    {"doc.on.doc", "edit-copy", "<path d='M5.5 4.5h7v10h-7z'/><path d='M3.5 11.5v-10h7'/>"},
    {"doc.text.magnifyingglass", "",
     "<path d='M7.5 14.5h-4v-13h6l3 3v2'/><path d='M9.5 1.5v3h3'/><circle cx='10.3' cy='10.3' r='2.3'/><path "
     "d='M12 12l2.3 2.3'/>"},
    {"arrow.down.doc", "", QM_PAGE "<path d='M8 6v6M5.6 9.7L8 12l2.4-2.3'/>"},
    {"text.badge.plus", "", "<path d='M2 4h10M2 8h6M2 12h5'/><path d='M12 8.5v6M9 11.5h6'/>"},
    {"text.quote", "",
     "<path stroke-width='1.8' d='M2.8 3v2.8M5.6 3v2.8'/><path d='M8.5 4.5h5.5M8.5 8h5.5M2 11.5h12'/>"},
    {"text.cursor", "insert-text",
     "<path d='M8 2.8v10.4M5.6 2h1.2c.7 0 1.2.5 1.2 1.2C8 2.5 8.5 2 9.2 2h1.2M5.6 14h1.2c.7 0 1.2-.5 1.2-1.2 "
     "0 .7.5 1.2 1.2 1.2h1.2'/>"},
    {"text.bubble", "",
     "<path d='M2 3.5A1.5 1.5 0 0 1 3.5 2h9A1.5 1.5 0 0 1 14 3.5v6a1.5 1.5 0 0 1-1.5 1.5H7.2L4.5 "
     "13.8V11h-1A1.5 1.5 0 0 1 2 9.5z'/><path d='M5 5.3h6M5 7.7h4'/>"},
    {"text.alignleft", "format-justify-left", "<path d='M2 3.5h12M2 6.5h8M2 9.5h12M2 12.5h8'/>"},
    {"character.book.closed", "accessories-dictionary",
     "<path d='M3.5 13V2.8c0-.7.6-1.3 1.3-1.3h7.7v10.2H4.8c-.7 0-1.3.6-1.3 1.3s.6 1.5 1.3 1.5h7.7'/><path "
     "d='M6.3 9l1.7-4.8L9.7 9M6.8 7.6h2.4'/>"},
    {"character.book.closed.fill", "accessories-dictionary",
     "<path fill='#000' d='M3.5 13V2.8c0-.7.6-1.3 1.3-1.3h7.7v10.2H4.8c-.7 0-1.3.6-1.3 1.3'/><path d='M3.5 "
     "13c0 .7.6 1.5 1.3 1.5h7.7'/>" QM_WHITE_STROKE("<path d='M6.3 9l1.7-4.8L9.7 9M6.8 7.6h2.4'/>")},
    {"character.cursor.ibeam", "",
     "<path d='M1.8 12.5l3-9 3 9M2.9 9.4h3.8'/><path d='M12 2.8v10.4M10.5 2.5h3M10.5 13.5h3'/>"},
    // Objects and actions.
    {"folder", "folder",
     "<path d='M1.5 4A1.5 1.5 0 0 1 3 2.5h3l1.5 1.5H13A1.5 1.5 0 0 1 14.5 5.5V12A1.5 1.5 0 0 1 13 13.5H3A1.5 "
     "1.5 0 0 1 1.5 12z'/><path d='M1.5 6.5h13'/>"},
    {"trash", "edit-delete",
     "<path d='M2.5 4h11M6 4V2.5h4V4M3.8 4l.8 9.6a1 1 0 0 0 1 .9h4.8a1 1 0 0 0 1-.9L12.2 4M6.7 6.5v5M9.3 "
     "6.5v5'/>"},
    {"plus", "list-add", "<path d='M8 2.5v11M2.5 8h11'/>"},
    {"magnifyingglass", "edit-find", "<circle cx='6.8' cy='6.8' r='4.6'/><path d='M10.3 10.3l3.7 3.7'/>"},
    {"gearshape", "preferences-system",
     "<path stroke-width='1.3' d='" QM_GEAR "'/><circle cx='8' cy='8' r='2.2'/>"},
    {"hammer", "",
     "<path fill='#000' d='M2 5.2 5.4 1.8c1.6-.6 3.3-.3 4.6.8L8.8 3.8l1.4 1.4-2 2-1.4-1.4-1.1 1.1z'/><path "
     "stroke-width='2' d='M8.2 7.6l5.6 5.6'/>"},
    {"tag", "",
     "<path d='M1.8 2.8v4.6l6.8 6.8c.4.4 1 .4 1.4 0l4.2-4.2c.4-.4.4-1 0-1.4L7.4 1.8H2.8z'/><circle cx='4.9' "
     "cy='4.9' r='1' fill='#000' stroke='none'/>"},
    {"flag", "", "<path d='M3.2 14.5V1.8'/><path d='M3.2 2.4h9.6l-2.2 3.2 2.2 3.2H3.2'/>"},
    {"sparkles", "",
     "<g fill='#000' stroke='none'><path d='M6.2 3.2Q6.8 8.4 11.7 9 6.8 9.6 6.2 14.8 5.6 9.6.7 9 5.6 8.4 6.2 "
     "3.2z'/><path d='M12.5 1Q12.8 3.2 15 3.5 12.8 3.8 12.5 6 12.2 3.8 10 3.5 12.2 3.2 12.5 1z'/></g>"},
    {"sparkle", "",
     "<path fill='#000' stroke='none' d='M8 .8Q8.7 7.3 15.2 8 8.7 8.7 8 15.2 7.3 8.7.8 8 7.3 7.3 8 .8z'/>"},
    {"archivebox", "", "<path d='M1.5 2.5h13v3h-13z'/><path d='M2.5 5.5v8h11v-8M6 8.5h4'/>"},
    {"shippingbox", "package-x-generic",
     "<path d='M8 1.5l6 3v7l-6 3-6-3v-7z'/><path d='M2 4.5l6 3 6-3M8 7.5v7M5 3l6 3'/>"},
    {"externaldrive", "drive-harddisk",
     "<path d='M1.5 9.5l2-6.5h9l2 6.5'/><rect x='1.5' y='9' width='13' height='4.5' rx='1.2'/><circle "
     "cx='11.8' cy='11.2' r='.8' fill='#000' stroke='none'/>"},
    {"square.and.arrow.down", "document-save",
     "<path d='M5.2 6.5H3.5v8h9v-8h-1.7'/><path d='M8 1.5v8.2M5.5 7.3L8 9.8l2.5-2.5'/>"},
    {"list.bullet", "",
     "<g fill='#000' stroke='none'><circle cx='2.8' cy='4' r='1'/><circle cx='2.8' cy='8' r='1'/><circle "
     "cx='2.8' cy='12' r='1'/></g><path d='M6 4h8M6 8h8M6 12h8'/>"},
    {"list.bullet.rectangle", "",
     "<rect x='1.5' y='2.5' width='13' height='11' rx='1.5'/><g fill='#000' stroke='none'><circle cx='4.5' "
     "cy='5.8' r='.8'/><circle cx='4.5' cy='8' r='.8'/><circle cx='4.5' cy='10.2' r='.8'/></g><path "
     "stroke-width='1.2' d='M6.7 5.8h5M6.7 8h5M6.7 10.2h5'/>"},
    {"slider.horizontal.3", "",
     "<path d='M2 4h12M2 8h12M2 12h12'/><g fill='#000' stroke='#fff' stroke-width='1.2'><circle cx='10.5' "
     "cy='4' r='1.8'/><circle cx='5' cy='8' r='1.8'/><circle cx='9' cy='12' r='1.8'/></g>"},
    {"lock.fill", "",
     "<rect x='3' y='7' width='10' height='7.5' rx='1.5' fill='#000' stroke='none'/><path d='M5.2 7V5a2.8 "
     "2.8 0 0 1 5.6 0v2'/>"},
    {"hand.raised", "",
     "<path d='M5 8.6V3.8a.9.9 0 0 1 1.8 0v3.7M6.8 7.3V2.5a.9.9 0 0 1 1.8 0v4.8M8.6 7.3V3.3a.9.9 0 0 1 1.8 "
     "0v4.5M10.4 7.8V5a.9.9 0 0 1 1.8 0v4.4c0 3-1.9 5.1-4.4 5.1-1.9 0-3.1-1-4-2.5L2.6 9.6c-.4-.7.5-1.4 "
     "1.1-.9L5 10'/>"},
    {"hand.raised.fill", "",
     "<path fill='#000' d='M5 8.6V3.8a.9.9 0 0 1 1.8 0V2.5a.9.9 0 0 1 1.8 0v.8a.9.9 0 0 1 1.8 0V5a.9.9 0 0 1 "
     "1.8 0v4.4c0 3-1.9 5.1-4.4 5.1-1.9 0-3.1-1-4-2.5L2.6 9.6c-.4-.7.5-1.4 1.1-.9L5 10z'/>"},
    {"wand.and.stars", "",
     "<path stroke-width='1.8' d='M2 14l8.2-8.2'/><path stroke-width='1.1' d='M11.5 1v3M10 2.5h3M14 "
     "5.3v2.4M12.8 6.5h2.4M6 1.5v2M5 2.5h2M13.5 10v2M12.5 11h2'/>"},
    {"chevron.up", "go-up", "<path d='M3.5 10.5L8 6l4.5 4.5'/>"},
    {"chevron.down", "go-down", "<path d='M3.5 5.5L8 10l4.5-4.5'/>"},
    {"chevron.left", "go-previous", "<path d='M10.5 3.5L6 8l4.5 4.5'/>"},
    {"chevron.right", "go-next", "<path d='M5.5 3.5L10 8l-4.5 4.5'/>"},
    {"xmark", "", "<path d='M3.5 3.5l9 9M12.5 3.5l-9 9'/>"},
    {"asterisk", "", "<path stroke-width='1.7' d='M8 2v12M2.8 5l10.4 6M2.8 11l10.4-6'/>"},
    {"water.waves", "",
     "<path d='M1.5 4.5c1.5-1.4 2.8-1.4 4.3 0s2.8 1.4 4.3 0 2.8-1.4 4.3 0M1.5 8.3c1.5-1.4 2.8-1.4 4.3 0s2.8 "
     "1.4 4.3 0 2.8-1.4 4.3 0M1.5 12.1c1.5-1.4 2.8-1.4 4.3 0s2.8 1.4 4.3 0 2.8-1.4 4.3 0'/>"},
    {"z.square.fill", "",
     "<rect x='1.5' y='1.5' width='13' height='13' rx='3' fill='#000' stroke='none'/>" QM_WHITE_STROKE(
         "<path d='M5.5 5h5l-5 6h5'/>")},
    {"moon.stars.fill", "",
     "<path fill='#000' d='M6.4 2.6a5.6 5.6 0 1 0 7 7A5 5 0 0 1 6.4 2.6z'/><path fill='#000' stroke='none' "
     "d='M12 .8Q12.2 2.6 14 2.8 12.2 3 12 4.8 11.8 3 10 2.8 11.8 2.6 12 .8z'/>"},
    {"circle.hexagongrid.fill", "",
     QM_DISC
     "<g fill='#fff' stroke='none'><circle cx='8' cy='8' r='1.1'/><circle cx='5.3' cy='8' r='1.1'/><circle "
     "cx='10.7' cy='8' r='1.1'/><circle cx='6.65' cy='5.7' r='1.1'/><circle cx='9.35' cy='5.7' "
     "r='1.1'/><circle cx='6.65' cy='10.3' r='1.1'/><circle cx='9.35' cy='10.3' r='1.1'/></g>"},
}};

#undef QM_RING
#undef QM_DISC
#undef QM_PAGE
#undef QM_CHECK
#undef QM_QUESTION
#undef QM_INFO
#undef QM_XMARK
#undef QM_SHIELD
#undef QM_SEAL
#undef QM_GEAR
#undef QM_SMALL_GEAR
#undef QM_WHITE_STROKE

// Wraps a fragment into a complete SVG document. The outer group sets the defaults that the
// fragments rely on: no fill and a black 1.5 wide stroke with round ends. A fragment therefore
// states just its exceptions, such as fill='#000' for a solid part.
QByteArray svgDocument(const Symbol &symbol) {
    QByteArray svg("<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16' viewBox='0 0 16 16'>"
                   "<g fill='none' stroke='#000' stroke-width='1.5' stroke-linecap='round' "
                   "stroke-linejoin='round'>");
    // The length is passed explicitly, so the drawing need not end in a null character.
    svg.append(symbol.drawing.data(), qsizetype(symbol.drawing.size()));
    svg.append("</g></svg>");
    return svg;
}

// The drawing rendered at the size in device pixels, its dark parts in `color` and its light parts clear.
QImage render(const Symbol &symbol, const QColor &color, QSize devicePixels) {
    // The premultiplied format is what the pixel loop below counts on, both when it reads a pixel
    // and when it writes one back.
    QImage image(devicePixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, and the SVG covers just part of it.
    image.fill(Qt::transparent);
    // A width or height of zero or less leaves nothing to paint on, and a painter could not start
    // on such an image.
    if (devicePixels.isEmpty())
        return image;
    QSvgRenderer renderer(svgDocument(symbol));
    {
        // The inner block ends the painter before the loop touches the pixels and before the image
        // is returned.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 16 by 16 box is stretched to the whole target without keeping its proportions, so a
        // size of 32 by 16 draws the symbol twice as wide as it is high.
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(devicePixels)));
    }
    const QRgb target = color.rgba();
    // A translucent colour thins the whole symbol: with alpha 102 this is 0.4, and a fully covered
    // black pixel ends with alpha 102.
    const double targetAlpha = qAlpha(target) / 255.0;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            const int alpha = qAlpha(pixel);
            // Skipping clear pixels also keeps the division by alpha below from dividing by zero.
            if (alpha == 0)
                continue;
            // Un-premultiplied lightness: black keeps its coverage, white becomes a hole.
            const double lightness = double(qGray(pixel)) / alpha;
            // With an opaque target colour, a black edge pixel of alpha 128 has lightness 0 and
            // keeps alpha 128. A white one of alpha 128 has lightness 128 / 128 = 1 and vanishes.
            // An opaque grey of 128, where black meets white, has lightness 0.502 and ends at
            // alpha 127, which keeps the rim of a hole smooth. The clamp holds the result in range
            // if rounding in the stored channels pushes the lightness past 1.
            const double coverage = alpha / 255.0 * std::clamp(1.0 - lightness, 0.0, 1.0) * targetAlpha;
            const int a = int(std::lround(coverage * 255));
            // The channels are scaled by the new alpha because the format is premultiplied: red
            // 200 at alpha 127 is stored as 200 * 127 / 255 = 99. Multiplying before dividing
            // matters in integer arithmetic, and no channel can exceed a.
            line[x] = qRgba(qRed(target) * a / 255, qGreen(target) * a / 255, qBlue(target) * a / 255, a);
        }
    }
    return image;
}

// Takes the size in logical pixels and returns a pixmap of size times dpr device pixels, rendered
// once per name, pixel size and colour. It uses QPixmapCache, so it belongs on the main thread.
QPixmap cachedPixmap(const Symbol &symbol, const QColor &color, QSize size, qreal dpr) {
    // Rounds to whole pixels: 16 at a ratio of 1.25 gives 20, and 15 at 1.5 gives 22.5, which
    // becomes 23.
    const QSize devicePixels = (QSizeF(size) * dpr).toSize();
    // The colour goes in as eight hexadecimal digits with its alpha, so a dimmed symbol does not
    // share an entry with the full one. The ratio is left out on purpose of sharing: 16 at ratio 2
    // and 32 at ratio 1 need the same 32 pixels.
    const QString key = QStringLiteral("quillmarch-symbol:%1:%2x%3:%4")
                            .arg(QLatin1String(symbol.name.data(), qsizetype(symbol.name.size())))
                            .arg(devicePixels.width())
                            .arg(devicePixels.height())
                            .arg(color.rgba(), 8, 16, QLatin1Char('0'));
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap::fromImage(render(symbol, color, devicePixels));
        // The cache may refuse or later drop the entry. The local pixmap is returned either way,
        // so that costs a new rendering and nothing more.
        QPixmapCache::insert(key, pixmap);
    }
    // Has to be set after a hit as well as a miss, since the key does not hold the ratio and the
    // cached entry may come from another one. Without it, 32 pixels meant for 16 at ratio 2 would
    // be drawn at twice the size.
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

// Draws one symbol in a fixed colour, or (without one) in the palette's text colour for the icon's mode.
class SymbolIconEngine final : public QIconEngine {
public:
    // Without a colour the engine looks it up in the application palette at each drawing. The
    // symbol is kept by reference and must outlive the engine, which entries of the constant table
    // do.
    SymbolIconEngine(const Symbol &symbol, std::optional<QColor> color) : symbol_(symbol), color_(color) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override {
        // Rendering at the device's own ratio keeps the symbol sharp on high density screens; a
        // painter without a device counts as ratio 1.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, dpr));
    }

    // The ratio of 1 makes the requested size the size in device pixels.
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // The on or off state has no parameter name because it changes nothing: a checked button shows
    // the same symbol as an unchecked one.
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        return cachedPixmap(symbol_, colorFor(mode), size, scale);
    }

    // A vector drawing can be rendered at any size, so the request is granted as it stands.
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    // The copy refers to the same table entry and belongs to the caller.
    QIconEngine *clone() const override { return new SymbolIconEngine(*this); }
    QString key() const override { return QStringLiteral("QuillmarchSymbol"); }
    QString iconName() override {
        return QString::fromLatin1(symbol_.name.data(), qsizetype(symbol_.name.size()));
    }
    bool isNull() override { return false; }

private:
    // The palette is read at each call, so a colour that comes from it follows a theme change at
    // the next painting. The new colour also changes the cache key, which keeps old pixmaps from
    // being reused.
    QColor colorFor(QIcon::Mode mode) const {
        const QPalette palette = QGuiApplication::palette();
        QColor color = color_ ? *color_ : palette.color(QPalette::Active, QPalette::WindowText);
        // Dimming applies to fixed colours too: an opaque one drops to 40 percent, alpha 102. The
        // selected colour replaces just the palette's own, so a tinted symbol keeps its tint on a
        // highlighted row.
        if (mode == QIcon::Disabled)
            color.setAlphaF(color.alphaF() * 0.4f);
        else if (mode == QIcon::Selected && !color_)
            color = palette.color(QPalette::Active, QPalette::HighlightedText);
        return color;
    }

    const Symbol &symbol_;
    std::optional<QColor> color_;
};

} // namespace

// A view of the constant table, valid for the whole run of the program.
std::span<const Symbol> table() {
    return symbols;
}

// Compares the exact name, entry by entry, and returns a pointer that stays valid for the whole
// run, or null when no entry matches. The engines rely on that lifetime.
const Symbol *find(std::string_view name) {
    for (const Symbol &symbol : symbols)
        if (symbol.name == name)
            return &symbol;
    return nullptr;
}

// Prefers the desktop theme's icon where the entry names one, and falls back to the built-in
// drawing. A themed icon brings its own colours, so callers that need a certain colour must use
// tinted.
QIcon icon(std::string_view name) {
    const Symbol *symbol = find(name);
    if (!symbol)
        return {};
    QIcon drawn(new SymbolIconEngine(*symbol, std::nullopt));
    if (symbol->themeName.empty())
        return drawn;
    // The drawn icon is the fallback that Qt uses when the current theme has no icon of that name.
    return QIcon::fromTheme(
        QString::fromLatin1(symbol->themeName.data(), qsizetype(symbol->themeName.size())), drawn);
}

// Leaves the theme name aside, since the theme's icon would not take the colour.
QIcon tinted(std::string_view name, const QColor &color) {
    const Symbol *symbol = find(name);
    return symbol ? QIcon(new SymbolIconEngine(*symbol, color)) : QIcon();
}

// The size is in logical pixels; the result holds that size times the ratio.
QPixmap pixmap(std::string_view name, const QColor &color, QSize size, qreal devicePixelRatio) {
    const Symbol *symbol = find(name);
    return symbol ? cachedPixmap(*symbol, color, size, devicePixelRatio) : QPixmap();
}

void paint(QPainter &painter, const QRectF &rect, std::string_view name, const QColor &color) {
    const Symbol *symbol = find(name);
    // An empty rectangle would ask for a pixmap without pixels.
    if (!symbol || rect.isEmpty())
        return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
    // Rounded up to whole units, so a rectangle 15.2 wide gets a symbol 16 wide. It starts at the
    // same top left corner and may reach past the right and lower edges by less than one unit.
    const QSize size(int(std::ceil(rect.width())), int(std::ceil(rect.height())));
    // The target is in logical units but the source rectangle is in the pixmap's device pixels: at
    // ratio 2 a 16 by 16 target reads from 32 by 32.
    painter.drawPixmap(QRectF(rect.topLeft(), QSizeF(size)), cachedPixmap(*symbol, color, size, dpr),
                       QRectF(QPointF(0, 0), QSizeF(size) * dpr));
}

// The callback copies the name, as the caller's view may be gone when it runs again, but refers to
// the button itself, so it must not run after the button is destroyed. An unknown name sets an
// empty icon.
void setIcon(QAbstractButton &button, std::string_view name, Tint tint) {
    ViewStyle::followPalette(button, "icon", [&button, name = std::string(name), tint = std::move(tint)] {
        button.setIcon(tinted(name, tint(ViewStyle::inheritedPalette(button))));
    });
}

void setPixmap(QLabel &label, std::string_view name, Tint tint, QSize size) {
    // A symbol shown on its own says nothing a screen reader needs; one that does is named and shown by its
    // owner.
    Accessibility::setHidden(label);
    // The same capture rule holds as in setIcon: name, tint and size are copies, while the label
    // is a reference and must still exist when the callback runs.
    ViewStyle::followPalette(label, "pixmap",
                             [&label, name = std::string(name), tint = std::move(tint), size] {
                                 // A label's pixmap is a finished image, unlike an icon, so the
                                 // ratio is read anew at each run of the callback and the symbol
                                 // is rendered for the screen as it is then.
                                 label.setPixmap(pixmap(name, tint(ViewStyle::inheritedPalette(label)), size,
                                                        label.devicePixelRatioF()));
                             });
}

} // namespace VelaUI::Symbols

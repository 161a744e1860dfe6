/*
 * Turns a JSON document into catalog entries by walking it side by side with a Schema tree, which
 * says where messages stand and which context each one gets. block() and theme() supply ready
 * trees, entries() parses the text, and collect() descends both trees in step and appends to one
 * vector. The schema sets how deep the descent goes, and values of another shape than it expects
 * are passed over, so bad syntax is an error but an unexpected structure is not.
 */
#include "core/extraction/WordPressJSON.h"

#include "core/extraction/SourceExtractionError.h"
#include "core/text/Localization.h"
#include "core/text/Unicode.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace VelaCore {

using Schema = WordPressJSON::Schema;
using Json = nlohmann::json;

// Schema is a complete type from here on, which its nested vectors of Schema and Pair need before
// they can be copied, moved or destroyed.
Schema::Schema() = default;
Schema::Schema(const Schema &) = default;
Schema::Schema(Schema &&) noexcept = default;
Schema &Schema::operator=(const Schema &) = default;
Schema &Schema::operator=(Schema &&) noexcept = default;
Schema::~Schema() = default;

Schema Schema::text(std::string context) {
    Schema s;
    s.kind = Kind::text;
    s.context = std::move(context);
    return s;
}

// `inner` gets exactly one schema, shared by all elements of the array; collect() relies on it
// when it reads inner.front().
Schema Schema::list(Schema element) {
    Schema s;
    s.kind = Kind::list;
    s.inner.push_back(std::move(element));
    return s;
}

// The order of `pairs` decides the order of the entries, whatever the order of keys in the
// document.
Schema Schema::object(std::vector<Pair> pairs) {
    Schema s;
    s.kind = Kind::object;
    s.pairs = std::move(pairs);
    return s;
}

Schema Schema::anyKey(Schema value) {
    Schema s;
    s.kind = Kind::anyKey;
    s.inner.push_back(std::move(value));
    return s;
}

namespace {

// An array of objects whose one key holds a message.
Schema listOfNamed(const char *key, const char *context) {
    // With "label" as the key, [{"label": "Outline"}] gives the message "Outline", while a plain
    // ["Outline"] gives nothing because its element is not an object.
    return Schema::list(Schema::object({{key, Schema::text(context)}}));
}

std::vector<Schema::Pair> themePresets() {
    return {
        {"typography", Schema::object({
                           {"fontSizes", listOfNamed("name", "Font size name")},
                           {"fontFamilies", listOfNamed("name", "Font family name")},
                           {"textShadowPresets", listOfNamed("name", "Text shadow name")},
                       })},
        {"color", Schema::object({
                      {"palette", listOfNamed("name", "Color name")},
                      {"gradients", listOfNamed("name", "Gradient name")},
                      {"duotone", listOfNamed("name", "Duotone name")},
                  })},
        {"spacing", Schema::object({{"spacingSizes", listOfNamed("name", "Space size name")}})},
        {"dimensions", Schema::object({
                           {"aspectRatios", listOfNamed("name", "Aspect ratio name")},
                           {"dimensionSizes", listOfNamed("name", "Dimension size name")},
                       })},
        {"border", Schema::object({{"radiusSizes", listOfNamed("name", "Border radius size name")}})},
    };
}

// An exact match wins over a canonically equal one. The result points into the document, so it is
// valid only while that lives; nullptr means the key is absent.
const Json *member(const Json &object, const std::string &key) {
    if (auto it = object.find(key); it != object.end())
        return &*it;
    // Keys compare as canonical texts; only a key outside ASCII can differ in bytes and still be equal.
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!Unicode::isASCII(it.key()) && Unicode::canonicalEquals(it.key(), key))
            return &*it;
    return nullptr;
}

void collect(const Json &value, const Schema &schema, std::vector<POEntry> &into) {
    switch (schema.kind) {
    case Schema::Kind::text: {
        if (!value.is_string())
            return;
        const auto &text = value.get_ref<const std::string &>();
        // An empty msgid is reserved for the catalog header in PO files, so an empty string must
        // not become an entry. These strings are dropped without a warning.
        if (text.empty() || text.find('\0') != std::string::npos || text.find('\x04') != std::string::npos)
            return;
        POEntry entry;
        // The parsed document keeps no line numbers, so the single reference is empty.
        entry.references = {""};
        entry.context = schema.context;
        entry.msgid = text;
        entry.translations = {""};
        into.push_back(std::move(entry));
        return;
    }
    case Schema::Kind::list:
        if (value.is_array())
            for (const auto &element : value)
                collect(element, schema.inner.front(), into);
        return;
    case Schema::Kind::object:
        // The type test must come first, because member() calls key() on iterators, which works
        // only for objects.
        if (value.is_object())
            for (const auto &[key, inner] : schema.pairs)
                if (const Json *found = member(value, key))
                    collect(*found, inner, into);
        return;
    case Schema::Kind::anyKey: {
        if (!value.is_object())
            return;
        // Keys are normalized for sorting only, and the pointers avoid copying the values. A
        // composed and a decomposed "é" become equal here; both members stay, and the stable sort
        // keeps them in iteration order.
        std::vector<std::pair<std::string, const Json *>> members;
        members.reserve(value.size());
        for (auto it = value.begin(); it != value.end(); ++it)
            members.emplace_back(Unicode::nfc(it.key()), &*it);
        // NFC forms are compared byte-wise: UTF-8 byte order is code-point order.
        std::stable_sort(members.begin(), members.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &[key, member] : members)
            collect(*member, schema.inner.front(), into);
        return;
    }
    }
}

} // namespace

const Schema &WordPressJSON::block() {
    static const Schema schema = Schema::object({
        {"title", Schema::text("block title")},
        {"description", Schema::text("block description")},
        {"keywords", Schema::list(Schema::text("block keyword"))},
        {"styles", listOfNamed("label", "block style label")},
        {"variations", Schema::list(Schema::object({
                           {"title", Schema::text("block variation title")},
                           {"description", Schema::text("block variation description")},
                           {"keywords", Schema::list(Schema::text("block variation keyword"))},
                       }))},
    });
    return schema;
}

const Schema &WordPressJSON::theme() {
    static const Schema schema = [] {
        auto settings = themePresets();
        settings.emplace_back("shadow", Schema::object({{"presets", listOfNamed("name", "Shadow name")}}));
        // Under "blocks" any block name is accepted. Its value gets a fresh set of presets,
        // without the "shadow" and "blocks" keys added to `settings`.
        settings.emplace_back("blocks", Schema::anyKey(Schema::object(themePresets())));
        return Schema::object({
            {"title", Schema::text("Style variation name")},
            {"description", Schema::text("Style variation description")},
            {"settings", Schema::object(std::move(settings))},
            {"customTemplates", listOfNamed("title", "Custom template name")},
            {"templateParts", listOfNamed("title", "Template part name")},
        });
    }();
    return schema;
}

std::vector<POEntry> WordPressJSON::entries(std::string_view text, const Schema &schema) {
    // With exceptions off, a syntax error gives a discarded value, which is turned into the
    // configuration error; empty text ends there too. Valid JSON of the wrong shape, such as []
    // against block(), gives an empty vector.
    Json document = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded())
        throw SourceExtractionError::configuration(tr("Некоректний JSON."));
    std::vector<POEntry> result;
    collect(document, schema, result);
    return result;
}

} // namespace VelaCore

#pragma once

#include "core/model/POEntry.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace VelaCore {

// Translatable strings of WordPress block and theme JSON files, found along fixed schemas.
struct WordPressJSON {
    // Which values of a JSON tree are messages, and their contexts. A value of another kind than its
    // schema asks for contributes nothing.
    struct Schema {
        enum class Kind { text, list, object, anyKey };
        using Pair = std::pair<std::string, Schema>;

        Kind kind = Kind::text;
        std::string context;       // text: the message context
        std::vector<Schema> inner; // list, anyKey: one element schema
        std::vector<Pair> pairs;   // object: keys in visiting order

        // Defined out of line: the members hold Schema itself, and some compilers need the type complete
        // before they can generate these.
        Schema();
        Schema(const Schema &);
        Schema(Schema &&) noexcept;
        Schema &operator=(const Schema &);
        Schema &operator=(Schema &&) noexcept;
        ~Schema();

        static Schema text(std::string context);
        static Schema list(Schema element);
        static Schema object(std::vector<Pair> pairs);
        static Schema anyKey(Schema value);
    };

    static const Schema &block();
    static const Schema &theme();

    // Entries in walk order, each with one empty reference and one empty translation.
    // Throws SourceExtractionError::configuration "Некоректний JSON." when `text` is not JSON.
    static std::vector<POEntry> entries(std::string_view text, const Schema &schema);
};

} // namespace VelaCore

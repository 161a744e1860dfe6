/*
 * Reads a Plural-Forms value into a flat list of nodes and evaluates that list for a given n. The
 * constructor splits the value at semicolons, keeps the number of forms and the formula, checks
 * both, and lets a recursive-descent parser build the nodes. Operands are stored before the node
 * that uses them, so links point backwards and the root comes last. The evaluator walks the list
 * from the root, and the sample scan and the single lookup are both built on it. Limits are
 * enforced during reading, so evaluation itself can fail only on a division by zero.
 */
#include "core/checks/PluralExpression.h"

#include "core/text/Localization.h"
#include "core/text/Numbers.h"
#include "core/text/Unicode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

namespace VelaCore {

namespace {

// Bounds the parser's own recursion. The tree depth limit cannot do that, because a depth is known
// only once a subtree is complete, and "((((n" makes no node on the way down. The outermost
// formula takes one level, so 63 nested parentheses pass and 64 fail.
constexpr std::int64_t maxNesting = 64;

[[noreturn]] void fail(std::string message) {
    throw PluralExpressionError::invalid(std::move(message));
}

// Byte offsets of the user-perceived character `separator` in `text`. A separator followed by a combining
// mark is part of a larger character and is not listed.
std::vector<std::size_t> offsetsOfCharacter(std::string_view text, char separator) {
    std::vector<std::size_t> offsets;
    // In ASCII text the only character of two bytes is CR LF, which holds neither ';' nor '=', so
    // comparing bytes finds the same offsets as the grapheme walk below.
    if (Unicode::isASCII(text)) {
        for (std::size_t i = 0; i < text.size(); ++i)
            if (text[i] == separator)
                offsets.push_back(i);
        return offsets;
    }
    std::size_t offset = 0;
    Unicode::forEachGrapheme(text, [&](std::string_view cluster) {
        if (cluster.size() == 1 && cluster[0] == separator)
            offsets.push_back(offset);
        offset += cluster.size();
    });
    return offsets;
}

// The parts between separators, empty parts dropped.
std::vector<std::string_view> splitAtCharacter(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    auto offsets = offsetsOfCharacter(text, separator);
    // The end of the text acts as a last separator, so the tail is kept. "a;;b" gives the offsets
    // 1, 2 and 4, and thus the parts "a" and "b"; the empty part at 2 is dropped.
    offsets.push_back(text.size());
    for (auto end : offsets) {
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Splits at the first "=" that follows some other text (leading "=" signs are dropped); both sides non-empty.
std::optional<std::pair<std::string_view, std::string_view>> splitKeyValue(std::string_view piece) {
    std::size_t start = 0;
    // Only the first usable "=" splits, so "plural=n==1" gives "plural" and "n==1" with the
    // comparison intact. "=a=b" gives "a" and "b".
    for (auto at : offsetsOfCharacter(piece, '=')) {
        if (at == start) {
            start = at + 1;
            continue;
        }
        auto rest = piece.substr(at + 1);
        if (rest.empty())
            return std::nullopt;
        return std::pair{piece.substr(start, at - start), rest};
    }
    return std::nullopt;
}

// A finished subtree: its position in the node list and its height. The height travels here
// because the nodes don't store it, and make needs it for the depth limit.
struct Parsed {
    std::int32_t node;
    std::int64_t depth;
};

using Operator = PluralExpression::Operator;
using Node = PluralExpression::Node;

struct LevelToken {
    std::u32string_view token;
    Operator op;
};

} // namespace

// Control runs from parseTernary through the six binary levels to parseUnary, and back to
// parseTernary for a parenthesis. Each step leaves position_ just after what it read. Errors are
// thrown without restoring nesting_, so a parser that has failed must not be used again.
class PluralExpression::Parser {
public:
    explicit Parser(std::u32string scalars) : text_(std::move(scalars)) { nodes_.reserve(64); }

    Parsed parseTernary() {
        enterNesting();
        Parsed condition = parseBinary(0);
        Parsed result = condition;
        if (tryToken(U"?")) {
            // Both branches are read as whole ternaries, which groups chains to the right: "n==1 ?
            // 0 : n==2 ? 1 : 2" puts the second condition in the else branch of the first. The
            // outer level stays counted meanwhile, so long chains also run into maxNesting.
            Parsed thenBranch = parseTernary();
            if (!tryToken(U":"))
                fail(tr("Після «?» очікувалося «:»."));
            Parsed elseBranch = parseTernary();
            Node node;
            node.kind = Node::Kind::ternary;
            node.first = condition.node;
            node.second = thenBranch.node;
            node.third = elseBranch.node;
            result = make(node, 1 + std::max({condition.depth, thenBranch.depth, elseBranch.depth}));
        }
        --nesting_;
        return result;
    }

    bool atEndAfterWhiteSpace() {
        skipWhiteSpace();
        return position_ == text_.size();
    }

    std::vector<Node> takeNodes() { return std::move(nodes_); }

private:
    // Operators by precedence, loosest row first; the row number is the level in parseBinary.
    // Within a row, a token must come before its own prefix: with "<" ahead of "<=", "n<=4" would
    // match "<" and then fail on "=".
    static const std::array<std::vector<LevelToken>, 6> &levels() {
        static const std::array<std::vector<LevelToken>, 6> table{{
            {{U"||", Operator::logicalOr}},
            {{U"&&", Operator::logicalAnd}},
            {{U"==", Operator::equal}, {U"!=", Operator::notEqual}},
            {{U"<=", Operator::lessOrEqual},
             {U">=", Operator::greaterOrEqual},
             {U"<", Operator::less},
             {U">", Operator::greater}},
            {{U"+", Operator::add}, {U"-", Operator::subtract}},
            {{U"*", Operator::multiply}, {U"/", Operator::divide}, {U"%", Operator::remainder}},
        }};
        return table;
    }

    // Reads one precedence level. The loop folds each new operand into the left side, so "10-3-2"
    // becomes (10-3)-2, which is 5. Every operator in such a chain adds one to the depth, so
    // maxTreeDepth stops a chain at 99 operators although the recursion here stays within the six
    // levels.
    Parsed parseBinary(std::size_t level) {
        Parsed left = level + 1 < levels().size() ? parseBinary(level + 1) : parseUnary();
        while (true) {
            const LevelToken *matched = nullptr;
            for (const auto &candidate : levels()[level])
                if (tryToken(candidate.token)) {
                    matched = &candidate;
                    break;
                }
            if (!matched)
                return left;
            Parsed right = level + 1 < levels().size() ? parseBinary(level + 1) : parseUnary();
            Node node;
            node.kind = Node::Kind::binary;
            node.op = matched->op;
            node.first = left.node;
            node.second = right.node;
            left = make(node, 1 + std::max(left.depth, right.depth));
        }
    }

    Parsed parseUnary() {
        // The operand is another unary, so "!n==1" means (!n)==1. Nesting is counted here because
        // a run of "!" recurses without passing through parseTernary.
        if (tryToken(U"!")) {
            enterNesting();
            Parsed operand = parseUnary();
            Node node;
            node.kind = Node::Kind::logicalNot;
            node.first = operand.node;
            Parsed result = make(node, 1 + operand.depth);
            --nesting_;
            return result;
        }
        if (tryToken(U"(")) {
            // Parentheses leave no node behind. They count towards nesting only, not towards the
            // node count or the tree depth.
            Parsed inner = parseTernary();
            if (!tryToken(U")"))
                fail(tr("Незакрита дужка у виразі plural."));
            return inner;
        }
        skipWhiteSpace();
        if (position_ == text_.size())
            fail(tr("Вираз plural обірвано."));
        Node node;
        // Just one letter is taken: in "nn" the second is left over and the constructor rejects it
        // as trailing text.
        if (text_[position_] == U'n') {
            ++position_;
            node.kind = Node::Kind::variable;
            return make(node, 1);
        }
        std::size_t start = position_;
        std::uint64_t value = 0;
        while (position_ < text_.size() && text_[position_] >= U'0' && text_[position_] <= U'9') {
            value = value * 10 + static_cast<std::uint64_t>(text_[position_] - U'0'); // wraps modulo 2^64
            ++position_;
        }
        // No digit was read, so this is no operand at all. A leading minus ends here too, since
        // "-" exists only as a binary operator.
        if (position_ == start)
            fail(tr("Неочікуваний символ у виразі plural."));
        node.kind = Node::Kind::number;
        node.value = value;
        return make(node, 1);
    }

    void enterNesting() {
        if (++nesting_ > maxNesting)
            fail(tr("Вираз plural занадто глибокий."));
    }

    // Appends a node whose operands are already in the list. Both limits are checked before the
    // push, so the list never exceeds maxNodeCount and its positions fit the 32-bit links.
    Parsed make(const Node &node, std::int64_t depth) {
        if (static_cast<std::int64_t>(nodes_.size()) + 1 > maxNodeCount)
            fail(tr("Вираз plural занадто складний."));
        if (depth > maxTreeDepth)
            fail(tr("Вираз plural занадто глибокий."));
        nodes_.push_back(node);
        return {static_cast<std::int32_t>(nodes_.size() - 1), depth};
    }

    void skipWhiteSpace() {
        while (position_ < text_.size() && Unicode::isWhiteSpace(text_[position_]))
            ++position_;
    }

    // White space is consumed even when the token doesn't match, which is harmless because it has
    // no meaning between tokens. position_ never passes the end of the text, so compare cannot
    // throw; at the end it sees an empty rest and fails to match.
    bool tryToken(std::u32string_view token) {
        skipWhiteSpace();
        if (text_.compare(position_, token.size(), token) != 0)
            return false;
        position_ += token.size();
        return true;
    }

    std::u32string text_;
    std::size_t position_ = 0;
    std::int64_t nesting_ = 0;
    std::vector<Node> nodes_;
};

PluralExpression::PluralExpression(std::string_view header) {
    std::optional<std::optional<std::int64_t>> nplurals; // outer: seen; inner: readable
    std::optional<std::string_view> formula;
    for (auto piece : splitAtCharacter(header, ';')) {
        auto keyValue = splitKeyValue(piece);
        if (!keyValue)
            continue;
        // Keys match whatever their case and surrounding spaces, and unknown keys are ignored.
        // When a key is repeated the last one counts, even if its number is unreadable and an
        // earlier one was fine.
        std::string key = Unicode::lowercased(Unicode::trimHorizontalSpace(keyValue->first));
        if (key == "nplurals")
            nplurals = parseInt64(Unicode::trimHorizontalSpace(keyValue->second));
        else if (key == "plural")
            formula = keyValue->second;
    }
    if (!nplurals || !*nplurals || **nplurals < 1 || **nplurals > 1000)
        fail(tr("nplurals має бути цілим числом від 1 до 1000."));
    if (!formula || Unicode::trimHorizontalSpace(*formula).empty())
        fail(tr("Немає виразу plural=…."));

    // The limit counts scalars, not bytes, and includes spaces. Decoding stops at the first scalar
    // over it, so an oversized formula is never decoded whole.
    std::u32string scalars;
    scalars.reserve(formula->size());
    std::int64_t count = 0;
    std::size_t pos = 0;
    while (pos < formula->size()) {
        if (++count > maxFormulaLength)
            fail(tr("Вираз plural задовгий (понад %lld символів).", maxFormulaLength));
        scalars.push_back(Unicode::decodeScalar(*formula, pos));
    }

    Parser parser(std::move(scalars));
    Parsed root = parser.parseTernary();
    // The parser stops at the first thing that cannot continue an expression. Without this test "n
    // 1" would be accepted as plain "n".
    if (!parser.atEndAfterWhiteSpace())
        fail(tr("Зайві символи у виразі plural."));
    formCount_ = **nplurals;
    nodes_ = std::make_shared<const std::vector<Node>>(parser.takeNodes());
    root_ = root.node;
}

// Returns false when a division by zero is reached, and then leaves `result` unwritten. Only the
// chosen branch of a ternary is evaluated: "n ? 10/n : 0" gives 0 for n=0 instead of failing.
// Recursion goes no deeper than maxTreeDepth.
bool PluralExpression::evaluate(std::int32_t index, std::uint64_t n, std::uint64_t &result) const {
    const Node &node = (*nodes_)[static_cast<std::size_t>(index)];
    switch (node.kind) {
    case Node::Kind::number:
        result = node.value;
        return true;
    case Node::Kind::variable:
        result = n;
        return true;
    case Node::Kind::logicalNot: {
        std::uint64_t operand;
        if (!evaluate(node.first, n, operand))
            return false;
        result = operand == 0 ? 1 : 0;
        return true;
    }
    case Node::Kind::ternary: {
        std::uint64_t condition;
        if (!evaluate(node.first, n, condition))
            return false;
        return evaluate(condition != 0 ? node.second : node.third, n, result);
    }
    case Node::Kind::binary:
        break;
    }
    std::uint64_t left, right;
    if (!evaluate(node.first, n, left))
        return false;
    // Short-circuits as C does, before the right side is touched: "n==0 || 10%n==0" is 1 for n=0
    // and never reaches the remainder.
    if (node.op == Operator::logicalOr && left != 0) {
        result = 1;
        return true;
    }
    if (node.op == Operator::logicalAnd && left == 0) {
        result = 0;
        return true;
    }
    if (!evaluate(node.second, n, right))
        return false;
    switch (node.op) {
    case Operator::logicalOr:
    case Operator::logicalAnd:
        result = right != 0 ? 1 : 0;
        return true;
    case Operator::equal:
        result = left == right;
        return true;
    case Operator::notEqual:
        result = left != right;
        return true;
    case Operator::less:
        result = left < right;
        return true;
    case Operator::greater:
        result = left > right;
        return true;
    case Operator::lessOrEqual:
        result = left <= right;
        return true;
    case Operator::greaterOrEqual:
        result = left >= right;
        return true;
    case Operator::add:
        result = left + right;
        return true;
    case Operator::subtract:
        // Unsigned, so it wraps below zero: "n-1" for n=0 is 2^64-1, and "n-1<5" is then false.
        result = left - right;
        return true;
    case Operator::multiply:
        result = left * right;
        return true;
    case Operator::divide:
        if (right == 0)
            return false;
        result = left / right;
        return true;
    case Operator::remainder:
        if (right == 0)
            return false;
        result = left % right;
        return true;
    }
    return false;
}

std::int64_t PluralExpression::index(std::int64_t n) const {
    std::uint64_t result;
    if (!evaluate(root_, std::bit_cast<std::uint64_t>(n), result))
        return -1;
    return std::bit_cast<std::int64_t>(result);
}

// Stops at the first n that fails. With nplurals=2 and plural=n, 0 and 1 pass and n=2 is reported
// with index 2. Results from 2^63 up turn negative in the cast and are out of range too.
std::optional<PluralExpression::Problem> PluralExpression::scan(std::int64_t upTo) const {
    if (upTo < 0)
        return std::nullopt;
    for (std::int64_t n = 0;; ++n) {
        std::uint64_t result;
        if (!evaluate(root_, static_cast<std::uint64_t>(n), result))
            return Problem::divisionByZero(n);
        auto index = std::bit_cast<std::int64_t>(result);
        if (index < 0 || index >= formCount_)
            return Problem::outOfRange(n, index, formCount_);
        // Tested before the increment, so `upTo` itself is covered and n cannot overflow even at
        // the largest limit.
        if (n == upTo)
            return std::nullopt;
    }
}

std::optional<PluralExpression::Problem> PluralExpression::firstProblem(std::int64_t upTo) const {
    return scan(upTo);
}

std::optional<std::int64_t> PluralExpression::outOfRangeSample(std::int64_t upTo) const {
    // Either kind of problem gives its n, a division by zero included.
    if (auto problem = scan(upTo))
        return problem->n;
    return std::nullopt;
}

std::string PluralExpression::Problem::message() const {
    if (kind == Kind::divisionByZero)
        return tr("Plural-Forms для n=%lld ділить на нуль.", n);
    // Negative indexes get their own wording below. The arguments must stay in the order of the
    // placeholders.
    if (index >= 0)
        return tr("Plural-Forms для n=%lld повертає форму %lld, хоча nplurals=%lld.", n, index, formCount);
    return tr("Plural-Forms для n=%lld дає від’ємне значення (%lld), а nplurals=%lld.", n, index, formCount);
}

} // namespace VelaCore

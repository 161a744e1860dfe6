#pragma once

#include "core/text/Error.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VelaCore {

// Reading a Plural-Forms value failed; the description says why.
class PluralExpressionError : public Error {
public:
    enum class Kind { invalid };

    static PluralExpressionError invalid(std::string message) {
        return PluralExpressionError(std::move(message));
    }

    Kind kind() const { return Kind::invalid; }
    const std::string &errorDescription() const { return description(); }

private:
    explicit PluralExpressionError(std::string message) : Error(std::move(message)) {}
};

// A parsed Plural-Forms value: the number of forms and a bounded expression over n, evaluated in unsigned
// 64-bit arithmetic. Reading enforces the limits below, so evaluation always ends quickly and recursion stays
// shallow.
class PluralExpression {
public:
    static constexpr std::int64_t maxFormulaLength = 1024; // scalars of the plural= text
    static constexpr std::int64_t maxTreeDepth = 100;      // a leaf has depth 1
    static constexpr std::int64_t maxNodeCount = 512;

    enum class Operator {
        logicalOr,
        logicalAnd,
        equal,
        notEqual,
        less,
        greater,
        lessOrEqual,
        greaterOrEqual,
        add,
        subtract,
        multiply,
        divide,
        remainder
    };

    struct Problem {
        enum class Kind { divisionByZero, outOfRange };
        Kind kind = Kind::divisionByZero;
        std::int64_t n = 0;
        std::int64_t index = 0;     // outOfRange only
        std::int64_t formCount = 0; // outOfRange only

        static Problem divisionByZero(std::int64_t n) { return {Kind::divisionByZero, n, 0, 0}; }
        static Problem outOfRange(std::int64_t n, std::int64_t index, std::int64_t formCount) {
            return {Kind::outOfRange, n, index, formCount};
        }
        std::string message() const;
        friend bool operator==(const Problem &, const Problem &) = default;
    };

    // Reads a whole Plural-Forms value ("nplurals=2; plural=(n != 1);"); throws PluralExpressionError.
    explicit PluralExpression(std::string_view header);

    std::int64_t formCount() const { return formCount_; }
    // The form index for n (its bits read as unsigned), or -1 when the evaluation divides by zero.
    std::int64_t index(std::int64_t n) const;
    // The first division by zero or index outside 0..formCount-1 for n = 0...upTo; absent for a negative
    // limit.
    std::optional<Problem> firstProblem(std::int64_t upTo) const;
    // The n of firstProblem without building the problem.
    std::optional<std::int64_t> outOfRangeSample(std::int64_t upTo) const;

    struct Node {
        enum class Kind { number, variable, logicalNot, binary, ternary };
        Kind kind = Kind::number;
        Operator op = Operator::add;
        std::uint64_t value = 0;
        // Operands as positions in the node list: not uses first; binary first and second; ternary all three.
        std::int32_t first = -1, second = -1, third = -1;
    };

private:
    class Parser;

    bool evaluate(std::int32_t node, std::uint64_t n, std::uint64_t &result) const;
    std::optional<Problem> scan(std::int64_t upTo) const;

    std::int64_t formCount_ = 0;
    // Immutable once read, so copies share it.
    std::shared_ptr<const std::vector<Node>> nodes_;
    std::int32_t root_ = -1;
};

} // namespace VelaCore

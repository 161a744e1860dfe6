// A Plural-Forms value: reading either gives a bounded expression or raises PluralExpressionError, and
// evaluating a read expression ends for any n.

#include "core/checks/PluralExpression.h"
#include "fuzz/FuzzInput.h"

#include <limits>

using namespace VelaCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    QuillmarchFuzz::Input input(data, size);
    try {
        const PluralExpression expression(input.text());
        for (const std::int64_t n :
             {std::int64_t{0}, std::int64_t{1}, std::int64_t{2}, std::int64_t{11}, std::int64_t{101},
              std::int64_t{-1}, std::numeric_limits<std::int64_t>::min(),
              std::numeric_limits<std::int64_t>::max()})
            (void)expression.index(n); // any value: the result's bits read as signed

        if (const auto problem = expression.firstProblem(200))
            (void)problem->message();
        (void)expression.outOfRangeSample(200);
    } catch (const PluralExpressionError &) {
    }
    return 0;
}

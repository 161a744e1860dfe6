#pragma once

// Whether a translation keeps the markup of its source: the same tags, the same values of the attributes
// that carry links, scripts or styling, and the same URLs. A translation that loses some is written but
// left for review.

#include <string>
#include <string_view>
#include <vector>

namespace VelaUI::MarkupInspector {

// The tag and URL items of the text, sorted; repeats kept.
std::vector<std::string> signature(std::string_view text);

// True when every form's signature equals the signature of one of the sources (also with no forms).
bool preservesMarkup(const std::vector<std::string> &sources, const std::vector<std::string> &forms);

} // namespace VelaUI::MarkupInspector

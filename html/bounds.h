// html/bounds.h - decides, before gumbo sees a text, whether parsing it stays within bounds.
// Some small texts cost the parser the square of their size, nest deeper than its
// recursion survives, trip one of its assertions or make it build thousands of elements.
#pragma once

#include <cstddef>
#include <string_view>

/// False when the parser could go beyond its nesting or work bounds on `html`, could fail
/// an assertion, or is sure to make more than `max_elements` elements.
bool WithinParserBounds(std::string_view html, size_t max_elements);

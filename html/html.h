// html/html.h - the two places where feed text is parsed as HTML5 and written back.
// Parsing is only done where it can change the result; otherwise the text is
// returned untouched. Serialisation escapes & < > " ' and CR, and closes void elements with "/>".
#pragma once

#include <string>
#include <string_view>

#include "url/url.h"

/// False when `html` has no "<div" in any letter case, so removing a wrapping div
/// cannot change it and it need not be parsed.
bool HtmlMayHoldDiv(std::string_view html);

/// The inner HTML of the body's only child element when that is a div; else `html`.
std::string RemoveWrappingDiv(std::string_view html);

/// Resolves each element's first URL attribute against `base`, keeping values that do not parse, and
/// serialises again.
std::string ResolveHtmlUrls(std::string_view html, const Url& base);

#pragma once
// Text of OpenDocument paragraphs: escaped once, runs of spaces and tabs in
// the elements that keep them, characters XML cannot hold dropped.

#include <string>
#include <string_view>

// One line of a cell: a final CR LF goes, &, ", < and > are escaped, LF and
// other control characters are dropped, tabs become <text:tab/>, and every
// space of a run but the first after text becomes <text:s/> (runs at the
// start lose all of them to <text:s text:c="n"/>). The result is UTF-8.
// A piece that continues the text of its paragraph (a span after another)
// keeps its first space literal.
std::string qdxODFLineText(std::u16string_view line, bool continuesText = false);
// Lengths as OpenDocument writes them: a number with three decimals.
std::string qdxODFNumber(double value, int decimals = 3);
// "#rrggbb".
std::string qdxODFColor(int32_t color);

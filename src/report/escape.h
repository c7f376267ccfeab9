#pragma once

#include <string_view>

#include "base/text.h"

namespace proctor {

/// Appends `text` as the contents of a JSON string, without the quotes:
/// '"' and '\' get a backslash; backspace, form feed, newline, carriage
/// return and tab become \b \f \n \r \t; the other bytes below 0x20 become
/// \u00xx (lowercase hex). Valid UTF-8 is copied unchanged; each maximal
/// subpart of an ill-formed sequence becomes one U+FFFD, as a careful
/// decoder replaces it (so "\xE0\x80" gives two, "\xF0\x90\x80" cut off at
/// the end gives one).
void append_json_escaped(Text& out, std::string_view text);

/// Appends `text` as the value of an XML attribute written in double
/// quotes: & < > " ' become entity references, tab, newline and carriage
/// return become character references (&#9; &#10; &#13;) so that attribute
/// normalisation keeps them. Characters that XML 1.0 does not allow (the
/// other C0 controls, U+FFFE, U+FFFF) and ill-formed UTF-8 (one per maximal
/// subpart) become U+FFFD.
void append_xml_attribute_escaped(Text& out, std::string_view text);

/// Appends `text` for the inside of an open CDATA section: every "]]>" is
/// split across two sections ("]]]]><![CDATA[>"), so the caller's opening
/// "<![CDATA[" and closing "]]>" still frame it. Characters that XML 1.0
/// does not allow and ill-formed UTF-8 become U+FFFD as in
/// `append_xml_attribute_escaped`; tab and newline stay, and a carriage
/// return, which a reader would turn into a newline, becomes "&#13;"
/// between two sections ("]]>&#13;<![CDATA[").
void append_cdata_escaped(Text& out, std::string_view text);

}  // namespace proctor

// Text inside XML documents (the JUnit report). Paths and messages come from checked files
// and their names, so they may hold markup characters, line breaks, controls that XML 1.0
// cannot carry at all, and bytes that are not UTF-8; each must come out as a well-formed
// document that reads back as the same text wherever XML can say it.
#pragma once

#include <string>
#include <string_view>

namespace zorvik {

/// Where escaped text goes: character data keeps tabs and line feeds, a double-quoted
/// attribute value writes them as references so that attribute normalisation keeps them.
enum class XmlContext { text, attribute };

/// Appends `text` escaped for `context`: "&", "<", ">" and '"' as entities, a carriage
/// return (and in attributes tab and line feed) as a character reference, every other
/// control character as a visible escape such as `\x1b` (XML 1.0 cannot hold most of them),
/// U+FFFE, U+FFFF and bytes that are not UTF-8 as U+FFFD.
void append_xml_escaped(std::string& out, std::string_view text, XmlContext context);

}  // namespace zorvik

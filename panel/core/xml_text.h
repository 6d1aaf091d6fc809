#pragma once
// How the panel's XML files are read, printed and written, and the number forms their
// attributes use.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class TiXmlDocument;

namespace nuvix {

// Files the panel reads whole are never larger than this.
inline constexpr size_t kMaxPanelFileBytes = 1 << 20;

// Parses UTF-8 text (a leading byte-order mark is skipped) into doc; false when the text
// is not well-formed XML (an empty text included) or nests elements deeper than 256 levels
// (the parser recurses once per level). The text may hold any bytes: invalid UTF-8 is read
// as U+FFFD, so the parser never steps over the bytes after a broken sequence.
bool ParseXmlText(TiXmlDocument& doc, std::string_view text);

// The document as TinyXML saves it to a file: four blanks per level, "\n" line ends.
std::string PrintXmlFile(const TiXmlDocument& doc);

// Reads a regular file of at most kMaxPanelFileBytes (no link followed). 0 or the errno.
int ReadPanelFile(const std::string& path, std::string& text);
// Replaces the file at path with text through a temporary file and a rename. An existing
// link, folder or other non-regular file at path is refused (ELOOP, EISDIR, EINVAL).
// 0 or the errno.
int WritePanelFile(const std::string& path, std::string_view text, unsigned mode);

// The "%d" reading of an attribute: leading blanks, an optional sign, digits; the number
// ends at the first non-digit. nullopt for no digit at all or a value outside int32.
std::optional<int32_t> ParseDecimalAttribute(const char* text);

// One dotted-quad part: the leading digits of the text as an unsigned number; nullopt when
// it passes 255 (digits that would overflow included). A part without digits reads as 0.
std::optional<uint32_t> ParseOctet(std::string_view part);

}  // namespace nuvix

#pragma once
// The KCF file: one device's HardwareDevConfig as XML, for export, import and the panel's
// configuration editor. Texts are UTF-8 (the code page of this system), at most 63 bytes.
// The file carries every field but the reserved bytes and the raw tail with its length;
// the reader leaves those as they are, and never reads the "Identify" element.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/hardware_dev_config.h"

class TiXmlNode;

namespace nuvix {

// Longest text the file holds for the editor name, MsgName and WndName, in UTF-8 bytes.
inline constexpr size_t kKcfTextBytes = 63;

// Appends the comment (when withComment), "Identify" and "KavelConfigFile" to parent.
// Nothing for a null record or node. Loops never pass the record's arrays, whatever its
// counts say.
void BuildKcfXml(const HardwareDevConfig* record, TiXmlNode* parent, bool withComment);

// Reads the tree below node into the record; false for a null record or node and at the
// first bad item (the record then holds what was read before it: parse into a scratch
// copy). Counts the record cannot hold are bad items: a CalRectInfo Count above 32, a
// ButtonRectInfo Count above 4, a strip of more than 32 cells, a MsgName or WndName longer
// than 31 UTF-16 units or 63 UTF-8 bytes.
bool ParseKcfXml(HardwareDevConfig* record, const TiXmlNode* node);

// Parses KCF text (a file's bytes or the editor's text) into the record: false when it is
// not well-formed XML or ParseKcfXml fails.
bool ParseKcfText(std::string_view text, HardwareDevConfig* record);

// Writes the file (with the comment) at path, replacing it in one step; false when the
// file cannot be written or something other than a regular file stands at path.
bool SaveKcfFile(const HardwareDevConfig* record, const std::string& path);

// Reads the file at path (a regular file of at most 1 MiB, no link followed) into the
// record; false when it cannot be read, is not well-formed XML or does not parse.
bool LoadKcfFile(const std::string& path, HardwareDevConfig* record);

// The editor text: the tree without the comment, four blanks per level, "\r\n" line ends.
// False for a null record or an empty text.
bool KcfToText(const HardwareDevConfig* record, std::string& text);

}  // namespace nuvix

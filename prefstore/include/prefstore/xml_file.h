// Saving TinyXML documents by wide path, and reading attributes as the readers need.
#pragma once

#include <cstdint>
#include <string>

#include <tinyxml.h>

#include "files/xml_loader.h"

namespace nqx::prefstore {

// Documents are read through the shared bounded loader.
using nqx::files::LoadXmlFile;
using nqx::files::XmlLoad;

// Replaces the file with the printed document through a temporary file and a rename, so a crash
// leaves either the old file or the new one, never half of one.
bool SaveXmlFile(const std::wstring& path, const TiXmlDocument& doc);

// An attribute's text; a missing attribute reads as empty text.
std::string TextAttribute(const TiXmlElement& element, const char* name);
// Decimal as atoi reads it (leading blanks and a sign, stops at the first non-digit, empty is 0),
// held to the 32-bit range.
int32_t IntAttribute(const TiXmlElement& element, const char* name);
// Hexadecimal as wcstoul reads it in base 16 (optional 0x, no digits is 0, too large is
// 0xFFFFFFFF), the 32 bits kept as a signed value.
int32_t HexAttribute(const TiXmlElement& element, const char* name);

}  // namespace nqx::prefstore

// Loading and saving the store's XML files.
#pragma once

#include <string>

#include <tinyxml.h>

#include "files/xml_loader.h"

namespace nqx::site {

// The store's files are small; these bounds leave room for thousands of accounts.
inline constexpr nqx::files::XmlLimits kStoreXmlLimits{4u << 20, 32};

nqx::files::XmlLoad LoadStoreXml(const std::wstring& path, TiXmlDocument& doc);
bool SaveStoreXml(const std::wstring& path, const TiXmlDocument& doc);

}  // namespace nqx::site

// The browser's page objects seen through the fill engine's two views.
#pragma once

#include <windows.h>
#include <exdisp.h>
#include <mshtml.h>

#include <memory>
#include <string>

#include "fill_engine.h"

namespace nqx::bho {

// The document of a tab (or of a frame) behind IHTMLDocument2.
std::unique_ptr<FillDocument> AdaptDocument(IHTMLDocument2* document);

// A browser's location URL, cut as the helper compares it; empty when it has none.
std::wstring LocationUrlOf(IWebBrowser2* browser);

// A document's own address (not its browser's, which moves on before the next document exists),
// cut as the helper compares it; empty when it has none.
std::wstring DocumentUrlOf(IHTMLDocument2* document);

// Whether two interface pointers are the same COM object.
bool SameObject(IUnknown* a, IUnknown* b);

// The browser's document as IHTMLDocument2, or null.
IHTMLDocument2* DocumentOf(IWebBrowser2* browser);  // the caller owns the reference

}  // namespace nqx::bho

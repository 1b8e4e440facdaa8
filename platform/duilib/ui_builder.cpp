/*
 * Builds a control tree from skin XML, given either as inline text that starts with '<' or as a
 * file name joined to the resource path, or to the instance path when that is empty. Create parses
 * the document and reports any failure as a null result with a reason in m_sError. For a Window
 * root given a paint manager, it applies the window settings, fonts and default attribute lists to
 * that manager before the tree is built. TreeBuilder then walks the elements, makes each control
 * from its tag, applies attributes, recurses into containers and adds each control to its parent.
 * Without a parent the first top-level control is held by the builder and its ownership passed to
 * the caller.
 */
#include "duilib/ui_builder.h"

#include <tinyxml.h>

#include <cstdio>
#include <memory>
#include <string>

#include "duilib/ui_button.h"
#include "duilib/ui_combo.h"
#include "duilib/ui_container.h"
#include "duilib/ui_edit.h"
#include "duilib/ui_list.h"
#include "duilib/ui_manager.h"
#include "duilib/ui_render.h"
#include "files/xml_loader.h"
#include "text/utf8.h"

namespace DuiLib {

namespace {

// Null or empty text gives an empty string without calling the converter.
CDuiString FromUtf8(const char* text) {
    if (!text || !*text) return CDuiString();
    return CDuiString(nqx::text::Utf8ToWide(text).c_str());
}

// Built-in tags only; null here lets Parse ask the callback next. "Label" and "Text" both give a
// CLabelUI.
std::unique_ptr<CControlUI> MakeControl(const CDuiString& tag) {
    if (tag == L"Control") return std::make_unique<CControlUI>();
    if (tag == L"Container") return std::make_unique<CContainerUI>();
    if (tag == L"VerticalLayout") return std::make_unique<CVerticalLayoutUI>();
    if (tag == L"HorizontalLayout") return std::make_unique<CHorizontalLayoutUI>();
    if (tag == L"TabLayout") return std::make_unique<CTabLayoutUI>();
    if (tag == L"Label" || tag == L"Text") return std::make_unique<CLabelUI>();
    if (tag == L"Button") return std::make_unique<CButtonUI>();
    if (tag == L"Option") return std::make_unique<COptionUI>();
    if (tag == L"Edit") return std::make_unique<CEditUI>();
    if (tag == L"List") return std::make_unique<CListUI>();
    if (tag == L"Combo") return std::make_unique<CComboUI>();
    if (tag == L"ListHeader") return std::make_unique<CListHeaderUI>();
    if (tag == L"ListHeaderItem") return std::make_unique<CListHeaderItemUI>();
    if (tag == L"ListLabelElement") return std::make_unique<CListLabelElementUI>();
    if (tag == L"ListContainerElement") return std::make_unique<CListContainerElementUI>();
    return nullptr;
}

// Attributes not listed here are ignored. Size-like values go through ParseSize and rectangles
// through ParseRect, so "size=\"520,420\"" reaches SetInitSize(520, 420).
void ApplyWindowElement(const TiXmlElement* window, CPaintManagerUI* pm) {
    for (const TiXmlAttribute* a = window->FirstAttribute(); a; a = a->Next()) {
        std::string name = a->Name();
        CDuiString value = FromUtf8(a->Value());
        if (name == "size") {
            SIZE sz = render::ParseSize(value);
            pm->SetInitSize(sz.cx, sz.cy);
        } else if (name == "caption") {
            RECT rc = render::ParseRect(value);
            pm->SetCaptionRect(rc);
        } else if (name == "sizebox") {
            RECT rc = render::ParseRect(value);
            pm->SetSizeBox(rc);
        } else if (name == "roundcorner") {
            SIZE sz = render::ParseSize(value);
            pm->SetRoundCorner(sz.cx, sz.cy);
        } else if (name == "mininfo") {
            SIZE sz = render::ParseSize(value);
            pm->SetMinInfo(sz.cx, sz.cy);
        } else if (name == "maxinfo") {
            SIZE sz = render::ParseSize(value);
            pm->SetMaxInfo(sz.cx, sz.cy);
        } else if (name == "bktrans") {
            pm->SetBackgroundTransparent(render::ParseBool(value));
        }
    }
}

// QueryIntAttribute leaves the variable unchanged when the attribute is missing, so a font without
// id keeps -1. It is then not added to the font table but can still become the default. A missing
// size gives 12.
void ApplyFont(const TiXmlElement* font, CPaintManagerUI* pm) {
    int id = -1, size = 12;
    font->QueryIntAttribute("id", &id);
    font->QueryIntAttribute("size", &size);
    CDuiString face = FromUtf8(font->Attribute("name"));
    if (face.IsEmpty()) face = L"微软雅黑";
    // A missing flag attribute converts to an empty string before ParseBool.
    auto flag = [&](const char* n) { return render::ParseBool(FromUtf8(font->Attribute(n))); };
    if (id >= 0) pm->AddFont(id, face, size, flag("bold"), flag("underline"), flag("italic"));
    if (flag("default")) pm->SetDefaultFont(face, size, flag("bold"), flag("underline"), flag("italic"));
}

class TreeBuilder {
public:
    TreeBuilder(IDialogBuilderCallback* callback, CPaintManagerUI* pm) : callback_(callback), pm_(pm) {}

    // Builds the controls among the children of node into parent; returns the first one built.
    CControlUI* Parse(const TiXmlElement* node, CControlUI* parent) {
        CControlUI* first = nullptr;
        for (const TiXmlElement* e = node->FirstChildElement(); e; e = e->NextSiblingElement()) {
            CDuiString tag = FromUtf8(e->Value());
            // These elements are settings read by Create from the Window root; at any depth the
            // tree builder skips them.
            if (tag == L"Window" || tag == L"Font" || tag == L"Default" || tag == L"Image") continue;
            std::unique_ptr<CControlUI> control = MakeControl(tag);
            // The callback is asked only for tags MakeControl does not know; the unique_ptr takes
            // what it returns.
            if (!control && callback_) control.reset(callback_->CreateControl(tag));
            if (!control) {
                ::OutputDebugStringW((CDuiString(L"DuiLib: unknown skin element ") + tag).GetData());
                continue;
            }
            // The manager's defaults for the tag are applied first, so the element's own
            // attributes, set next, override them.
            if (pm_) {
                if (LPCTSTR defaults = pm_->GetDefaultAttributeList(tag))
                    control->ApplyAttributeList(defaults);
            }
            for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
                control->SetAttribute(FromUtf8(a->Name()), FromUtf8(a->Value()));
            }
            CControlUI* raw = control.get();
            // Children are built into the control before it is added to its parent. A control
            // without either container interface gets none of its child elements.
            if (e->FirstChildElement()) {
                if (!raw->GetInterface(L"Container") && !raw->GetInterface(L"IContainer")) {
                    ::OutputDebugStringW(L"DuiLib: children of a control that holds none are skipped");
                } else {
                    Parse(e, raw);
                }
            }
            if (parent) {
                // When the parent has no IContainer interface, continue drops the control with its
                // unique_ptr and it does not count as first.
                auto* container = static_cast<CContainerUI*>(parent->GetInterface(L"IContainer"));
                if (!container || !container->Add(control.release())) continue;
            } else if (!first) {
                // The top-level control stays owned here until TakeTree hands it over.
                tree_ = std::move(control);
            } else {
                continue;  // a skin has one root: further top-level elements are ignored
            }
            // first is the first control actually placed, which is what Create returns when a
            // parent is given.
            if (!first) first = raw;
        }
        return first;
    }

    // Leaves tree_ empty; a second call returns null.
    std::unique_ptr<CControlUI> TakeTree() { return std::move(tree_); }

private:
    IDialogBuilderCallback* callback_;
    CPaintManagerUI* pm_;
    std::unique_ptr<CControlUI> tree_;
};

}  // namespace

CDialogBuilder::CDialogBuilder() = default;
CDialogBuilder::~CDialogBuilder() = default;

const CDuiString& CDialogBuilder::GetLastErrorMessage() const {
    return m_sError;
}

CControlUI* CDialogBuilder::Create(STRINGorID xml, LPCTSTR, IDialogBuilderCallback* pCallback,
                                   CPaintManagerUI* pManager, CControlUI* pParent) {
    m_sError.Empty();
    // Integer resource ids, null names and empty names are refused before anything is read.
    if (IS_INTRESOURCE(xml.m_lpstr) || !xml.m_lpstr || !*xml.m_lpstr) {
        // Skins live in files here; none is built from resources of the module.
        m_sError = L"no skin file named";
        return nullptr;
    }
    TiXmlDocument doc;
    CDuiString source(xml.m_lpstr);
    // Inline skins, as the tests pass them, are converted to UTF-8 because the parser is told to
    // read UTF-8.
    if (source[0] == L'<') {
        const std::string text = nqx::text::WideToUtf8(source.GetData());
        if (nqx::files::ParseXmlText(text.c_str(), doc, TIXML_ENCODING_UTF8) ==
            nqx::files::XmlLoad::kRefused) {
            m_sError = L"skin too large or nested too deeply";
            return nullptr;
        }
    } else {
        CDuiString path = CPaintManagerUI::GetResourcePath();
        if (path.IsEmpty()) path = CPaintManagerUI::GetInstancePath();
        path += source;
        // Each of the four load results either continues to the parse check below or returns with
        // its own message.
        switch (nqx::files::LoadXmlFile(static_cast<LPCTSTR>(path), doc, TIXML_ENCODING_UTF8)) {
            case nqx::files::XmlLoad::kLoaded:
                break;
            case nqx::files::XmlLoad::kFailed:
                // A file that was read but did not parse falls to the doc.Error check below, which
                // reports TinyXML's description. Any other failure is reported like a missing
                // file.
                if (doc.Error()) break;  // read, but not well-formed: TinyXML says why below
                [[fallthrough]];
            case nqx::files::XmlLoad::kMissing:
                m_sError = CDuiString(L"cannot open ") + path;
                return nullptr;
            case nqx::files::XmlLoad::kRefused:
                m_sError = CDuiString(L"skin too large or nested too deeply: ") + path;
                return nullptr;
        }
    }
    if (doc.Error()) {
        m_sError = FromUtf8(doc.ErrorDesc());
        return nullptr;
    }
    const TiXmlElement* root = doc.RootElement();
    if (!root) {
        m_sError = L"empty skin";
        return nullptr;
    }
    // A skin either starts with a Window element holding the settings and the tree, or is a
    // bare control tree (rows and parts built into an existing window).
    const TiXmlElement* container = root;
    // With a Window root, the tree is built from the Window's children. Its settings need a
    // manager and are skipped without one.
    if (std::string(root->Value()) == "Window") {
        if (pManager) {
            ApplyWindowElement(root, pManager);
            for (const TiXmlElement* f = root->FirstChildElement("Font"); f;
                 f = f->NextSiblingElement("Font")) {
                ApplyFont(f, pManager);
            }
            for (const TiXmlElement* d = root->FirstChildElement("Default"); d;
                 d = d->NextSiblingElement("Default")) {
                pManager->AddDefaultAttributeList(FromUtf8(d->Attribute("name")),
                                                  FromUtf8(d->Attribute("value")));
            }
        }
    } else {
        // Wrap the lone element so the tree builder sees it as a child.
        container = nullptr;
    }
    TreeBuilder builder(pCallback, pManager);
    CControlUI* first = nullptr;
    if (container) {
        first = builder.Parse(container, pParent);
    } else {
        // Parse builds only children of the node it is given, so a bare root is copied into a
        // temporary element and becomes that element's child. The root itself is then built too.
        TiXmlElement wrapper("Skin");
        wrapper.InsertEndChild(*root);
        first = builder.Parse(&wrapper, pParent);
    }
    // Reached, for example, when a Window holds only Font and Default elements, or when every tag
    // is unknown.
    if (!first) {
        m_sError = L"the skin holds no control";
        return nullptr;
    }
    // With a parent, the built controls were added to it, so the builder owns nothing and the
    // first placed control is returned.
    if (pParent) return first;
    return builder.TakeTree().release();  // ownership passes to the caller, as documented
}

}  // namespace DuiLib

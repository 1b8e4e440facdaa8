// Layout record of the quick-login window and the start-up switches.
#include <cstring>

#include "prefstore.h"
#include "prefstore/xml_file.h"
#include "text/code_page.h"

namespace pf = nqx::prefstore;

namespace {

using pf::HexAttribute;
using pf::IntAttribute;
using pf::TextAttribute;

// Each field is overwritten in place, and an attribute that is missing or not a number reads as 0
// through IntAttribute.
void ReadHint(const TiXmlElement& e, RESHINT& hint) {
    hint.xOffset = IntAttribute(e, "xOffset");
    hint.yOffset = IntAttribute(e, "yOffset");
    hint.cx = IntAttribute(e, "cx");
    hint.cy = IntAttribute(e, "cy");
}

// The generic slots hold the MoreBtn sizes in the order width, height, fixWidth, fixHeight, and
// color takes the textcolor text unparsed.
RESBTN ReadMoreBtn(const TiXmlElement& e) {
    RESBTN b;
    b.align = TextAttribute(e, "align");
    b.textpadding = TextAttribute(e, "textpadding");
    b.color = TextAttribute(e, "textcolor");
    b.value1 = IntAttribute(e, "width");
    b.value2 = IntAttribute(e, "height");
    b.value3 = IntAttribute(e, "fixWidth");
    b.value4 = IntAttribute(e, "fixHeight");
    return b;
}

// The same RESBTN record means something else here: color holds the selectedbkcolor text, value1
// and value2 are hexadecimal colours, and value3 and value4 are the size, so a reader of RESBTN
// must know which element filled it.
RESBTN ReadNavBtn(const TiXmlElement& e) {
    RESBTN b;
    b.align = TextAttribute(e, "align");
    b.textpadding = TextAttribute(e, "textpadding");
    b.color = TextAttribute(e, "selectedbkcolor");
    b.value1 = HexAttribute(e, "hotBkColor");
    b.value2 = HexAttribute(e, "selectedTextColor");
    b.value3 = IntAttribute(e, "width");
    b.value4 = IntAttribute(e, "height");
    return b;
}

// The fields both label records share.
template <typename Label>
void ReadLabelCommon(const TiXmlElement& e, Label& l) {
    l.align = TextAttribute(e, "align");
    l.cy = IntAttribute(e, "cy");
    l.font = IntAttribute(e, "font");
    l.textpadding = TextAttribute(e, "textpadding");
    l.linebkimage = TextAttribute(e, "linebkimage");
    l.textColor = HexAttribute(e, "textColor");
    l.fixWidth = IntAttribute(e, "fixWidth");
    l.fixHeight = IntAttribute(e, "fixHeight");
    l.offsetLine = IntAttribute(e, "offsetLine");
    l.lineFixWidth = IntAttribute(e, "lineFixWidth");
    l.lineFixHeight = IntAttribute(e, "lineFixHeight");
}

RESLABELMAX ReadLabelMax(const TiXmlElement& e) {
    RESLABELMAX l;
    ReadLabelCommon(e, l);
    return l;
}

// The min label has every common field plus a hexadecimal background colour.
RESLABELMIN ReadLabelMin(const TiXmlElement& e) {
    RESLABELMIN l;
    ReadLabelCommon(e, l);
    l.bkcolor = HexAttribute(e, "bkcolor");
    return l;
}

RESSYSBTN ReadSysBtn(const TiXmlElement& e) {
    RESSYSBTN b;
    b.align = TextAttribute(e, "align");
    b.textpadding = TextAttribute(e, "textpadding");
    b.hotbkColor = HexAttribute(e, "hotbkColor");
    b.column = IntAttribute(e, "column");
    b.width = IntAttribute(e, "width");
    b.height = IntAttribute(e, "height");
    b.fixWidth = IntAttribute(e, "fixWidth");
    b.fixHeight = IntAttribute(e, "fixHeight");
    return b;
}

// The name is converted from the ANSI code page, then resolved through Prefstore::ResPath;
// anything but kLoaded counts as failure.
bool LoadBesideClient(const std::string& file, TiXmlDocument& doc) {
    return pf::LoadXmlFile(Prefstore::ResPath(nqx::text::AnsiToWide(file)), doc) == pf::XmlLoad::kLoaded;
}

}  // namespace

// The result is false only when the file cannot be loaded. Children are matched by exact,
// case-sensitive element name, and unknown names are skipped. A repeated element overwrites the
// earlier one, and a member whose element is absent keeps whatever the caller put there.
bool Prefstore::GetResConfig(const std::string& file, RESCOMM& config) {
    TiXmlDocument doc;
    if (!LoadBesideClient(file, doc)) return false;
    const TiXmlElement* root = doc.RootElement();
    // A document with no root still succeeds, and it leaves config untouched.
    if (!root) return true;
    for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const std::string& name = e->ValueStr();
        if (name == "Hint") {
            ReadHint(*e, config.Hint);
        } else if (name == "HintEx") {
            ReadHint(*e, config.HintEx);
        } else if (name == "MoreBtn") {
            config.MoreBtn = ReadMoreBtn(*e);
        } else if (name == "NavBtn") {
            config.NavBtn = ReadNavBtn(*e);
        } else if (name == "SyslabelMax") {
            config.SyslabelMax = ReadLabelMax(*e);
        } else if (name == "SyslabelMin") {
            config.SyslabelMin = ReadLabelMin(*e);
        } else if (name == "SysBtn") {
            config.SysBtn = ReadSysBtn(*e);
        } else if (name == "FontNewLine") {
            // The two FontNewLine numbers go straight into the record; a missing attribute gives
            // 0.
            config.FontNewLine.max = IntAttribute(*e, "max");
            config.FontNewLine.dot = IntAttribute(*e, "dot");
        } else if (name == "Icon") {
            // Icon changes the Prefstore member, not config. Any nonzero number, for example "2"
            // or "-1", shows the icon, while a missing or non-numeric attribute hides it.
            showIcon_ = IntAttribute(*e, "isShow") != 0;
        }
    }
    return true;
}

// Only the root's first child is read, and its attributes act as on/off switches; with no such
// child the call returns true and leaves simulation unchanged.
bool Prefstore::ParseSimulationCfg(const std::string& file, Simulation& simulation) {
    TiXmlDocument doc;
    if (!LoadBesideClient(file, doc)) return false;
    const TiXmlElement* root = doc.RootElement();
    const TiXmlElement* e = root ? root->FirstChildElement() : nullptr;
    if (!e) return true;
    auto on = [e](const char* name) {
        const char* value = e->Attribute(name);
        // Only the exact text "1" turns a switch on, so "01", "true", " 1" and a missing attribute
        // are all off.
        return value && std::strcmp(value, "1") == 0;
    };
    simulation.Version = on("Version");
    simulation.Conn = on("Conn");
    simulation.Active = on("Active");
    simulation.Bind = on("Bind");
    simulation.PWD = on("PWD");
    return true;
}

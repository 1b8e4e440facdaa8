// CDialogBuilder: turns a skin (XML file of the resource folder, or XML text) into a control tree.
#pragma once

#include "duilib/ui_control.h"
#include "duilib/ui_defs.h"

namespace DuiLib {

class UILIB_API CDialogBuilder {
public:
    CDialogBuilder();
    CDialogBuilder(const CDialogBuilder&) = delete;
    CDialogBuilder& operator=(const CDialogBuilder&) = delete;
    ~CDialogBuilder();

    // Builds the skin. xml is a file name under the resource folder, or XML text when it starts
    // with '<'. The Window element's settings, fonts and Default lists go to the paint manager.
    // The caller owns the returned tree (a container's Add or AttachDialog takes it); with a parent,
    // the tree is added to it. Null when the skin cannot be read or holds no control.
    CControlUI* Create(STRINGorID xml, LPCTSTR type = NULL, IDialogBuilderCallback* pCallback = NULL,
                       CPaintManagerUI* pManager = NULL, CControlUI* pParent = NULL);

    // The error of the last Create, for diagnostics.
    const CDuiString& GetLastErrorMessage() const;

private:
    CDuiString m_sError;
};

}  // namespace DuiLib

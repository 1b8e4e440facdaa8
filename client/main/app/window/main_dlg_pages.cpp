// The main window's side of the page switch: the set of pages of the token's generation, the
// firmware offer a page asks for.
#include "action_log.h"
#include "bind_flow.h"
#include "client_globals.h"
#include "job_queue.h"
#include "main_dlg.h"
#include "firmware_upgrade.h"
#include "text/record_field.h"

bool CNQLClientDlg::NewGenPagesShown() const {
    return m_detection.NewGenPages() && m_device.NewGeneration();
}

void CNQLClientDlg::EnterPage(int page) {
    if (NewGenPagesShown())
        m_pages.SwitchTo(page);
    else
        m_pages.SwitchTo1(page);
}

void CNQLClientDlg::QueueFirmwareList() {
    QueueFirmwareListJob(m_device, m_hWnd);
}

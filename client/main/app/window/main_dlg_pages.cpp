// The main window's side of the page switch: the set of pages of the token's generation, the
// firmware offer a page asks for, and the first generation's binding.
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

void CNQLClientDlg::RunBinding(int reason) {
    m_nBindReason = reason;
    OnBindCommand();
}

void CNQLClientDlg::QueueFirmwareList() {
    QueueFirmwareListJob(m_device, m_hWnd);
}

void CNQLClientDlg::OnBindCommand() {
    const BindOutcome outcome = RunBindFlow(m_hWnd, m_device.SerialAnsi(), m_nBindReason);
    if (outcome == BindOutcome::kNone) return;
    m_bBound = outcome == BindOutcome::kBound;
    m_pages.Extras().ShowBinding(m_bBound);
    if (!m_bBound) return;
    switch (m_nBindReason) {
        case 0:
            m_tabsHandler.OnTabHome();
            break;
        case 1:
            m_tabsHandler.OnTabFirmware();
            break;
        case 2:
            m_tabsHandler.OnTabBackup();
            break;
        default:
            break;
    }
}

void CNQLClientDlg::ShowBindReminder() {
    m_pages.Extras().ShowBinding(false);
    if (!RunBindPrompt(m_hWnd, 0)) return;
    m_nBindReason = 0;
    OnBindCommand();
}

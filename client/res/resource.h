// Identifiers of the client's dialog templates and their controls.
#pragma once

// Dialog base: every client dialog template carries a title band and a title text.
#define IDC_TITLE_TEXT 1342
#define IDC_TITLE_BAND 1343

// Main window (layered dialog).
#define IDD_LAYERED_DIALOG 102

// Client message box.
#define IDD_MSGBOX 190
#define IDC_MSGBOX_TEXT 1366
#define IDC_MSGBOX_CLOSE 1428
#define IDC_MSGBOX_BOTTOM_BAND 1447
#define IDC_MSGBOX_ICON 1448
#define IDC_MSGBOX_BAND 1450
#define IDC_MSGBOX_TITLE 1451

// The client program: its icon, title and tray menu.
#define IDR_MAINFRAME 128
#define IDS_APP_TITLE 103
#define IDR_TRAY_MENU 134
#define ID_TRAY_MENU_OPEN 32773
#define ID_TRAY_MENU_EXIT 32774

// Power-on password wait (first-generation token).
#define IDD_WAIT_LOGIN 153
#define IDC_WAIT_LOGIN_MESSAGE 1454
#define IDC_WAIT_LOGIN_CLOSE 1436

// Host dialogs of the main window's skinned pages: one placeholder static each.
#define IDD_HOST_FLASH_LOGIN 191
#define IDC_HOST_FLASH_LOGIN 1456
#define IDD_HOST_ACTIVE 194
#define IDC_HOST_ACTIVE 1463
#define IDD_HOST_BIND 195
#define IDC_HOST_BIND 1464
#define IDD_HOST_PWD 196
#define IDC_HOST_PWD 1465
#define IDD_HOST_BIND_STEP2 204
#define IDC_HOST_BIND_STEP2 1512
#define IDD_HOST_RESET_DEVICE 211
#define IDC_HOST_RESET_DEVICE 1514
#define IDD_HOST_FEEDBACK 212
#define IDC_HOST_FEEDBACK 1516

// The restore dialog.
#define IDD_RESTORE 141
#define IDC_RESTORE_STEP1 1601
#define IDC_RESTORE_STEP2 1602
#define IDC_RESTORE_STEP3 1603

// Firmware-upgrade waits: the note while the token waits for its key, the wait for its restart.
#define IDD_UNPIN 139
#define IDD_UPGRADE_SHOW_MSG 187
#define IDC_UNPIN_PLUG 1073
#define IDC_FIRMWARE_NOTE2 1118
#define IDC_UNPIN_TEXT 1263
#define IDC_UPGRADE_SHOW_MSG_TEXT 1265

// The first generation's backup windows: by hand, the question before an automatic one, the
// hidden run, and the note while an old token waits for the user.
#define IDD_BACKUP 127
#define IDC_BACKUP_NAME 1071
#define IDC_BACKUP_NOTE 1072
#define IDC_BACKUP_NAME_COUNT 1180
#define IDC_BACKUP_NOTE_COUNT 1181
#define IDC_BACKUP_NAME_LABEL 1620
#define IDC_BACKUP_NOTE_LABEL 1621
#define IDC_BACKUP_ICON 1622
#define IDC_BACKUP_STEP1 1623
#define IDC_BACKUP_STEP2 1624
#define IDC_BACKUP_STEP3 1625
#define IDD_AUTO_BACK_MSG 188
#define IDC_AUTO_BACK_MSG_TEXT 1626
#define IDD_AUTO_BACKUP 179
#define IDC_AUTO_BACKUP_LABEL 1450
#define IDD_BACKUP_SHOW_MSG 186
#define IDC_BACKUP_SHOW_MSG_TEXT1 1627
#define IDC_BACKUP_SHOW_MSG_TEXT2 1628

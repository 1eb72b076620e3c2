// Resource ids shared by module.rc and the code. Dialog controls keep the ids
// the tests and translations address; each dialog numbers its own controls, so
// the same number means different controls in different dialogs.
#pragma once

#define IDI_MODULE 100
#define IDB_MODULE 101

// Static labels that nothing addresses.
#define IDC_LABEL (-1)

// Start dialog "STARTDLG".
#define IDC_INSTALL 1
#define IDC_CANCEL 2
#define IDC_DESTINATION 101
#define IDC_BROWSE 102
#define IDC_INFO 103
#define IDC_PROGRESS 104
#define IDC_BITMAP 105

// License dialog "LICENSEDLG": 1 Accept, 2 Decline.
#define IDC_LICENSE_TEXT 101
#define IDC_LICENSE_BITMAP 102

// Password prompt "GETPASSWORD1": 1 OK, 2 Cancel.
#define IDC_PASSWORD 101
#define IDC_PASSWORD_NAME 102

// Next-volume prompt "ASKNEXTVOL": 1 OK, 2 Cancel.
#define IDC_VOLUME_NAME 101
#define IDC_VOLUME_BROWSE 102

// Replace prompt "REPLACEFILEDLG".
#define IDC_REPLACE_NAME 101
#define IDC_EXISTING_ICON 102
#define IDC_ARCHIVED_ICON 103
#define IDC_EXISTING_SIZE 104
#define IDC_ARCHIVED_SIZE 105
#define IDC_EXISTING_DATE 106
#define IDC_ARCHIVED_DATE 107
#define IDC_REPLACE_YES 108
#define IDC_REPLACE_NO 109
#define IDC_REPLACE_RENAME 110
#define IDC_REPLACE_YES_ALL 111
#define IDC_REPLACE_NO_ALL 112
#define IDC_REPLACE_CANCEL 113

// Rename prompt "RENAMEDLG": 1 OK, 2 Cancel.
#define IDC_RENAME_OLD 101
#define IDC_RENAME_NEW 102

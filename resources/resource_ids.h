// Resource ids shared by module.rc and the code.
#pragma once

#define IDI_MODULE 100
#define IDB_MODULE 101

// Start dialog controls.
#define IDC_INSTALL 1
#define IDC_CANCEL 2
#define IDC_DESTINATION 101
#define IDC_BROWSE 102
#define IDC_INFO 103
#define IDC_PROGRESS 104
#define IDC_BITMAP 105

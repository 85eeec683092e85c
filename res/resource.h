// Resource and control identifiers of tarvo.rc. Plain #defines: windres reads this file too.
#pragma once

#define IDD_ABOUT 100
#define IDS_ABOUT_MENU 101
#define IDD_MAIN 102
#define IDI_MAIN 128

// System menu command of the About item. The system reserves the low four bits.
#define IDM_ABOUT 0x0010

#define IDC_BURN 1001
#define IDC_VERIFY 1002
#define IDC_STATUS 1003
#define IDC_PROGRESS 1004
#define IDC_BROWSE 1005
#define IDC_SERIAL 1009
#define IDC_DEV_REVISION 1010
#define IDC_FILE_PATH 1011
#define IDC_FILE_REVISION 1012
#define IDC_DEV_BUILD 1015
#define IDC_FILE_BUILD 1016
#define IDC_DEVICE_LIST 1017
#define IDC_FILE_TIME 1018

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

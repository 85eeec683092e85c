// Resource and control identifiers of station.rc, the station window's resources. Plain
// #defines: windres reads this file too.
#pragma once

#define IDD_STATION 200
#define IDD_STATION_SETTINGS 201
#define IDD_STATION_SOCKET 202
#define IDR_STATION_MENU 203
#define IDI_STATION 128

// The station window.
#define IDC_START 1101
#define IDC_STOP 1102
#define IDC_SETTINGS 1103
#define IDC_OPEN 1104
#define IDC_IMAGE_TEXT 1105
#define IDC_TALLY 1106
#define IDC_RECORDS_TEXT 1107
#define IDC_RUN_STATE 1108
#define IDC_BANNER 1109
#define IDC_SHIFT_TEXT 1110
// The tiles: one child window per socket, IDC_TILE_FIRST + its place on the board.
#define IDC_TILE_FIRST 2000

// The menu.
#define IDM_FILE_OPEN 1201
#define IDM_FILE_SETTINGS 1202
#define IDM_FILE_EXIT 1203
#define IDM_STATION_START 1204
#define IDM_STATION_STOP 1205
#define IDM_FILE_SAVE_AS 1206

// The settings dialog.
#define IDC_SET_IMAGE 1301
#define IDC_SET_IMAGE_BROWSE 1302
#define IDC_SET_SHA256 1303
#define IDC_SET_DEVICE 1304
#define IDC_SET_SOCKETS 1305
#define IDC_SET_SOCKET_ADD 1306
#define IDC_SET_SOCKET_EDIT 1307
#define IDC_SET_SOCKET_REMOVE 1308
#define IDC_SET_MODE 1309
#define IDC_SET_RECORDS 1310
#define IDC_SET_RECORDS_BROWSE 1311
#define IDC_SET_SAVE_AS 1312
#define IDC_SET_PATH 1313
#define IDC_SET_ERROR 1314
#define IDC_SET_TAGS 1315

// The socket dialog.
#define IDC_SOCKET_NAME 1401
#define IDC_SOCKET_PORT 1402
#define IDC_SOCKET_ERROR 1403
#define IDC_SOCKET_HINT 1404
#define IDC_SOCKET_TAKE 1405

// A value the operator enters at Start.
#define IDD_STATION_ASK 203
#define IDC_ASK_PROMPT 1501
#define IDC_ASK_KEY 1502
#define IDC_ASK_VALUE 1503
#define IDC_ASK_ERROR 1504

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

// Numbers of the window's resources: the dialog templates, the icon, the
// string table and the controls beyond the dialog model's (which keep the
// numbers of dialog_model.h). Plain #defines, since the resource compiler
// reads this file too.
#pragma once

#define IDD_MAIN 102
#define IDD_STATUS 129
#define IDD_VERSION 104
#define IDD_PRODUCT_VERSIONS 105
#define IDI_PROGRAM 128
#define IDS_ABOUT_MENU 101
#define IDS_SOCKET_INIT_FAILED 103

// Template 102: the controls of the dialog model.
#define IDC_RADIO_RS232C 1000
#define IDC_RADIO_ETHERNET 1001
#define IDC_RADIO_IEEE1394 1002
#define IDC_PORT_LIST 1003
#define IDC_BAUD_LIST 1004
#define IDC_PACKAGE_PATH 1005
#define IDC_MODEL_NAME 1006
#define IDC_REVISION 1007
#define IDC_PACKAGE_KEY 1008
#define IDC_SELECT 1009
#define IDC_TARGET_FIRST 1010
#define IDC_RADIO_VERIFY 1030
#define IDC_RADIO_SUM 1031
#define IDC_RADIO_ALL 1032
#define IDC_RADIO_SELECT 1033
#define IDC_CHECK_COMM 1038
#define IDC_CHECK_VERSION 1039
#define IDC_UPDATE 1040
#define IDC_QUIT 1041
#define IDC_PORT_EDIT 1046
#define IDC_BACKUP 1047
#define IDC_IP_ADDRESS 1053
#define IDC_SKIP 1054

// Template 102: what the window shows beyond the model's controls.
#define IDC_ADVANCED 1070    // opens and closes the panel of the hidden controls
#define IDC_KEPT_GROUP 1071  // the kept parameter block, on the face while one exists
#define IDC_KEPT_TEXT 1072
#define IDC_RESTORE 1073
#define IDC_MOVE_ASIDE 1074
#define IDC_PRODUCT_VERSIONS 1075  // the product's own versions over the chosen link
#define IDC_PORT_LABEL 1076
#define IDC_IP_LABEL 1077
#define IDC_BAUD_LABEL 1078
#define IDC_FRAME_PORT_LABEL 1079
#define IDC_PANEL_FIRST 1080  // labels and groups of the panel: 1080..1089
#define IDC_COMM_GROUP 1090

// Template 129, the Status window.
#define IDC_STATUS_TEXT 1043
#define IDC_STATUS_BAR 1045
#define IDC_STATUS_NOTES 1048
#define IDC_STOP 1049

// Template 104, the version list (and 105, the product's versions).
#define IDC_VERSION_LIST 1052

// The stop question of the Status window (Yes IDYES, No IDNO, No the default).
#define IDD_STOP_QUESTION 106
#define IDC_STOP_TEXT 1056
#define IDC_STOP_DETAIL 1057

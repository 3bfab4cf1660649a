#ifndef DESKTOP_WINDOWS_INSTALLER_SETUP_RESOURCE_IDS_H_
#define DESKTOP_WINDOWS_INSTALLER_SETUP_RESOURCE_IDS_H_

// The program's icon.
#define IDI_INSTALLER 1

// The main dialog and the options dialog, its child.
#define IDD_MAIN 101
#define IDD_OPTIONS 138

// The branding JSON, resource type "TXT".
#define IDR_BRANDING 133

// The languages of the UI strings, one tag a line, resource type "TXT".
#define IDR_LANGUAGES 134

// The window's background ("JPG"), logo and error overlay ("PNG").
#define IDR_BACKGROUND 139
#define IDR_LOGO 140
#define IDR_ERROR_OVERLAY 141

// The terms of service, UTF-8, resource type "TXT".
#define IDR_TERMS 142

// Controls of the main dialog.
#define IDC_LOGO 1000
#define IDC_OPTIONS_BUTTON 1001
#define IDC_CANCEL_BUTTON 1002
#define IDC_ACCEPT_BUTTON 1003
#define IDC_FULL_INSTALLER_BUTTON 1004
#define IDC_TRY_AGAIN_BUTTON 1005
#define IDC_UNINSTALL_BUTTON 1006
#define IDC_SLOGAN 1007
#define IDC_TERMS_NOTICE 1008
#define IDC_THANK_YOU 1009
#define IDC_INSTALL_FAILED 1010
#define IDC_STATUS_TEXT 1011
#define IDC_TERMS_TEXT 1012
#define IDC_BACK_BUTTON 1013
#define IDC_MAIN_FOLDER_BOX 1017
#define IDC_MAIN_BROWSE_BUTTON 1019
#define IDC_PROGRESS_BAR 1025
#define IDC_RED_TEXT 1028
#define IDC_UNINSTALL_QUESTION 1029
#define IDC_DELETE_USER_DATA 1030
#define IDC_UNINSTALL_FAILED 1038

// Controls of the options dialog.
#define IDC_LANGUAGE_BOX 1014
#define IDC_INSTALL_MODE_BOX 1015
#define IDC_FOLDER_BOX 1016
#define IDC_CHANGE_BUTTON 1018
#define IDC_DEFAULT_BROWSER 1022
#define IDC_IMPORT_DATA 1023
#define IDC_USAGE_STATS 1024
#define IDC_INVALID_FOLDER 1027
#define IDC_LANGUAGE_LABEL 1031
#define IDC_INSTALL_MODE_LABEL 1032
#define IDC_FOLDER_LABEL 1033
#define IDC_REPLACE_32_BIT 1039

#endif  // DESKTOP_WINDOWS_INSTALLER_SETUP_RESOURCE_IDS_H_

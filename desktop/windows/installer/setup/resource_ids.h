#ifndef DESKTOP_WINDOWS_INSTALLER_SETUP_RESOURCE_IDS_H_
#define DESKTOP_WINDOWS_INSTALLER_SETUP_RESOURCE_IDS_H_

// The branding JSON, resource type "TXT".
#define IDR_BRANDING 133

// The languages of the UI strings, one name a line, resource type "TXT".
#define IDR_LANGUAGES 134

#endif  // DESKTOP_WINDOWS_INSTALLER_SETUP_RESOURCE_IDS_H_

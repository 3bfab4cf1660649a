// The record of what one installation placed on the machine: the install
// folder and its working sub-folder, the installed files, the registry
// values written through registry entry templates, the shortcuts, the
// installed components, the product version, an installation id and three
// flags. An upgrade, a status check or an uninstallation reads it back to
// learn what is there.
//
// On disk it is "installation_status.xml" in the install folder (older
// installations wrote "zorvi_install_log.xml" in the same format), shown
// here condensed:
//
//   <?xml version="1.0"?>
//   <install_log version="..." copy_only="False" all_users="True"
//                pinned="False" app_id="...">
//    <path subfolder="...">install folder</path>
//    <files><file>relative path</file>...</files>
//    <root_files>...</root_files>                       (when not empty)
//    <registry hive="HKLM"><key path="..." clean="1">
//      <value name="..." type="REG_SZ">data</value></key></registry>
//    <registry hive="HKCU">...</registry>               (each when not empty)
//    <shortcut type="SC_DEST_COMMON_DESKTOP">path</shortcut>   (0 to 3)
//    <components><component><name>..</name><path>..</path></component>
//    </components>                                      (when not empty)
//   </install_log>
//
// The file itself has one element a line, one space of indent per level,
// and line-feed line ends.

#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_INSTALL_LOG_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_INSTALL_LOG_H_

#include <stdint.h>
#include <windows.h>

#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/macros.h"
#include "base/strings/string16.h"
#include "desktop/windows/installer/service/xml/xml_document.h"

namespace installer {

// Owns the XML document of one InstallLog::Load(), Parse() or Save() call.
class InstallLogXml {
 public:
  InstallLogXml();
  ~InstallLogXml();

  XmlDocument* document() { return &document_; }

 private:
  XmlDocument document_;

  DISALLOW_COPY_AND_ASSIGN(InstallLogXml);
};

struct InstallLog {
  // One registry value, with its data in the text form of the log.
  struct RegistryValue {
    RegistryValue();
    RegistryValue(const std::string& type,
                  const std::string& name,
                  const std::string& data);
    RegistryValue(const RegistryValue& other);
    ~RegistryValue();

    // A registry type name: "REG_SZ", "REG_DWORD", ...
    std::string type;
    // Empty for the key's default value.
    std::string name;
    // REG_SZ, REG_EXPAND_SZ: the text; REG_BINARY: the bytes in hexadecimal,
    // comma-separated ("01,ab,00"); REG_DWORD: eight hexadecimal digits
    // ("000000ff"); other types: empty.
    std::string data;
  };

  struct RegistryKey {
    RegistryKey();
    RegistryKey(const RegistryKey& other);
    ~RegistryKey();

    // How thoroughly an uninstallation cleans the key up: the largest level
    // recorded for it.
    int32_t clean;
    // Relative to the hive.
    std::string path;
    std::vector<RegistryValue> values;
  };

  struct Component {
    Component();
    Component(const std::string& name, const base::FilePath& path);
    Component(const Component& other);
    ~Component();

    std::string name;
    base::FilePath path;
  };

  typedef std::vector<RegistryKey> RegistryList;

  InstallLog();
  InstallLog(const InstallLog& other);
  InstallLog& operator=(const InstallLog& other);
  ~InstallLog();

  // The largest install log read or written, in bytes. The log of a
  // 30,000-file package with paths of 100 characters is 3.5 MB; this
  // leaves room for paths of 180 characters on average. Parsing time grows
  // faster than the size and the file lies in a folder the user may write,
  // so a larger one is refused rather than read for minutes.
  static const size_t kMaxFileSize = 6 * 1024 * 1024;

  // Reads the file at |path| into |log|. The file lists, components and
  // registry lists are replaced; any other field that the file does not
  // give keeps its value. A file that cannot be read or does not follow the
  // format gives false and a log line, and leaves |log| cleared (as newly
  // constructed), never half read.
  static bool Load(InstallLog* log, const base::FilePath& path);
  static bool Load(InstallLogXml* xml,
                   InstallLog* log,
                   const base::FilePath& path);

  // The reading half of Load(), on the document of |xml| already loaded.
  // Same rules as Load().
  static bool Parse(InstallLogXml* xml, InstallLog* log);

  // Writes |log| to the file at |path|, replacing it whole: the text goes to
  // a temporary file first, so that a crash while saving never leaves a
  // truncated log behind. That file has the name the install folder's jobs
  // know (base::ImportantFileWriter::TempFile::kOwnedName), so a process
  // ended while saving leaves nothing they do not remove. False, with a log
  // line, on failure, and for a log larger than kMaxFileSize, which could
  // not be read back.
  static bool Save(const InstallLog& log, const base::FilePath& path);
  static bool Save(InstallLogXml* xml,
                   const InstallLog& log,
                   const base::FilePath& path);

  // The installation is a plain copy of the files.
  bool copy_only;
  // For all users; also chooses the shortcut type names written.
  bool all_users;
  // The browser was pinned to the taskbar.
  bool pinned;
  std::string app_id;
  // The install folder.
  base::FilePath path;
  // The folder inside it that holds the installed version.
  base::FilePath subfolder;
  std::string version;
  // Empty when there is no such shortcut.
  base::FilePath desktop_shortcut;
  base::FilePath start_menu_shortcut;
  base::FilePath quick_launch_shortcut;
  // Relative paths of the package's "files_list" and "root_files_list".
  std::vector<base::FilePath> files;
  std::vector<base::FilePath> root_files;
  std::vector<Component> components;
  RegistryList hklm_registry;
  RegistryList hkcu_registry;
};

// Records in |list| one registry value written under one hive: |key| and
// |name| are the key path and value name, |data| and |size| (in bytes) the
// data as it is written, |type| its registry type. A key already in the list
// (compared without regard to ASCII case, newest first) gets the value and
// keeps the larger of the two clean levels; otherwise a new key is
// appended. REG_DELETE_VALUE and unknown types record nothing. String data
// ends at its first NUL or after |size| bytes, whichever comes first.
void AddToRegistryLog(InstallLog::RegistryList* list,
                      const base::string16& key,
                      const base::string16& name,
                      const void* data,
                      DWORD type,
                      DWORD size,
                      int32_t clean);

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_INSTALL_LOG_H_

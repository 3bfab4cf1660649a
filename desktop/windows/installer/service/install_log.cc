/*
 * Turns an install log into an XML file and back. Save() has BuildDocument() lay out the elements,
 * renders them to text in memory and then writes the file; Load() and Parse() run a LogReader over
 * a loaded document and pass on its result only if the whole document was accepted. Both
 * directions move a single cursor inside the XmlDocument, so the readers of inner elements must
 * leave it where they found it. AddToRegistryLog() stands apart: it fills the registry lists of a
 * log in memory, one value per call.
 */
#include "desktop/windows/installer/service/install_log.h"

#include <string.h>

#include <algorithm>

#include "base/files/file_util.h"
#include "base/files/important_file_writer.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversions.h"

namespace installer {

namespace {

// Indexed by the registry type code.
const char* const kRegistryTypeNames[] = {
    "REG_NONE",
    "REG_SZ",
    "REG_EXPAND_SZ",
    "REG_BINARY",
    "REG_DWORD",
    "REG_DWORD_BIG_ENDIAN",
    "REG_LINK",
    "REG_MULTI_SZ",
    "REG_RESOURCE_LIST",
    "REG_FULL_RESOURCE_DESCRIPTOR",
    "REG_RESOURCE_REQUIREMENTS_LIST",
    "REG_QWORD",
};

// The reader compares with the first of these exactly, so "true" or "1" in a file counts as false.
const char kTrue[] = "True";
const char kFalse[] = "False";

// These names are the file format: BuildDocument() writes them and LogReader matches them with
// case, so a changed string no longer fits the logs already on disk.
const char kElementInstallLog[] = "install_log";
const char kElementPath[] = "path";
const char kElementFiles[] = "files";
const char kElementRootFiles[] = "root_files";
const char kElementFile[] = "file";
const char kElementRegistry[] = "registry";
const char kElementKey[] = "key";
const char kElementValue[] = "value";
const char kElementShortcut[] = "shortcut";
const char kElementComponents[] = "components";
const char kElementComponent[] = "component";
const char kElementName[] = "name";

const char kAttributeVersion[] = "version";
const char kAttributeCopyOnly[] = "copy_only";
const char kAttributeAllUsers[] = "all_users";
const char kAttributePinned[] = "pinned";
const char kAttributeAppId[] = "app_id";
const char kAttributeSubfolder[] = "subfolder";
const char kAttributeHive[] = "hive";
const char kAttributePath[] = "path";
const char kAttributeClean[] = "clean";
const char kAttributeName[] = "name";
const char kAttributeType[] = "type";

const char kHiveHklm[] = "HKLM";
const char kHiveHkcu[] = "HKCU";

// Desktop and menu have two names each. |all_users| chooses between them when writing, while the
// reader takes either one whatever the flag says.
const char kShortcutDesktop[] = "SC_DEST_DESKTOP";
const char kShortcutCommonDesktop[] = "SC_DEST_COMMON_DESKTOP";
const char kShortcutMenu[] = "SC_DEST_MENU";
const char kShortcutCommonMenu[] = "SC_DEST_COMMON_MENU";
const char kShortcutQuickLaunch[] = "SC_DEST_QUICK_LAUNCH";

// Matches the whole name with case: "REG_SZ" is known, "reg_sz" is not.
bool IsKnownRegistryType(const std::string& name) {
  for (const char* known : kRegistryTypeNames) {
    if (name == known)
      return true;
  }
  return false;
}

// Gives registry data the text form the log keeps; |size| is in bytes. Null data and types without
// a case of their own, such as REG_MULTI_SZ or REG_QWORD, give an empty string.
std::string RegistryDataText(const void* data, DWORD type, DWORD size) {
  if (!data)
    return std::string();
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
      // Six bytes make three UTF-16 units; an odd last byte is dropped.
      base::string16 text(size / sizeof(base::char16), 0);
      memcpy(&text[0], data, text.size() * sizeof(base::char16));
      // Registry strings may come with or without a terminator. Without one find() returns npos
      // and min() keeps the full length; the units 'a', 0, 'b' are cut to "a".
      text.resize(std::min(text.size(), text.find(base::char16())));
      return base::WideToUTF8(text);
    }
    case REG_BINARY: {
      std::string text;
      const uint8_t* bytes = static_cast<const uint8_t*>(data);
      // The comma goes before every byte but the first: 0x01 0xAB becomes "01,ab".
      for (DWORD i = 0; i < size; ++i)
        text += base::StringPrintf(i ? ",%.2x" : "%.2x", bytes[i]);
      return text;
    }
    case REG_DWORD: {
      // Fewer than four bytes are no number at all.
      if (size < sizeof(uint32_t))
        return std::string();
      uint32_t number;
      // Copied rather than cast, since |data| need not be aligned for a 32-bit read. The number 10
      // becomes "0000000a".
      memcpy(&number, data, sizeof(number));
      return base::StringPrintf("%.8x", number);
    }
    default:
      return std::string();
  }
}

// A path as the file holds it: UTF-8, stripped of white space at both ends,
// cut at its first NUL.
base::FilePath PathFromText(const std::string& text) {
  base::string16 wide;
  base::TrimWhitespace(base::UTF8ToWide(text), base::TRIM_ALL, &wide);
  return base::FilePath(wide);
}

std::string PathToText(const base::FilePath& path) {
  return base::WideToUTF8(path.value());
}

const char* BoolToText(bool value) {
  return value ? kTrue : kFalse;
}

// Walks a loaded document into an InstallLog. Every failure names its cause
// in |error_|.
class LogReader {
 public:
  LogReader(XmlDocument* xml, InstallLog* log) : xml_(xml), log_(log) {}

  bool Read();

  const std::string& error() const { return error_; }

 private:
  // Returns false so that a caller can record the cause and give up in one expression, as in
  // |call() || Fail(...)|.
  bool Fail(const std::string& error) {
    error_ = error;
    return false;
  }

  // Each of these sets |*found| to whether an element was there; they fail
  // only when a platform call fails.
  bool ToFirstChild(bool* found) { return Move(xml_->ToFirstChild(), found); }
  bool ToNextSibling(bool* found) { return Move(xml_->ToNextSibling(), found); }
  // Splits the outcomes of a move in two: FAILED ends the read, while any other result but MOVED
  // just clears |*found| and leaves it to the caller whether the element was needed.
  bool Move(XmlDocument::MoveResult result, bool* found) {
    *found = result == XmlDocument::MOVED;
    return result != XmlDocument::FAILED || Fail("cannot walk the document");
  }
  // Unlike the moves above, a missing parent is an error, since the readers go up only after they
  // went down.
  bool ToParent() {
    return xml_->ToParent() == XmlDocument::MOVED ||
           Fail("cannot walk the document");
  }

  bool Name(std::string* name) {
    return xml_->GetNodeName(name) || Fail("cannot read an element name");
  }
  bool Text(std::string* text) {
    return xml_->GetText(text) || Fail("cannot read the text of an element");
  }
  // |element| serves the message alone. The attribute is read from the node under the cursor, so
  // this has to come before a move to a child.
  bool RequiredAttribute(const char* element,
                         const char* attribute,
                         std::string* value) {
    return xml_->GetAttribute(attribute, value) ||
           Fail(std::string("<") + element + "> lacks the attribute \"" +
                attribute + "\"");
  }

  bool ReadInstallLog();
  bool ReadFileList(const char* element,
                    bool allow_empty,
                    std::vector<base::FilePath>* files);
  bool ReadRegistry();
  bool ReadKey(InstallLog::RegistryList* list);
  bool ReadShortcut();
  bool ReadComponents();

  // Both pointers are borrowed and must outlive the reader. The cursor all methods share is inside
  // |xml_|.
  XmlDocument* xml_;
  InstallLog* log_;
  std::string error_;
};

// Expects the cursor on the document node, so that the first child is the document element.
bool LogReader::Read() {
  bool found;
  std::string name;
  if (!ToFirstChild(&found))
    return false;
  if (!found)
    return Fail("the document has no element");
  if (!Name(&name))
    return false;
  if (name != kElementInstallLog)
    return Fail("the document element is <" + name + ">, not <install_log>");
  return ReadInstallLog();
}

// Takes the children of <install_log> in one fixed order: <path>, <files>, at most one
// <root_files>, any number of <registry>, any number of <shortcut>, at most one <components>.
// BuildDocument() writes in this order, so a change to one needs the matching change in the other.
// |found| and |name| carry the next unread sibling from step to step.
bool LogReader::ReadInstallLog() {
  std::string value;
  if (!RequiredAttribute(kElementInstallLog, kAttributeVersion,
                         &log_->version)) {
    return false;
  }
  // The result is ignored because this attribute is optional, unlike the version and the flags: a
  // log without it still loads.
  xml_->GetAttribute(kAttributeAppId, &log_->app_id);
  const struct {
    const char* name;
    bool* field;
  } kFlags[] = {
      {kAttributeCopyOnly, &log_->copy_only},
      {kAttributeAllUsers, &log_->all_users},
      {kAttributePinned, &log_->pinned},
  };
  // A missing flag fails the read, but its text is not checked: any text other than "True" clears
  // the field.
  for (const auto& flag : kFlags) {
    if (!RequiredAttribute(kElementInstallLog, flag.name, &value))
      return false;
    *flag.field = value == kTrue;
  }

  bool found;
  std::string name;
  if (!ToFirstChild(&found))
    return false;
  if (!found || !Name(&name) || name != kElementPath)
    return Fail("<install_log> does not begin with <path>");
  if (xml_->GetAttribute(kAttributeSubfolder, &value))
    log_->subfolder = PathFromText(value);
  if (!Text(&value))
    return false;
  log_->path = PathFromText(value);

  if (!ToNextSibling(&found))
    return false;
  if (!found || !Name(&name) || name != kElementFiles)
    return Fail("<path> is not followed by <files>");
  // A log of an installation without files has an empty <files>.
  if (!ReadFileList(kElementFiles, true, &log_->files))
    return false;

  // |name| is read only when there is a sibling. At the end it still holds an earlier name, so the
  // tests of |name| from here on look at |found| first.
  if (!ToNextSibling(&found) || (found && !Name(&name)))
    return false;
  if (found && name == kElementRootFiles) {
    if (!ReadFileList(kElementRootFiles, false, &log_->root_files) ||
        !ToNextSibling(&found) || (found && !Name(&name))) {
      return false;
    }
  }
  // The loops below just stop at a name that is not theirs, so the checks between them are what
  // refuses an unknown or misplaced element. A <registry> after a <shortcut>, for example, ends in
  // the error "after the shortcuts".
  if (found && name != kElementRegistry && name != kElementShortcut &&
      name != kElementComponents) {
    return Fail("unexpected <" + name + "> after the file lists");
  }

  // Several <registry> elements for one hive add to the same list, in document order.
  while (found && name == kElementRegistry) {
    if (!ReadRegistry() || !ToNextSibling(&found) || (found && !Name(&name)))
      return false;
  }
  if (found && name != kElementShortcut && name != kElementComponents)
    return Fail("unexpected <" + name + "> after the registry");

  while (found && name == kElementShortcut) {
    if (!ReadShortcut() || !ToNextSibling(&found) || (found && !Name(&name)))
      return false;
  }
  if (found && name != kElementComponents)
    return Fail("unexpected <" + name + "> after the shortcuts");

  if (found) {
    if (!ReadComponents() || !ToNextSibling(&found))
      return false;
    if (found)
      return Fail("<components> is not the last element of <install_log>");
  }
  return true;
}

bool LogReader::ReadFileList(const char* element,
                             bool allow_empty,
                             std::vector<base::FilePath>* files) {
  bool found;
  if (!ToFirstChild(&found))
    return false;
  // Without a child the cursor never left the list element, so this way out needs no ToParent().
  if (!found) {
    return allow_empty || Fail(std::string("<") + element + "> lists no file");
  }
  std::string name;
  std::string text;
  while (found) {
    if (!Name(&name))
      return false;
    if (name != kElementFile)
      return Fail("unexpected <" + name + "> in <" + element + ">");
    if (!Text(&text))
      return false;
    files->push_back(PathFromText(text));
    if (!ToNextSibling(&found))
      return false;
  }
  return ToParent();
}

// Picks the list by hive, then appends the keys to it. A hive without keys has to be left out of
// the file, since an empty <registry> is refused.
bool LogReader::ReadRegistry() {
  std::string hive;
  if (!RequiredAttribute(kElementRegistry, kAttributeHive, &hive))
    return false;
  InstallLog::RegistryList* list;
  if (hive == kHiveHklm)
    list = &log_->hklm_registry;
  else if (hive == kHiveHkcu)
    list = &log_->hkcu_registry;
  else
    return Fail("unknown registry hive \"" + hive + "\"");

  bool found;
  if (!ToFirstChild(&found))
    return false;
  if (!found)
    return Fail("<registry> holds no key");
  std::string name;
  while (found) {
    if (!Name(&name))
      return false;
    if (name != kElementKey)
      return Fail("unexpected <" + name + "> in <registry>");
    if (!ReadKey(list) || !ToNextSibling(&found))
      return false;
  }
  return ToParent();
}

// Adds the key to |list| only once all its values were read. A key without values is valid; the
// cursor then stayed on <key>, which is why ToParent() is called only in the branch that went
// down.
bool LogReader::ReadKey(InstallLog::RegistryList* list) {
  InstallLog::RegistryKey key;
  std::string clean;
  if (!RequiredAttribute(kElementKey, kAttributePath, &key.path) ||
      !RequiredAttribute(kElementKey, kAttributeClean, &clean)) {
    return false;
  }
  int number;
  // The whole text must be a number that fits an int: "2" and "-1" pass, while "", "2x" and
  // "99999999999" fail.
  if (!base::StringToInt(clean, &number))
    return Fail("bad clean level \"" + clean + "\" of key " + key.path);
  key.clean = number;

  bool found;
  if (!ToFirstChild(&found))
    return false;
  if (found) {
    std::string name;
    std::string text;
    while (found) {
      InstallLog::RegistryValue value;
      if (!Name(&name))
        return false;
      if (name != kElementValue)
        return Fail("unexpected <" + name + "> in key " + key.path);
      if (!RequiredAttribute(kElementValue, kAttributeName, &value.name) ||
          !RequiredAttribute(kElementValue, kAttributeType, &value.type)) {
        return false;
      }
      if (!IsKnownRegistryType(value.type))
        return Fail("unknown registry type \"" + value.type + "\"");
      if (!Text(&text))
        return false;
      // The data is not checked against its type. It loses ASCII white space at both ends, so data
      // of blanks alone loads as an empty string.
      base::TrimWhitespaceASCII(text, base::TRIM_ALL, &value.data);
      key.values.push_back(value);
      if (!ToNextSibling(&found))
        return false;
    }
    if (!ToParent())
      return false;
  }
  list->push_back(key);
  return true;
}

// The common and the per-user name fill the same field, so which of them the file used is not
// kept; BuildDocument() chooses again by |all_users|. A second shortcut for the same field
// overwrites the first.
bool LogReader::ReadShortcut() {
  std::string type;
  std::string text;
  if (!RequiredAttribute(kElementShortcut, kAttributeType, &type) ||
      !Text(&text)) {
    return false;
  }
  base::FilePath* field;
  if (type == kShortcutDesktop || type == kShortcutCommonDesktop)
    field = &log_->desktop_shortcut;
  else if (type == kShortcutMenu || type == kShortcutCommonMenu)
    field = &log_->start_menu_shortcut;
  else if (type == kShortcutQuickLaunch)
    field = &log_->quick_launch_shortcut;
  else
    return Fail("unknown shortcut type \"" + type + "\"");
  *field = PathFromText(text);
  return true;
}

// Each round visits <component>, its <name> and its <path>, goes up to <component> and on to the
// next sibling; the last ToParent() returns to <components>. The inner moves reuse |found|, so it
// means "another component" again only after the ToNextSibling() that ends the round.
bool LogReader::ReadComponents() {
  bool found;
  if (!ToFirstChild(&found))
    return false;
  if (!found)
    return Fail("<components> holds no component");
  std::string name;
  std::string text;
  while (found) {
    InstallLog::Component component;
    if (!Name(&name))
      return false;
    if (name != kElementComponent)
      return Fail("unexpected <" + name + "> in <components>");
    if (!ToFirstChild(&found))
      return false;
    if (!found || !Name(&name) || name != kElementName)
      return Fail("<component> does not begin with <name>");
    if (!Text(&component.name) || !ToNextSibling(&found))
      return false;
    if (!found || !Name(&name) || name != kElementPath)
      return Fail("<name> of a component is not followed by <path>");
    if (!Text(&text))
      return false;
    component.path = PathFromText(text);
    log_->components.push_back(component);
    if (!ToParent() || !ToNextSibling(&found))
      return false;
  }
  return ToParent();
}

// Builds the document of |log| under the cursor of |xml|, the document
// node.
bool BuildDocument(const InstallLog& log, XmlDocument* xml) {
  // AddChild() puts the cursor on the new element and Up() leaves it, so the elements below pair
  // the two. <install_log> gets no Up(), because everything that follows belongs inside it.
  if (!xml->AddChild(kElementInstallLog) ||
      !xml->SetAttribute(kAttributeVersion, log.version) ||
      !xml->SetAttribute(kAttributeCopyOnly, BoolToText(log.copy_only)) ||
      !xml->SetAttribute(kAttributeAllUsers, BoolToText(log.all_users)) ||
      !xml->SetAttribute(kAttributePinned, BoolToText(log.pinned)) ||
      !xml->SetAttribute(kAttributeAppId, log.app_id)) {
    return false;
  }

  if (!xml->AddChild(kElementPath) ||
      !xml->SetAttribute(kAttributeSubfolder, PathToText(log.subfolder)) ||
      !xml->SetText(PathToText(log.path)) || !xml->Up()) {
    return false;
  }

  // |always| mirrors the reader, which demands <files> even when it is empty but refuses an empty
  // <root_files>.
  const struct {
    const char* element;
    const std::vector<base::FilePath>* files;
    bool always;
  } kFileLists[] = {
      {kElementFiles, &log.files, true},
      {kElementRootFiles, &log.root_files, false},
  };
  for (const auto& list : kFileLists) {
    if (list.files->empty() && !list.always)
      continue;
    if (!xml->AddChild(list.element))
      return false;
    for (const base::FilePath& file : *list.files) {
      if (!xml->AddChild(kElementFile) || !xml->SetText(PathToText(file)) ||
          !xml->Up()) {
        return false;
      }
    }
    if (!xml->Up())
      return false;
  }

  const struct {
    const char* hive;
    const InstallLog::RegistryList* keys;
  } kHives[] = {
      {kHiveHklm, &log.hklm_registry},
      {kHiveHkcu, &log.hkcu_registry},
  };
  // A hive without keys is skipped, because ReadRegistry() would refuse its element and with it
  // the whole log.
  for (const auto& hive : kHives) {
    if (hive.keys->empty())
      continue;
    if (!xml->AddChild(kElementRegistry) ||
        !xml->SetAttribute(kAttributeHive, hive.hive)) {
      return false;
    }
    for (const InstallLog::RegistryKey& key : *hive.keys) {
      if (!xml->AddChild(kElementKey) ||
          !xml->SetAttribute(kAttributePath, key.path) ||
          !xml->SetAttribute(kAttributeClean, base::IntToString(key.clean))) {
        return false;
      }
      for (const InstallLog::RegistryValue& value : key.values) {
        if (!xml->AddChild(kElementValue) ||
            !xml->SetAttribute(kAttributeName, value.name) ||
            !xml->SetAttribute(kAttributeType, value.type) ||
            !xml->SetText(value.data) || !xml->Up()) {
          return false;
        }
      }
      if (!xml->Up())
        return false;
    }
    if (!xml->Up())
      return false;
  }

  // With |all_users| set the first two entries become "SC_DEST_COMMON_DESKTOP" and
  // "SC_DEST_COMMON_MENU"; quick launch has one name in both cases. An empty path stands for no
  // shortcut and writes nothing.
  const struct {
    const char* type;
    const base::FilePath* path;
  } kShortcuts[] = {
      {log.all_users ? kShortcutCommonDesktop : kShortcutDesktop,
       &log.desktop_shortcut},
      {log.all_users ? kShortcutCommonMenu : kShortcutMenu,
       &log.start_menu_shortcut},
      {kShortcutQuickLaunch, &log.quick_launch_shortcut},
  };
  for (const auto& shortcut : kShortcuts) {
    if (shortcut.path->empty())
      continue;
    if (!xml->AddChild(kElementShortcut) ||
        !xml->SetAttribute(kAttributeType, shortcut.type) ||
        !xml->SetText(PathToText(*shortcut.path)) || !xml->Up()) {
      return false;
    }
  }

  if (!log.components.empty()) {
    if (!xml->AddChild(kElementComponents))
      return false;
    for (const InstallLog::Component& component : log.components) {
      // <name> and <path> are siblings, so each is left before the next step; the third Up()
      // leaves <component>.
      if (!xml->AddChild(kElementComponent) || !xml->AddChild(kElementName) ||
          !xml->SetText(component.name) || !xml->Up() ||
          !xml->AddChild(kElementPath) ||
          !xml->SetText(PathToText(component.path)) || !xml->Up() ||
          !xml->Up()) {
        return false;
      }
    }
    if (!xml->Up())
      return false;
  }
  return true;
}

// Parses the loaded document of |xml| into |log|, which is replaced only
// on success; on failure it is cleared and |error| names the cause.
bool ParseInto(InstallLogXml* xml, InstallLog* log, std::string* error) {
  InstallLog parsed(*log);
  parsed.files.clear();
  parsed.root_files.clear();
  parsed.components.clear();
  parsed.hklm_registry.clear();
  parsed.hkcu_registry.clear();
  LogReader reader(xml->document(), &parsed);
  if (!reader.Read()) {
    *error = reader.error();
    *log = InstallLog();
    return false;
  }
  *log = parsed;
  return true;
}

}  // namespace

InstallLogXml::InstallLogXml() {}

InstallLogXml::~InstallLogXml() {}

InstallLog::RegistryValue::RegistryValue() {}

InstallLog::RegistryValue::RegistryValue(const std::string& type,
                                         const std::string& name,
                                         const std::string& data)
    : type(type), name(name), data(data) {}

InstallLog::RegistryValue::RegistryValue(const RegistryValue& other) = default;

InstallLog::RegistryValue::~RegistryValue() {}

InstallLog::RegistryKey::RegistryKey() : clean(0) {}

InstallLog::RegistryKey::RegistryKey(const RegistryKey& other) = default;

InstallLog::RegistryKey::~RegistryKey() {}

InstallLog::Component::Component() {}

InstallLog::Component::Component(const std::string& name,
                                 const base::FilePath& path)
    : name(name), path(path) {}

InstallLog::Component::Component(const Component& other) = default;

InstallLog::Component::~Component() {}

// A failed load resets the caller's log to these values, so |all_users| then reads as true.
InstallLog::InstallLog() : copy_only(false), all_users(true), pinned(false) {}

InstallLog::InstallLog(const InstallLog& other) = default;

InstallLog& InstallLog::operator=(const InstallLog& other) = default;

InstallLog::~InstallLog() {}

// static
bool InstallLog::Load(InstallLog* log, const base::FilePath& path) {
  InstallLogXml xml;
  return Load(&xml, log, path);
}

// static
bool InstallLog::Load(InstallLogXml* xml,
                      InstallLog* log,
                      const base::FilePath& path) {
  // Save() refuses to write more than the same limit, so a log it wrote is not turned away here
  // for its size.
  if (!xml->document()->Load(path, kMaxFileSize)) {
    // A missing log is only worth a verbose note, while one that exists but does not load gets a
    // warning.
    if (!base::PathExists(path)) {
      VLOG(1) << "No install log at " << path;
    } else {
      LOG(WARNING) << "Install log " << path
                   << " cannot be read or is not well-formed XML";
    }
    *log = InstallLog();
    return false;
  }
  std::string error;
  if (!ParseInto(xml, log, &error)) {
    LOG(WARNING) << "Install log " << path << " is not valid: " << error;
    return false;
  }
  return true;
}

// static
bool InstallLog::Parse(InstallLogXml* xml, InstallLog* log) {
  // Starts from a document already loaded in |xml|, so unlike Load() it touches no file.
  std::string error;
  if (!ParseInto(xml, log, &error)) {
    LOG(WARNING) << "Install log is not valid: " << error;
    return false;
  }
  return true;
}

// static
bool InstallLog::Save(const InstallLog& log, const base::FilePath& path) {
  InstallLogXml xml;
  return Save(&xml, log, path);
}

// static
bool InstallLog::Save(InstallLogXml* xml,
                      const InstallLog& log,
                      const base::FilePath& path) {
  XmlDocument* document = xml->document();
  if (!document->Create()) {
    LOG(ERROR) << "Cannot create an XML document for the install log";
    return false;
  }
  // The whole text is made and measured before |path| is touched, so a log that fails one of these
  // checks leaves an existing file as it was.
  std::string text;
  if (!BuildDocument(log, document) || !document->SaveFormatted(&text)) {
    LOG(ERROR) << "Cannot write the install log as XML: it holds text that "
                  "XML cannot carry";
    return false;
  }
  if (text.size() > kMaxFileSize) {
    LOG(ERROR) << "The install log is too large to write";
    return false;
  }
  // The status file lies in an install folder, whose jobs remove what a
  // write that was ended left by its name.
  if (!base::ImportantFileWriter::WriteFileAtomically(
          path, text, base::ImportantFileWriter::TempFile::kOwnedName)) {
    LOG(ERROR) << "Failed to write the install log to " << path;
    return false;
  }
  return true;
}

// Records one registry value under its key, adding the key at the end of |list| if it is new. The
// value is appended without a search for an earlier one of the same name, so a value set twice is
// logged twice.
void AddToRegistryLog(InstallLog::RegistryList* list,
                      const base::string16& key,
                      const base::string16& name,
                      const void* data,
                      DWORD type,
                      DWORD size,
                      int32_t clean) {
  // Covers REG_DELETE_VALUE (0xFFFFFFFF), which writes no value.
  if (type >= arraysize(kRegistryTypeNames))
    return;
  const std::string key_path = base::WideToUTF8(key);
  InstallLog::RegistryKey* entry = nullptr;
  // Goes from the newest key back, so values written in a row to one key find it at once. Case is
  // ignored for ASCII letters only: "SOFTWARE\App" joins an entry "Software\App", which keeps its
  // first spelling.
  for (auto it = list->rbegin(); it != list->rend(); ++it) {
    if (base::EqualsCaseInsensitiveASCII(it->path, key_path)) {
      entry = &*it;
      // The level of a key can rise but not drop: 1 followed by 0 stays 1, and 1 followed by 2
      // becomes 2.
      entry->clean = std::max(entry->clean, clean);
      break;
    }
  }
  if (!entry) {
    list->emplace_back();
    entry = &list->back();
    entry->clean = clean;
    entry->path = key_path;
  }
  // The check at the top keeps |type| inside the table, whose last index is 11, REG_QWORD. A type
  // that has no text form is still logged, by its name and with empty data.
  entry->values.emplace_back(kRegistryTypeNames[type], base::WideToUTF8(name),
                             RegistryDataText(data, type, size));
}

}  // namespace installer

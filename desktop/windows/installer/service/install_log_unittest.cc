/*
 * Checks that an install log is written in one exact text form, read back to the same fields, and
 * refused when malformed or too large, and that registry writes are turned into log records
 * correctly. MakeFullLog() builds its registry lists mostly through AddToRegistryLog(), so the
 * file tests also depend on that function. Each fixture test saves or writes one file in its own
 * temporary folder, loads it, and compares field by field with ExpectSameLog(). Hand-written XML
 * covers what Save() does not produce. The AddToRegistryLog tests at the end use only an in-memory
 * list and need neither COM nor a folder.
 */
#include "desktop/windows/installer/service/install_log.h"

#include <windows.h>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/test_source_root.h"
#include "base/win/scoped_com_initializer.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

base::FilePath GetTestDataPath(const wchar_t* name) {
  return base::GetTestSourceRoot()
      .Append(L"test")
      .Append(L"data")
      .Append(L"install_log")
      .Append(name);
}

// Takes UTF-8, not the system code page, so a non-ASCII letter has to be spelled as its UTF-8
// bytes: "\xC3\xB6" for o with diaeresis.
base::FilePath Path(const char* utf8) {
  return base::FilePath(base::UTF8ToWide(utf8));
}

// Order counts: keys and values are compared by index, so the same records in another order fail.
// The size checks are ASSERTs because the loops index both lists by the expected size; a failed
// one leaves only this function, and the caller carries on.
void ExpectSameValues(const InstallLog::RegistryList& expected,
                      const InstallLog::RegistryList& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    // Adds the key path to the failure messages of this iteration, since the indexes alone would
    // not tell which key differs.
    SCOPED_TRACE(expected[i].path);
    EXPECT_EQ(expected[i].path, actual[i].path);
    EXPECT_EQ(expected[i].clean, actual[i].clean);
    ASSERT_EQ(expected[i].values.size(), actual[i].values.size());
    for (size_t j = 0; j < expected[i].values.size(); ++j) {
      EXPECT_EQ(expected[i].values[j].name, actual[i].values[j].name);
      EXPECT_EQ(expected[i].values[j].type, actual[i].values[j].type);
      EXPECT_EQ(expected[i].values[j].data, actual[i].values[j].data);
    }
  }
}

// InstallLog declares no equality operator, so the fields are listed here by hand. A field added
// to InstallLog has to be added here too, or the round-trip tests pass without checking it.
void ExpectSameLog(const InstallLog& expected, const InstallLog& actual) {
  EXPECT_EQ(expected.copy_only, actual.copy_only);
  EXPECT_EQ(expected.all_users, actual.all_users);
  EXPECT_EQ(expected.pinned, actual.pinned);
  EXPECT_EQ(expected.app_id, actual.app_id);
  EXPECT_EQ(expected.path, actual.path);
  EXPECT_EQ(expected.subfolder, actual.subfolder);
  EXPECT_EQ(expected.version, actual.version);
  EXPECT_EQ(expected.desktop_shortcut, actual.desktop_shortcut);
  EXPECT_EQ(expected.start_menu_shortcut, actual.start_menu_shortcut);
  EXPECT_EQ(expected.quick_launch_shortcut, actual.quick_launch_shortcut);
  EXPECT_EQ(expected.files, actual.files);
  EXPECT_EQ(expected.root_files, actual.root_files);
  // Fatal, because the loop below reads actual.components at every expected index.
  ASSERT_EQ(expected.components.size(), actual.components.size());
  for (size_t i = 0; i < expected.components.size(); ++i) {
    EXPECT_EQ(expected.components[i].name, actual.components[i].name);
    EXPECT_EQ(expected.components[i].path, actual.components[i].path);
  }
  {
    // The braces end the trace before the next hive, so a failure names the one hive it belongs
    // to.
    SCOPED_TRACE("HKLM");
    ExpectSameValues(expected.hklm_registry, actual.hklm_registry);
  }
  {
    SCOPED_TRACE("HKCU");
    ExpectSameValues(expected.hkcu_registry, actual.hkcu_registry);
  }
}

void AddString(InstallLog::RegistryList* list,
               const wchar_t* key,
               const wchar_t* name,
               const wchar_t* text,
               DWORD type,
               int clean) {
  // The size is in bytes and counts the terminating NUL, as for a registry write: L"y" gives (1 +
  // 1) * 2 = 4. The NUL must not turn up in the recorded text.
  const DWORD size = static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t));
  AddToRegistryLog(list, key, name, text, type, size, clean);
}

// A log with every kind of record; all_records.xml is its file.
InstallLog MakeFullLog() {
  // The non-ASCII letter makes the golden file check the conversion between the wide paths in
  // memory and the bytes on disk.
  const char kFolder[] = "C:\\Users\\J\xC3\xB6rg\\AppData\\Local\\Zorvi Beta";
  InstallLog log;
  log.copy_only = false;
  log.all_users = true;
  log.pinned = true;
  log.app_id = "1480525201";
  log.path = Path(kFolder);
  log.subfolder = Path("Application");
  log.version = "55.0.2883.44";
  log.desktop_shortcut = Path("C:\\Users\\Public\\Desktop\\Zorvi Beta.lnk");
  log.start_menu_shortcut = Path(
      "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\"
      "Zorvi Beta.lnk");
  log.quick_launch_shortcut = Path(
      "C:\\Users\\J\xC3\xB6rg\\AppData\\Roaming\\Microsoft\\Internet "
      "Explorer\\Quick Launch\\Zorvi Beta.lnk");
  // The second name holds characters that XML reserves, so the file only loads again if element
  // text is escaped on writing.
  log.files = {Path("Application\\zorvi.exe"),
               Path("Application\\Resources\\R&D <en>.pak")};
  log.root_files = {Path("launcher.exe")};
  // The two names are not in alphabetical order, and the comparison goes by index, so a writer or
  // reader that sorted them would fail.
  log.components = {
      InstallLog::Component(
          "widevine", Path("C:\\Users\\J\xC3\xB6rg\\AppData\\Local\\Zorvi "
                           "Beta\\Application\\WidevineCdm")),
      InstallLog::Component(
          "ffmpeg", Path("C:\\Users\\J\xC3\xB6rg\\AppData\\Local\\Zorvi "
                         "Beta\\Application\\ffmpeg.dll")),
  };

  const wchar_t kClient[] = L"Software\\Clients\\StartMenuInternet\\ZorviBeta";
  const wchar_t kUninstall[] =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zorvi Beta";
  // Both calls name the same key, so they make one record with two values and a clean level of
  // max(1, 0) = 1. The empty name stands for the key's default value.
  AddString(&log.hklm_registry, kClient, L"", L"Zorvi Beta", REG_SZ, 1);
  AddString(&log.hklm_registry, kClient, L"LocalizedString",
            L"@%ProgramFiles%\\Zorvi\\launcher.exe,-101", REG_EXPAND_SZ, 0);
  // The three kUninstall calls also share one record, whose clean level is max(2, 1, 0) = 2. The
  // HKLM list therefore ends up with two keys, not five.
  const DWORD one = 1;
  AddToRegistryLog(&log.hklm_registry, kUninstall, L"NoModify", &one, REG_DWORD,
                   sizeof(one), 2);
  // Recorded as "01,ab,00": two lower-case digits for each byte, with the last zero byte kept.
  const BYTE blob[] = {0x01, 0xAB, 0x00};
  AddToRegistryLog(&log.hklm_registry, kUninstall, L"Blob", blob, REG_BINARY,
                   sizeof(blob), 1);
  // The name has quotes, an ampersand and angle brackets, which must be escaped inside an
  // attribute. A type without data still leaves a record, with empty data.
  AddToRegistryLog(&log.hklm_registry, kUninstall, L"Say \"hi\" & <bye>",
                   nullptr, REG_NONE, 0, 0);

  // Built by hand because AddToRegistryLog() adds a key only along with a value. It covers a key
  // element without children and a negative clean level.
  InstallLog::RegistryKey empty_key;
  empty_key.clean = -1;
  empty_key.path = "Software\\Classes\\ZorviBeta\\shell\\open\\ddeexec";
  log.hkcu_registry.push_back(empty_key);
  AddString(&log.hkcu_registry, L"Software\\Zorvi", L"Last beta Install Path",
            base::UTF8ToWide(std::string(kFolder) + "\\").c_str(), REG_SZ, 0);
  // A REG_QWORD keeps its name and type but not its data, so the 7 appears nowhere in the log.
  const ULONGLONG counter = 7;
  AddToRegistryLog(&log.hkcu_registry, L"Software\\Zorvi", L"Counter", &counter,
                   REG_QWORD, sizeof(counter), 0);
  return log;
}

// Gives each test a fresh folder and an initialized COM. Members are destroyed in reverse order,
// so the folder is deleted before COM is released.
class InstallLogTest : public ::testing::Test {
 protected:
  // A fatal failure here makes the test framework skip the test body, so no test runs with file_
  // unset.
  void SetUp() override {
    ASSERT_TRUE(com_.Succeeded());
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    // Only the name is set; the file does not exist until a test saves or writes it.
    file_ = temp_dir_.GetPath().Append(L"installation_status.xml");
  }

  // Writes the bytes as given and checks the full count, so a short write is not mistaken for a
  // malformed log.
  void WriteLogFile(const std::string& contents) {
    ASSERT_EQ(static_cast<int>(contents.size()),
              base::WriteFile(file_, contents.data(),
                              static_cast<int>(contents.size())));
  }

  // Uses EXPECT because ASSERT returns without a value and so cannot stand in a function that
  // returns a string. On failure the caller compares against whatever was read.
  std::string ReadLogFile() {
    std::string contents;
    EXPECT_TRUE(base::ReadFileToString(file_, &contents));
    return contents;
  }

  base::win::ScopedCOMInitializer com_;
  base::ScopedTempDir temp_dir_;
  base::FilePath file_;
};

// The writer and the reader are each held against the stored file, not just against each other. A
// mistake made the same way in both would survive a plain round trip but not this. A change to the
// format or to MakeFullLog() needs a matching change to all_records.xml.
TEST_F(InstallLogTest, GoldenFile) {
  std::string golden;
  ASSERT_TRUE(
      base::ReadFileToString(GetTestDataPath(L"all_records.xml"), &golden))
      << "test\\data\\install_log\\all_records.xml not found in the "
         "source tree that ZORVI_SOURCE_ROOT names";

  const InstallLog log = MakeFullLog();
  ASSERT_TRUE(InstallLog::Save(log, file_));
  EXPECT_EQ(golden, ReadLogFile());

  InstallLog loaded;
  // Loads the stored file rather than the one just saved, so the reader is tested on its own.
  ASSERT_TRUE(InstallLog::Load(&loaded, GetTestDataPath(L"all_records.xml")));
  ExpectSameLog(log, loaded);
}

TEST_F(InstallLogTest, NewLogWithOneFileRoundTrips) {
  InstallLog log;
  log.app_id = "1480525201";
  log.version = "55.0.2883.44";
  log.path = Path("C:\\Program Files\\Zorvi");
  log.files = {Path("Application\\zorvi.exe")};
  ASSERT_TRUE(InstallLog::Save(log, file_));
  EXPECT_EQ(
      "<?xml version=\"1.0\"?>\n"
      "<install_log version=\"55.0.2883.44\" copy_only=\"False\" "
      "all_users=\"True\" pinned=\"False\" app_id=\"1480525201\">\n"
      " <path subfolder=\"\">C:\\Program Files\\Zorvi</path>\n"
      " <files>\n"
      "  <file>Application\\zorvi.exe</file>\n"
      " </files>\n"
      "</install_log>\n",
      ReadLogFile());

  InstallLog loaded;
  // These values differ from the saved ones. The file gives all three, so they must be
  // overwritten; an attribute that is present but empty, such as subfolder="", sets the field to
  // empty, while a missing one would leave "stale".
  loaded.subfolder = Path("stale");
  loaded.all_users = false;
  loaded.pinned = true;
  ASSERT_TRUE(InstallLog::Load(&loaded, file_));
  ExpectSameLog(log, loaded);
}

// The files element is written even when the list is empty, because the reader refuses a log
// without it. Other empty lists are left out instead.
TEST_F(InstallLogTest, LogWithoutFilesRoundTrips) {
  InstallLog log;
  log.version = "1.0";
  log.path = Path("C:\\Zorvi");
  ASSERT_TRUE(InstallLog::Save(log, file_));
  // The line feeds on both sides and the single space also pin the element to a line of its own at
  // the first indent level.
  EXPECT_NE(std::string::npos, ReadLogFile().find("\n <files/>\n"));
  InstallLog loaded;
  ASSERT_TRUE(InstallLog::Load(&loaded, file_));
  ExpectSameLog(log, loaded);
}

// With all_users false the shortcut types lose their COMMON part. The empty HKLM list, the unset
// quick launch shortcut and the empty component list leave no element at all, but an empty app_id
// and an empty path are still written.
TEST_F(InstallLogTest, PerUserLogWritesItsOwnTypeNamesAndOneHive) {
  InstallLog log;
  log.all_users = false;
  log.version = "1.0";
  log.files = {Path("a")};
  log.desktop_shortcut = Path("D:\\Desktop\\Zorvi.lnk");
  log.start_menu_shortcut = Path("D:\\Menu\\Zorvi.lnk");
  AddString(&log.hkcu_registry, L"Software\\Zorvi", L"x", L"y", REG_SZ, 0);
  ASSERT_TRUE(InstallLog::Save(log, file_));
  EXPECT_EQ(
      "<?xml version=\"1.0\"?>\n"
      "<install_log version=\"1.0\" copy_only=\"False\" all_users=\"False\" "
      "pinned=\"False\" app_id=\"\">\n"
      " <path subfolder=\"\"/>\n"
      " <files>\n"
      "  <file>a</file>\n"
      " </files>\n"
      " <registry hive=\"HKCU\">\n"
      "  <key path=\"Software\\Zorvi\" clean=\"0\">\n"
      "   <value name=\"x\" type=\"REG_SZ\">y</value>\n"
      "  </key>\n"
      " </registry>\n"
      " <shortcut type=\"SC_DEST_DESKTOP\">D:\\Desktop\\Zorvi.lnk</shortcut>\n"
      " <shortcut type=\"SC_DEST_MENU\">D:\\Menu\\Zorvi.lnk</shortcut>\n"
      "</install_log>\n",
      ReadLogFile());
  InstallLog loaded;
  ASSERT_TRUE(InstallLog::Load(&loaded, file_));
  ExpectSameLog(log, loaded);
}

// Feeds the reader input that is valid but differs from what Save() writes: other spacing,
// repeated elements, missing optional attributes and unusual number forms.
TEST_F(InstallLogTest, ReaderRules) {
  // Leaves out app_id and subfolder, which are optional, writes two flags in the wrong case, and
  // surrounds the path with white space that has to be trimmed.
  const std::string kHead =
      "<?xml version=\"1.0\"?>\n"
      "<install_log version=\"2.0\" copy_only=\"true\" all_users=\"False\" "
      "pinned=\"TRUE\">\n"
      " <path>  C:\\Zorvi \t\n</path>\n"
      " <files><file>a</file></files>\n";
  // The two HKCU elements must be joined into one list, in file order. The clean levels test an
  // explicit plus sign and the lowest 32-bit value.
  WriteLogFile(
      kHead +
      " <registry hive=\"HKCU\"><key path=\"A\" clean=\"+3\">"
      "<value name=\"v\" type=\"REG_SZ\"> \t data  with inner  "
      "space\n</value></key></registry>\n"
      " <registry hive=\"HKCU\"><key path=\"B\" clean=\"-2147483648\"/>"
      "</registry>\n"
      " <shortcut type=\"SC_DEST_COMMON_DESKTOP\">X:\\1.lnk</shortcut>\n"
      " <shortcut type=\"SC_DEST_DESKTOP\">X:\\2.lnk</shortcut>\n"
      "</install_log>\n");

  // The first two fields are missing from the file and must survive the load; the list is in the
  // file and must be replaced, not extended.
  InstallLog log;
  log.app_id = "kept";
  log.subfolder = Path("kept too");
  log.files = {Path("replaced")};
  ASSERT_TRUE(InstallLog::Load(&log, file_));
  EXPECT_EQ("2.0", log.version);
  EXPECT_EQ("kept", log.app_id);
  EXPECT_EQ(Path("kept too"), log.subfolder);
  // Only "True" is true.
  EXPECT_FALSE(log.copy_only);
  // A new log has all_users set, so false here shows that the attribute was read.
  EXPECT_FALSE(log.all_users);
  EXPECT_FALSE(log.pinned);
  EXPECT_EQ(Path("C:\\Zorvi"), log.path);
  EXPECT_EQ(std::vector<base::FilePath>{Path("a")}, log.files);
  EXPECT_TRUE(log.hklm_registry.empty());
  ASSERT_EQ(2u, log.hkcu_registry.size());
  EXPECT_EQ(3, log.hkcu_registry[0].clean);
  ASSERT_EQ(1u, log.hkcu_registry[0].values.size());
  // White space is trimmed at both ends only; the double spaces inside the text stay.
  EXPECT_EQ("data  with inner  space", log.hkcu_registry[0].values[0].data);
  // The lowest int32_t is accepted. The other end is tested among the bad files, where 2147483648,
  // one more than the largest, is refused.
  EXPECT_EQ(INT32_MIN, log.hkcu_registry[1].clean);
  EXPECT_TRUE(log.hkcu_registry[1].values.empty());
  // A later shortcut of the same kind wins.
  EXPECT_EQ(Path("X:\\2.lnk"), log.desktop_shortcut);

  // Loading again does not add to the lists.
  ASSERT_TRUE(InstallLog::Load(&log, file_));
  // Counts that stay at one file and two keys show that the second load started from empty lists.
  EXPECT_EQ(1u, log.files.size());
  EXPECT_EQ(2u, log.hkcu_registry.size());
}

// Each malformed document must be refused as a whole, even when the fault comes after parts that
// were read without trouble.
TEST_F(InstallLogTest, BadFilesFailAndLeaveTheLogCleared) {
  const std::string kDeclaration = "<?xml version=\"1.0\"?>\n";
  const std::string kRoot =
      "<install_log version=\"1\" copy_only=\"False\" all_users=\"True\" "
      "pinned=\"False\">";
  // With kEnd this makes a complete minimal log, so in the cases built on it the inserted text is
  // the reason for the refusal. Several insert well-formed elements in the wrong place, because
  // the order is fixed: path, files, root_files, registry, shortcut, components.
  const std::string kStart =
      kDeclaration + kRoot + "<path>C:\\Z</path><files><file>f</file></files>";
  const std::string kEnd = "</install_log>";
  const struct {
    const char* name;
    std::string contents;
  } kCases[] = {
      {"empty file", ""},
      {"not XML", "installation_status"},
      // A planted log must not have entities expanded into its paths.
      {"document type definition",
       kDeclaration + "<!DOCTYPE install_log [<!ENTITY p \"C:\\Windows\">]>" +
           kRoot + "<path>&p;</path><files><file>&p;</file></files>" + kEnd},
      {"truncated", kStart + "<registry hive=\"HKLM\"><key pa"},
      {"another document element", kDeclaration + "<log version=\"1\"/>"},
      {"no version", kDeclaration +
                         "<install_log copy_only=\"False\" all_users=\"True\" "
                         "pinned=\"False\"><path/><files/></install_log>"},
      {"no pinned flag",
       kDeclaration + "<install_log version=\"1\" copy_only=\"False\" "
                      "all_users=\"True\"><path/><files/></install_log>"},
      {"no path", kDeclaration + kRoot + "<files/>" + kEnd},
      {"no files", kDeclaration + kRoot + "<path/>" + kEnd},
      {"files out of order", kDeclaration + kRoot + "<files/><path/>" + kEnd},
      {"foreign element in files",
       kDeclaration + kRoot + "<path/><files><dir>x</dir></files>" + kEnd},
      {"empty root_files", kStart + "<root_files/>" + kEnd},
      {"unknown element after files", kStart + "<extra/>" + kEnd},
      {"root_files after the registry",
       kStart +
           "<registry hive=\"HKLM\"><key path=\"k\" clean=\"0\"/></registry>"
           "<root_files><file>r</file></root_files>" +
           kEnd},
      {"unknown hive",
       kStart +
           "<registry hive=\"HKCR\"><key path=\"k\" clean=\"0\"/>"
           "</registry>" +
           kEnd},
      {"registry without hive",
       kStart + "<registry><key path=\"k\" clean=\"0\"/></registry>" + kEnd},
      {"empty registry", kStart + "<registry hive=\"HKLM\"/>" + kEnd},
      {"key without clean",
       kStart + "<registry hive=\"HKLM\"><key path=\"k\"/></registry>" + kEnd},
      {"key without path",
       kStart + "<registry hive=\"HKLM\"><key clean=\"0\"/></registry>" + kEnd},
      {"clean not a number",
       kStart +
           "<registry hive=\"HKLM\"><key path=\"k\" clean=\"one\"/>"
           "</registry>" +
           kEnd},
      {"clean with a space",
       kStart +
           "<registry hive=\"HKLM\"><key path=\"k\" clean=\" 1\"/>"
           "</registry>" +
           kEnd},
      {"clean out of range", kStart +
                                 "<registry hive=\"HKLM\"><key path=\"k\" "
                                 "clean=\"2147483648\"/></registry>" +
                                 kEnd},
      {"unknown value type",
       kStart +
           "<registry hive=\"HKLM\"><key path=\"k\" clean=\"0\">"
           "<value name=\"v\" type=\"REG_STRING\">x</value></key>"
           "</registry>" +
           kEnd},
      {"value without name",
       kStart +
           "<registry hive=\"HKLM\"><key path=\"k\" clean=\"0\">"
           "<value type=\"REG_SZ\">x</value></key></registry>" +
           kEnd},
      {"foreign element in a key",
       kStart +
           "<registry hive=\"HKLM\"><key path=\"k\" clean=\"0\">"
           "<data/></key></registry>" +
           kEnd},
      {"unknown shortcut type",
       kStart + "<shortcut type=\"SC_DEST_STARTUP\">x</shortcut>" + kEnd},
      {"shortcut without type", kStart + "<shortcut>x</shortcut>" + kEnd},
      {"registry after shortcuts",
       kStart +
           "<shortcut type=\"SC_DEST_MENU\">x</shortcut>"
           "<registry hive=\"HKLM\"><key path=\"k\" clean=\"0\"/>"
           "</registry>" +
           kEnd},
      {"empty components", kStart + "<components/>" + kEnd},
      {"component without name",
       kStart +
           "<components><component><path>p</path></component>"
           "</components>" +
           kEnd},
      {"component without path",
       kStart +
           "<components><component><name>n</name></component>"
           "</components>" +
           kEnd},
      {"element after components",
       kStart +
           "<components><component><name>n</name><path>p</path>"
           "</component></components><shortcut type=\"SC_DEST_MENU\">"
           "x</shortcut>" +
           kEnd},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    WriteLogFile(test.contents);
    // Starts from a full log each time, so a path, list or shortcut left over from it would show
    // up against the new log below.
    InstallLog log = MakeFullLog();
    EXPECT_FALSE(InstallLog::Load(&log, file_));
    ExpectSameLog(InstallLog(), log);
  }

  // A file that cannot be opened follows the same rule as one that cannot be parsed: false, and
  // the old contents are gone.
  InstallLog log = MakeFullLog();
  EXPECT_FALSE(
      InstallLog::Load(&log, temp_dir_.GetPath().Append(L"missing.xml")));
  ExpectSameLog(InstallLog(), log);
}

// Splits Load() into its two steps: the caller loads the document, then Parse() fills the log from
// it without touching the file.
TEST_F(InstallLogTest, ParseReadsALoadedDocument) {
  ASSERT_TRUE(InstallLog::Save(MakeFullLog(), file_));
  InstallLogXml xml;
  // The size limit has to be passed here, since it is applied while the file is loaded; Parse() is
  // given only the document.
  ASSERT_TRUE(xml.document()->Load(file_, InstallLog::kMaxFileSize));
  InstallLog log;
  ASSERT_TRUE(InstallLog::Parse(&xml, &log));
  ExpectSameLog(MakeFullLog(), log);
}

TEST_F(InstallLogTest, SaveReplacesTheFileWhole) {
  // Far longer than the log saved next, so writing over the old file without cutting it off would
  // leave a tail of x's.
  WriteLogFile(std::string(100000, 'x'));
  InstallLog log;
  log.version = "1";
  ASSERT_TRUE(InstallLog::Save(log, file_));
  const std::string saved = ReadLogFile();
  EXPECT_EQ(0u, saved.find("<?xml version=\"1.0\"?>\n<install_log"));
  // Looks for three x's in a row, as a single one occurs in the "xml" of the declaration.
  EXPECT_EQ(std::string::npos, saved.find('x' + std::string("xx")));
  // Lines must end in a bare line feed; text-mode writing on Windows would add carriage returns.
  EXPECT_EQ(std::string::npos, saved.find('\r'));
}

// Covers one failure caused by the contents and one caused by the destination.
TEST_F(InstallLogTest, SaveFailuresWriteNothing) {
  const std::string kOld = "old contents";
  WriteLogFile(kOld);
  InstallLog log;
  log.version = "1";
  // A control character cannot be carried by XML: the file would not load.
  log.files = {
      base::FilePath(L"bad\x1b"
                     L"name")};
  EXPECT_FALSE(InstallLog::Save(log, file_));
  // The earlier file must be intact, so a failed save costs nothing that was recorded before.
  EXPECT_EQ(kOld, ReadLogFile());

  // Removes the first cause of failure, so that only the missing folder can make this save fail.
  // Save() does not create folders.
  log.files.clear();
  EXPECT_FALSE(InstallLog::Save(
      log, temp_dir_.GetPath().Append(L"missing").Append(L"log.xml")));
}

// The log of a package of 30,000 files, with paths longer than most, is
// written and read; a log beyond the limit is neither written nor read,
// whatever it holds, and the one read before stays cleared.
TEST_F(InstallLogTest, SizeLimit) {
  InstallLog log = MakeFullLog();
  log.files.clear();
  for (int i = 0; i < 30000; ++i) {
    std::string path = "resources\\folder" + std::to_string(i % 97) + "\\file" +
                       std::to_string(i) + "_";
    // Pads each path to 97 characters, and ".js" makes it 100. The longest unpadded path has 29
    // characters, so resize() never cuts one short and the file numbers keep the paths distinct.
    path.resize(97, 'x');
    log.files.push_back(Path((path + ".js").c_str()));
  }
  ASSERT_TRUE(InstallLog::Save(log, file_));
  int64_t size = 0;
  ASSERT_TRUE(base::GetFileSize(file_, &size));
  // Each file takes 116 bytes: 100 for the path, 15 for the indent and tags, 1 for the line feed.
  // 30,000 of them make 3,480,000 bytes, under two thirds of the limit, which is 4,194,304.
  EXPECT_LT(static_cast<size_t>(size), InstallLog::kMaxFileSize / 3 * 2);
  InstallLog loaded;
  ASSERT_TRUE(InstallLog::Load(&loaded, file_));
  ExpectSameLog(log, loaded);

  // Longer paths take it past the limit.
  for (base::FilePath& file : log.files)
    file = base::FilePath(file.value() + std::wstring(100, L'y'));
  const std::string kOld = "old contents";
  WriteLogFile(kOld);
  // With 100 more characters a path, the files alone take 30,000 * 216 = 6,480,000 bytes, over the
  // limit of 6,291,456. The save must fail before the old file is replaced.
  EXPECT_FALSE(InstallLog::Save(log, file_));
  EXPECT_EQ(kOld, ReadLogFile());

  // A well-formed log one byte over the limit, written by someone else.
  const std::string head =
      "<?xml version=\"1.0\"?>\n<install_log version=\"1\" "
      "copy_only=\"False\" all_users=\"False\" pinned=\"False\" "
      "app_id=\"\">\n <path subfolder=\"\"/>\n <files>\n";
  const std::string tail = " </files>\n</install_log>\n";
  const std::string line = "  <file>a</file>\n";
  std::string text = head;
  // Adds lines while one more still fits with the tail. A line has 17 bytes, so the loop stops
  // with 0 to 16 bytes to spare.
  while (text.size() + line.size() + tail.size() <= InstallLog::kMaxFileSize)
    text += line;
  // Fills the rest with 1 to 17 line feeds, ending one byte over the limit; the unsigned
  // subtraction cannot wrap, as the text and tail never exceed the limit here. White space between
  // elements keeps the document well formed, so size is the only ground for refusal.
  text += std::string(InstallLog::kMaxFileSize + 1 - text.size() - tail.size(),
                      '\n');
  text += tail;
  ASSERT_EQ(InstallLog::kMaxFileSize + 1, text.size());
  WriteLogFile(text);
  // The log still holds the 30,000 files loaded above, so the empty fields below prove that the
  // refusal cleared it.
  EXPECT_FALSE(InstallLog::Load(&loaded, file_));
  EXPECT_TRUE(loaded.files.empty());
  EXPECT_TRUE(loaded.version.empty());
}

// The second key sits between the others, so a match has to be found beyond the last entry. The
// merged key keeps its first spelling, its values in the order added, and the largest of the
// levels 0, 2 and 1, although the last one given is 1.
TEST(AddToRegistryLogTest, KeysMatchWithoutCaseAndKeepTheLargestClean) {
  InstallLog::RegistryList list;
  AddString(&list, L"Software\\Zorvi", L"a", L"1", REG_SZ, 0);
  AddString(&list, L"Software\\Other", L"b", L"2", REG_SZ, 5);
  AddString(&list, L"SOFTWARE\\zorvi", L"c", L"3", REG_SZ, 2);
  AddString(&list, L"software\\ZORVI", L"d", L"4", REG_SZ, 1);
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ("Software\\Zorvi", list[0].path);
  EXPECT_EQ(2, list[0].clean);
  ASSERT_EQ(3u, list[0].values.size());
  EXPECT_EQ("a", list[0].values[0].name);
  EXPECT_EQ("c", list[0].values[1].name);
  EXPECT_EQ("d", list[0].values[2].name);
  EXPECT_EQ(5, list[1].clean);
}

TEST(AddToRegistryLogTest, DataText) {
  const DWORD kDword = 255;
  const BYTE kBytes[] = {1, 171, 0};
  // The array has six characters with its closing NUL, 12 bytes in all. Only "ab" may be recorded,
  // as the text ends at the first NUL and not at the given size.
  const wchar_t kText[] = L"ab\0cd";
  // Has no NUL, so the size alone must stop the reading. Its 6 bytes give "xyz"; a size of 5 holds
  // two whole characters and half of a third, which is dropped, giving "xy".
  const wchar_t kUnterminated[] = {L'x', L'y', L'z'};
  const ULONGLONG kQword = 1;
  // An empty text does not mean that nothing was recorded. A REG_DWORD of only 2 bytes, or a type
  // whose data the log does not carry, still leaves a value with its name and type.
  const struct {
    const char* name;
    const void* data;
    DWORD type;
    DWORD size;
    const char* type_name;
    const char* text;
  } kCases[] = {
      {"dword", &kDword, REG_DWORD, 4, "REG_DWORD", "000000ff"},
      {"short dword", &kDword, REG_DWORD, 2, "REG_DWORD", ""},
      {"binary", kBytes, REG_BINARY, 3, "REG_BINARY", "01,ab,00"},
      {"no binary bytes", kBytes, REG_BINARY, 0, "REG_BINARY", ""},
      {"text to its NUL", kText, REG_SZ, sizeof(kText), "REG_SZ", "ab"},
      {"text to its size", kText, REG_EXPAND_SZ, 2, "REG_EXPAND_SZ", "a"},
      {"text without NUL", kUnterminated, REG_SZ, sizeof(kUnterminated),
       "REG_SZ", "xyz"},
      {"odd text size", kUnterminated, REG_SZ, 5, "REG_SZ", "xy"},
      {"no text", nullptr, REG_SZ, 0, "REG_SZ", ""},
      {"none", nullptr, REG_NONE, 0, "REG_NONE", ""},
      {"qword", &kQword, REG_QWORD, 8, "REG_QWORD", ""},
      {"multi-string", kText, REG_MULTI_SZ, sizeof(kText), "REG_MULTI_SZ", ""},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    // A new list for each case, so that index 0 is the value just added and not one merged into
    // the key "k" by an earlier case.
    InstallLog::RegistryList list;
    AddToRegistryLog(&list, L"k", L"v", test.data, test.type, test.size, 0);
    ASSERT_EQ(1u, list.size());
    ASSERT_EQ(1u, list[0].values.size());
    EXPECT_EQ(test.type_name, list[0].values[0].type);
    EXPECT_EQ(test.text, list[0].values[0].data);
  }
}

// Not even the key may be added, so the type has to be judged before the list is changed.
// Otherwise the log would hold an empty key with a clean level of 1.
TEST(AddToRegistryLogTest, DeletionsAndUnknownTypesRecordNothing) {
  InstallLog::RegistryList list;
  AddToRegistryLog(&list, L"k", L"v", nullptr, 0xFFFFFFFF, 0, 1);
  AddToRegistryLog(&list, L"k", L"v", nullptr, 12, 0, 1);
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace installer

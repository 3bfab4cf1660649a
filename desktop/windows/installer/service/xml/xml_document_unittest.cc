/*
 * Tests XmlDocument on real files in a temporary folder. Create() or Load() leaves a cursor on the
 * document node; AddChild() and the moves carry it to an element, and the text and attribute calls
 * act on the node where it stands. SaveFormatted() gives the text that the tests compare or load
 * again. A failed move or read is expected to leave the cursor and the caller's string as they
 * were, so several checks repeat the node name or start from the string "untouched".
 */
#include "desktop/windows/installer/service/xml/xml_document.h"

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/scoped_temp_dir.h"
#include "base/win/scoped_com_initializer.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

// The limit in bytes passed to Load(), far above the size of the test documents.
const size_t kMaxSize = 1024 * 1024;

// gtest makes a new fixture for each test, so COM and the folder are set up afresh. The
// XmlDocument objects are locals of the test bodies, so they are gone before |com_| is destroyed
// and COM is shut down.
class XmlDocumentTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test goes on without COM or a
  // folder.
  void SetUp() override {
    ASSERT_TRUE(com_.Succeeded());
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
  }

  base::FilePath WriteFile(const std::string& name,
                           const std::string& contents) {
    // |name| is UTF-8 and is widened here, so that a test can name a file with non-ASCII letters.
    base::FilePath path = temp_dir_.GetPath().Append(base::UTF8ToWide(name));
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
    EXPECT_EQ(static_cast<int>(contents.size()),
              base::WriteFile(path, contents.data(),
                              static_cast<int>(contents.size())));
    return path;
  }

  std::string Name(const XmlDocument& xml) {
    std::string name;
    EXPECT_TRUE(xml.GetNodeName(&name));
    return name;
  }

  base::win::ScopedCOMInitializer com_;
  base::ScopedTempDir temp_dir_;
};

TEST_F(XmlDocumentTest, BuiltDocumentSerializesInTheInstallerLayout) {
  XmlDocument xml;
  ASSERT_TRUE(xml.Create());
  ASSERT_TRUE(xml.AddChild("root"));
  ASSERT_TRUE(xml.SetAttribute("first", "1"));
  ASSERT_TRUE(xml.SetAttribute("second", "two"));
  ASSERT_TRUE(xml.AddChild("child"));
  ASSERT_TRUE(xml.SetText("text"));
  ASSERT_TRUE(xml.Up());
  ASSERT_TRUE(xml.AddChild("empty"));
  ASSERT_TRUE(xml.SetText(""));
  ASSERT_TRUE(xml.Up());
  // Setting an attribute again keeps its place.
  ASSERT_TRUE(xml.SetAttribute("first", "one"));
  // The cursor is back on the root element, and Up() does not go from there to the document node.
  EXPECT_FALSE(xml.Up());

  std::string text;
  ASSERT_TRUE(xml.SaveFormatted(&text));
  EXPECT_EQ(
      "<?xml version=\"1.0\"?>\n"
      "<root first=\"one\" second=\"two\">\n"
      " <child>text</child>\n"
      " <empty/>\n"
      "</root>\n",
      text);
}

TEST_F(XmlDocumentTest, WalksElementsOnly) {
  const base::FilePath path =
      WriteFile("walk.xml",
                "<?xml version=\"1.0\"?>\n"
                "<!-- a comment before the document element -->\n"
                "<?pi before?>\n"
                "<root a=\"\">text<!--c--><first>only text</first><?pi x?>tail"
                "<second><inner/></second></root>\n");
  XmlDocument xml;
  ASSERT_TRUE(xml.Load(path, kMaxSize));

  // From the document node the move passes the comment and the processing instruction and lands on
  // the root element.
  EXPECT_EQ(XmlDocument::MOVED, xml.ToFirstChild());
  EXPECT_EQ("root", Name(xml));
  EXPECT_EQ(XmlDocument::NOT_FOUND, xml.ToParent());
  EXPECT_FALSE(xml.Up());
  EXPECT_EQ(XmlDocument::NOT_FOUND, xml.ToNextSibling());
  EXPECT_EQ("root", Name(xml));

  // The starting value tells an empty attribute, which overwrites it with "", from an absent one,
  // which leaves it.
  std::string value = "untouched";
  EXPECT_TRUE(xml.GetAttribute("a", &value));
  EXPECT_EQ("", value);
  value = "untouched";
  EXPECT_FALSE(xml.GetAttribute("absent", &value));
  EXPECT_EQ("untouched", value);

  EXPECT_EQ(XmlDocument::MOVED, xml.ToFirstChild());
  EXPECT_EQ("first", Name(xml));
  // An element that holds only text has no child to move to, and the cursor stays on it.
  EXPECT_EQ(XmlDocument::NOT_FOUND, xml.ToFirstChild());
  EXPECT_EQ("first", Name(xml));
  std::string text;
  EXPECT_TRUE(xml.GetText(&text));
  EXPECT_EQ("only text", text);

  EXPECT_EQ(XmlDocument::MOVED, xml.ToNextSibling());
  EXPECT_EQ("second", Name(xml));
  EXPECT_EQ(XmlDocument::NOT_FOUND, xml.ToNextSibling());
  EXPECT_EQ(XmlDocument::MOVED, xml.ToFirstChild());
  EXPECT_EQ("inner", Name(xml));
  EXPECT_TRUE(xml.Up());
  EXPECT_EQ("second", Name(xml));
  EXPECT_EQ(XmlDocument::MOVED, xml.ToParent());
  EXPECT_EQ("root", Name(xml));
}

TEST_F(XmlDocumentTest, TextAndAttributesSurviveSavingAndLoading) {
  const std::string kPath =
      "C:\\Users\\J\xC3\xB6rg\\\xE6\x96\x87\xE5\xAD\x97\\R&D <x> \"q\"";
  // A reader turns a bare tab or line feed in an attribute into a space, so this value comes back
  // whole only if both are saved as references.
  const std::string kAttribute = "a\tb\nc \"d\" & <e>";
  XmlDocument xml;
  ASSERT_TRUE(xml.Create());
  ASSERT_TRUE(xml.AddChild("root"));
  ASSERT_TRUE(xml.SetAttribute("value", kAttribute));
  ASSERT_TRUE(xml.AddChild("path"));
  ASSERT_TRUE(xml.SetText(kPath));
  std::string text;
  ASSERT_TRUE(xml.SaveFormatted(&text));

  XmlDocument loaded;
  ASSERT_TRUE(loaded.Load(WriteFile("round_trip.xml", text), kMaxSize));
  ASSERT_EQ(XmlDocument::MOVED, loaded.ToFirstChild());
  std::string value;
  EXPECT_TRUE(loaded.GetAttribute("value", &value));
  EXPECT_EQ(kAttribute, value);
  ASSERT_EQ(XmlDocument::MOVED, loaded.ToFirstChild());
  EXPECT_TRUE(loaded.GetText(&value));
  EXPECT_EQ(kPath, value);

  // Saving the loaded document gives the same text again.
  std::string again;
  ASSERT_TRUE(loaded.SaveFormatted(&again));
  EXPECT_EQ(text, again);
}

TEST_F(XmlDocumentTest, LoadsFromPathsThatLookLikeUrls) {
  // Read as a URL, "#b.xml" would be a fragment and "%20" a space, and neither file would be
  // found.
  for (const char* name : {"a#b.xml", "100%20.xml", "\xC3\xA4 b.xml"}) {
    SCOPED_TRACE(name);
    XmlDocument xml;
    ASSERT_TRUE(xml.Load(WriteFile(name, "<r/>"), kMaxSize));
    EXPECT_EQ(XmlDocument::MOVED, xml.ToFirstChild());
    EXPECT_EQ("r", Name(xml));
  }
}

TEST_F(XmlDocumentTest, LoadFailures) {
  const struct {
    const char* name;
    const char* contents;
  } kCases[] = {
      {"empty", ""},
      {"not XML", "this is not XML"},
      {"truncated", "<?xml version=\"1.0\"?>\n<root>\n <child>"},
      {"two document elements", "<a/><b/>"},
      {"bad nesting", "<a><b></a></b>"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    XmlDocument xml;
    EXPECT_FALSE(xml.Load(WriteFile("bad.xml", test.contents), kMaxSize));
  }
  XmlDocument xml;
  EXPECT_FALSE(xml.Load(temp_dir_.GetPath().Append(L"missing.xml"), kMaxSize));

  // A file of the largest size given is read; one byte more is not.
  const std::string document = "<r>" + std::string(100, 'x') + "</r>";
  // The document has 3 + 100 + 4 = 107 bytes, so a limit of 107 reads it and 106 does not.
  const base::FilePath path = WriteFile("sized.xml", document);
  EXPECT_TRUE(xml.Load(path, document.size()));
  EXPECT_FALSE(xml.Load(path, document.size() - 1));
}

// A file that brings its own document type definition is refused, so that
// its entities are never expanded nor other files read into it.
TEST_F(XmlDocumentTest, RefusesDocumentTypeDefinitions) {
  const struct {
    const char* name;
    const char* contents;
  } kCases[] = {
      {"internal entity",
       "<?xml version=\"1.0\"?>\n"
       "<!DOCTYPE r [<!ENTITY e \"expanded\">]>\n<r a=\"&e;\">&e;</r>"},
      {"nested entities",
       "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">"
       "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><r>&b;&b;</r>"},
      {"external entity",
       "<!DOCTYPE r [<!ENTITY x SYSTEM \"other.xml\">]><r>&x;</r>"},
      {"external definition", "<!DOCTYPE r SYSTEM \"other.dtd\"><r/>"},
      {"unused definition", "<!DOCTYPE r []><r/>"},
  };
  // The files that two of the cases refer to do exist, so a refusal cannot be put down to a
  // missing file.
  WriteFile("other.xml", "<secret/>");
  WriteFile("other.dtd", "<!ENTITY e \"expanded\">");
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    XmlDocument xml;
    EXPECT_FALSE(xml.Load(WriteFile("dtd.xml", test.contents), kMaxSize));
  }
}

TEST_F(XmlDocumentTest, NothingWorksWithoutADocument) {
  XmlDocument xml;
  std::string text = "untouched";
  EXPECT_EQ(XmlDocument::FAILED, xml.ToFirstChild());
  EXPECT_FALSE(xml.GetNodeName(&text));
  EXPECT_FALSE(xml.GetText(&text));
  EXPECT_FALSE(xml.AddChild("a"));
  EXPECT_FALSE(xml.SaveFormatted(&text));
  EXPECT_EQ("untouched", text);
}

TEST_F(XmlDocumentTest, AttributesOnlyOnElements) {
  XmlDocument xml;
  ASSERT_TRUE(xml.Create());
  // The cursor stands on the document node.
  EXPECT_FALSE(xml.SetAttribute("a", "b"));
  std::string value;
  EXPECT_FALSE(xml.GetAttribute("a", &value));
}

TEST_F(XmlDocumentTest, RefusesTextXmlCannotCarry) {
  XmlDocument xml;
  ASSERT_TRUE(xml.Create());
  ASSERT_TRUE(xml.AddChild("root"));
  EXPECT_FALSE(xml.SetText("bell \x07"));
  // 0xC3 opens a two-byte UTF-8 sequence that the string never completes.
  EXPECT_FALSE(xml.SetText("broken \xC3"));
  EXPECT_FALSE(xml.SetAttribute("a", "escape \x1B"));
  std::string text;
  ASSERT_TRUE(xml.SaveFormatted(&text));
  // The refused calls left nothing behind: the root has neither text nor attribute.
  EXPECT_EQ("<?xml version=\"1.0\"?>\n<root/>\n", text);
}

}  // namespace
}  // namespace installer

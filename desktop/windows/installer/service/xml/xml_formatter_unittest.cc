/*
 * Checks the exact text that FormatXml() gives for trees built by hand, with no file or DOM
 * involved. Element() and Text() make nodes, a test hangs children and attributes on them, and
 * Format() makes the call that must succeed and returns its text. The refusal test calls
 * FormatXml() itself, since there it must return false.
 */
#include "desktop/windows/installer/service/xml/xml_formatter.h"

#include "gtest/gtest.h"

namespace installer {
namespace {

// The name is not checked here, which lets the refusal cases build elements with bad names.
XmlNode Element(const std::string& name) {
  return XmlNode(XmlNode::ELEMENT, name, std::string());
}

XmlNode Text(const std::string& text) {
  return XmlNode(XmlNode::TEXT, std::string(), text);
}

std::string Format(const std::vector<XmlNode>& nodes) {
  // If the call fails, the comparison in the test shows this marker instead of an empty string.
  std::string out = "<unchanged>";
  EXPECT_TRUE(FormatXml(nodes, &out));
  return out;
}

TEST(XmlFormatterTest, OneElementALineIndentedByOneSpacePerLevel) {
  // Built from the innermost node outwards, because push_back() copies: a change to |grandchild|
  // after it is added would not reach |child|.
  XmlNode grandchild = Element("c");
  grandchild.children.push_back(Text("deep"));
  XmlNode child = Element("b");
  child.children.push_back(grandchild);
  XmlNode empty = Element("e");
  XmlNode root = Element("a");
  root.attributes = {{"x", "1"}, {"y", ""}};
  // The white space between the children is dropped, and the formatter's own line breaks and
  // indents take its place.
  root.children = {Text("\n  "), child, Text("\n"), empty};

  EXPECT_EQ(
      "<?xml version=\"1.0\"?>\n"
      "<a x=\"1\" y=\"\">\n"
      " <b>\n"
      "  <c>deep</c>\n"
      " </b>\n"
      " <e/>\n"
      "</a>\n",
      Format({root}));
}

TEST(XmlFormatterTest, ContentForms) {
  const struct {
    const char* name;
    std::vector<XmlNode> children;
    const char* expected;
  } kCases[] = {
      {"no children", {}, "<a/>\n"},
      {"empty text", {Text("")}, "<a/>\n"},
      {"text", {Text("one two")}, "<a>one two</a>\n"},
      {"white space kept as text", {Text("  ")}, "<a>  </a>\n"},
      {"text in pieces", {Text("one "), Text("two")}, "<a>one two</a>\n"},
      {"escaped text",
       {Text("a<b>&c\r\nd\t\"e'")},
       "<a>a&lt;b&gt;&amp;c&#13;\nd\t\"e'</a>\n"},
      {"cdata",
       {XmlNode(XmlNode::CDATA, "", "x]]>y")},
       "<a><![CDATA[x]]]]><![CDATA[>y]]></a>\n"},
      {"comment",
       {XmlNode(XmlNode::COMMENT, "", " note ")},
       "<a>\n <!-- note -->\n</a>\n"},
      {"processing instruction",
       {XmlNode(XmlNode::PROCESSING_INSTRUCTION, "pi", "data")},
       "<a>\n <?pi data?>\n</a>\n"},
      {"mixed content stays on one line",
       {Text("x "), Element("b"), Text(" y")},
       "<a>x <b/> y</a>\n"},
  };
  // In the CDATA case "]]>" is cut after "]]", which gives two sections. The lone comment and
  // processing instruction get lines of their own, as they are markup with no text beside them.
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    XmlNode root = Element("a");
    root.children = test.children;
    EXPECT_EQ(std::string("<?xml version=\"1.0\"?>\n") + test.expected,
              Format({root}));
  }
}

TEST(XmlFormatterTest, AttributesEscapedSoThatReadersGetThemBack) {
  XmlNode root = Element("a");
  root.attributes = {{"v", "<&>\"'\t\n\r"}};
  EXPECT_EQ(
      "<?xml version=\"1.0\"?>\n"
      "<a v=\"&lt;&amp;&gt;&quot;'&#9;&#10;&#13;\"/>\n",
      Format({root}));
}

TEST(XmlFormatterTest, TopLevelNodesBesideTheDocumentElement) {
  XmlNode root = Element("a");
  // The text node leaves no trace, and an instruction without data gets no space after its target.
  EXPECT_EQ(
      "<?xml version=\"1.0\"?>\n"
      "<!--c-->\n"
      "<?pi?>\n"
      "<a/>\n",
      Format({XmlNode(XmlNode::COMMENT, "", "c"), Text("\n"),
              XmlNode(XmlNode::PROCESSING_INSTRUCTION, "pi", ""), root}));
}

TEST(XmlFormatterTest, NonAsciiTextPassesUnchanged) {
  XmlNode root = Element("p");
  // The text holds UTF-8 sequences of two, three and four bytes.
  root.children = {
      Text("C:\\Users\\J\xC3\xB6rg\\\xE6\x96\x87\xF0\x9F\x98\x80")};
  EXPECT_EQ(
      "<?xml version=\"1.0\"?>\n"
      "<p>C:\\Users\\J\xC3\xB6rg\\\xE6\x96\x87\xF0\x9F\x98\x80</p>\n",
      Format({root}));
}

TEST(XmlFormatterTest, RefusesWhatXmlCannotCarry) {
  // The NUL case gives its length, since the literal alone would end at the NUL. The encoded
  // surrogate is U+D800, half of a pair and no character by itself.
  const struct {
    const char* name;
    XmlNode node;
  } kCases[] = {
      {"control character in text", XmlNode(XmlNode::TEXT, "", "a\x01")},
      {"NUL in text", XmlNode(XmlNode::TEXT, "", std::string("a\0b", 3))},
      {"invalid UTF-8", XmlNode(XmlNode::TEXT, "", "\xC3")},
      {"encoded surrogate", XmlNode(XmlNode::TEXT, "", "\xED\xA0\x80")},
      {"U+FFFE", XmlNode(XmlNode::TEXT, "", "\xEF\xBF\xBE")},
      {"double hyphen in comment", XmlNode(XmlNode::COMMENT, "", "a--b")},
      {"comment ending in a hyphen", XmlNode(XmlNode::COMMENT, "", "a-")},
      {"end of instruction in its data",
       XmlNode(XmlNode::PROCESSING_INSTRUCTION, "pi", "a?>b")},
      {"empty element name", Element("")},
      {"element name with a space", Element("a b")},
      {"element name starting with a digit", Element("1a")},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    XmlNode root = Element("a");
    // The bad node is a child, so the start of the root has already been formatted when it is met,
    // and |out| must still be untouched.
    root.children.push_back(test.node);
    std::string out = "<unchanged>";
    EXPECT_FALSE(FormatXml({root}, &out));
    EXPECT_EQ("<unchanged>", out);
  }

  XmlNode bad_attribute = Element("a");
  bad_attribute.attributes = {{"v", "\x1F"}};
  std::string out;
  EXPECT_FALSE(FormatXml({bad_attribute}, &out));
  bad_attribute.attributes = {{"a=b", "v"}};
  EXPECT_FALSE(FormatXml({bad_attribute}, &out));
  // A CDATA section is refused outside an element, where a plain text node would just be skipped.
  EXPECT_FALSE(FormatXml({XmlNode(XmlNode::CDATA, "", "x")}, &out));
}

}  // namespace
}  // namespace installer

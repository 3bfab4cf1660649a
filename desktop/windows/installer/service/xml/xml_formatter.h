// Turns a small XML tree into the text layout of the installer's XML files:
// the line <?xml version="1.0"?>, then one element per line, each nesting
// level indented by one more space, every line ended by a single line feed.
//
//   <install_log version="1.0" copy_only="False">
//    <path subfolder="">C:\Program Files\Zorvi</path>
//    <files/>
//   </install_log>
//
// An element with no content is written as one empty-element tag; one whose
// content is only text is written on one line. Mixed content (text beside
// child elements) is written on one line without added white space, so that
// a reader gets back exactly the text that was there.

#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_XML_XML_FORMATTER_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_XML_XML_FORMATTER_H_

#include <string>
#include <utility>
#include <vector>

#include "base/strings/string_piece.h"

namespace installer {

// One node of the tree to format. All strings are UTF-8.
struct XmlNode {
  enum Type {
    ELEMENT,
    TEXT,
    CDATA,
    COMMENT,
    PROCESSING_INSTRUCTION,
  };

  XmlNode();
  XmlNode(Type type, const std::string& name, const std::string& value);
  XmlNode(const XmlNode& other);
  XmlNode(XmlNode&& other);
  XmlNode& operator=(const XmlNode& other);
  XmlNode& operator=(XmlNode&& other);
  ~XmlNode();

  Type type;
  // The element name, or the target of a processing instruction.
  std::string name;
  // The text of a text, CDATA or comment node, or the data of a processing
  // instruction.
  std::string value;
  // Element attributes in the order they are written.
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<XmlNode> children;
};

// Whether |text| is valid UTF-8 made only of characters that XML 1.0 allows
// (control characters other than tab, line feed and carriage return are
// not).
bool IsValidXmlText(base::StringPiece text);

// Formats |nodes| (the children of the document) into |out|. Text at the top
// level is ignored, since it can only be white space. False, with |out|
// unchanged, when the tree cannot be written as well-formed XML 1.0: text
// that is not valid UTF-8 or holds characters XML does not allow (control
// characters other than tab, line feed and carriage return), an empty or
// malformed name, a comment holding "--" or a processing instruction holding
// "?>".
bool FormatXml(const std::vector<XmlNode>& nodes, std::string* out);

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_XML_XML_FORMATTER_H_

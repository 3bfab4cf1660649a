/*
 * Writes a tree of XmlNode values as XML text and refuses what it finds XML cannot hold.
 * FormatXml() passes the top-level nodes one by one to a Formatter, which appends to a scratch
 * string. WriteBlock() puts a node on lines of its own and recurses while an element's content is
 * markup only; it hands over to WriteInline() once text must be kept exactly. Names and values are
 * checked just before they are written, so a failure can come halfway through, and the caller's
 * string is therefore replaced only at the end.
 */
#include "desktop/windows/installer/service/xml/xml_formatter.h"

#include <stdint.h>

#include "base/strings/utf_string_conversion_utils.h"

namespace installer {

namespace {

// The characters that XML 1.0 allows in a document.
bool IsXmlChar(int32_t c) {
  // The gaps leave out the surrogates (0xD800 to 0xDFFF) as well as 0xFFFE and 0xFFFF.
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Not the full grammar of XML names (the DOM checks that when an element is
// made), but enough that a name can never break the markup around it.
bool IsValidXmlName(const std::string& name) {
  if (name.empty() || !IsValidXmlText(name))
    return false;
  const char first = name[0];
  // A name may hold these characters but not start with them: "a1" passes, "1a" does not.
  if (first == '-' || first == '.' || (first >= '0' && first <= '9'))
    return false;
  return name.find_first_of(" \t\r\n<>&\"'=/?!") == std::string::npos;
}

bool IsXmlWhitespace(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// A carriage return is written as a reference, since a reader turns a bare
// one into a line feed.
void AppendEscapedText(const std::string& text, std::string* out) {
  // Escaping '>' also keeps "]]>", which XML forbids in text, from appearing. Tabs, line feeds and
  // quotes pass as they are.
  for (char c : text) {
    switch (c) {
      case '&':
        *out += "&amp;";
        break;
      case '<':
        *out += "&lt;";
        break;
      case '>':
        *out += "&gt;";
        break;
      case '\r':
        *out += "&#13;";
        break;
      default:
        *out += c;
    }
  }
}

// Tabs and line breaks are written as references, since a reader turns them
// into spaces inside attribute values.
void AppendEscapedAttribute(const std::string& text, std::string* out) {
  // Values are written between double quotes, so an apostrophe needs no escape.
  for (char c : text) {
    switch (c) {
      case '&':
        *out += "&amp;";
        break;
      case '<':
        *out += "&lt;";
        break;
      case '>':
        *out += "&gt;";
        break;
      case '"':
        *out += "&quot;";
        break;
      case '\t':
        *out += "&#9;";
        break;
      case '\n':
        *out += "&#10;";
        break;
      case '\r':
        *out += "&#13;";
        break;
      default:
        *out += c;
    }
  }
}

class Formatter {
 public:
  explicit Formatter(std::string* out) : out_(out) {}

  // Writes |node| on lines of its own, indented by |depth| spaces.
  bool WriteBlock(const XmlNode& node, size_t depth) {
    if (node.type == XmlNode::TEXT || node.type == XmlNode::CDATA)
      return WriteInline(node);
    out_->append(depth, ' ');
    if (node.type != XmlNode::ELEMENT) {
      if (!WriteInline(node))
        return false;
      *out_ += '\n';
      return true;
    }
    if (!WriteStartTag(node))
      return false;

    // The flags choose the layout: no content gives "<a/>", markup without text gives one child
    // per line, and the rest is written inline.
    bool has_markup = false;
    bool has_text = false;
    bool has_content = false;
    for (const XmlNode& child : node.children) {
      switch (child.type) {
        case XmlNode::ELEMENT:
        case XmlNode::COMMENT:
        case XmlNode::PROCESSING_INSTRUCTION:
          has_markup = true;
          has_content = true;
          break;
        case XmlNode::TEXT:
          // White space is content but not text: alone, two spaces are kept between the tags,
          // while beside child elements they are taken for indentation and dropped. An empty text
          // is neither.
          has_content |= !child.value.empty();
          has_text |= !IsXmlWhitespace(child.value);
          break;
        case XmlNode::CDATA:
          has_content = true;
          // A CDATA section counts as text even when it holds only white space, so it is not
          // dropped as layout.
          has_text = true;
          break;
      }
    }

    if (!has_content) {
      *out_ += "/>\n";
      return true;
    }
    *out_ += '>';
    if (has_markup && !has_text) {
      // Element content: the white space between children is layout only.
      *out_ += '\n';
      for (const XmlNode& child : node.children) {
        if (child.type == XmlNode::TEXT)
          continue;
        if (!WriteBlock(child, depth + 1))
          return false;
      }
      out_->append(depth, ' ');
    } else {
      for (const XmlNode& child : node.children) {
        if (!WriteInline(child))
          return false;
      }
    }
    WriteEndTag(node);
    return true;
  }

 private:
  // Writes |node| exactly, adding no white space.
  bool WriteInline(const XmlNode& node) {
    switch (node.type) {
      case XmlNode::TEXT:
        if (!IsValidXmlText(node.value))
          return false;
        AppendEscapedText(node.value, out_);
        return true;
      case XmlNode::CDATA:
        return WriteCData(node.value);
      case XmlNode::COMMENT:
        // A comment that ends in '-' would run into the closing "-->" and form "--", which XML
        // does not allow inside a comment.
        if (!IsValidXmlText(node.value) ||
            node.value.find("--") != std::string::npos ||
            (!node.value.empty() && node.value.back() == '-')) {
          return false;
        }
        *out_ += "<!--" + node.value + "-->";
        return true;
      case XmlNode::PROCESSING_INSTRUCTION:
        if (!IsValidXmlName(node.name) || !IsValidXmlText(node.value) ||
            node.value.find("?>") != std::string::npos) {
          return false;
        }
        *out_ += "<?" + node.name;
        if (!node.value.empty())
          *out_ += " " + node.value;
        *out_ += "?>";
        return true;
      case XmlNode::ELEMENT:
        // Elements are written below the switch, with their children inline as well: a line break
        // added deeper down would change the content too.
        break;
    }
    if (!WriteStartTag(node))
      return false;
    if (node.children.empty()) {
      *out_ += "/>";
      return true;
    }
    *out_ += '>';
    for (const XmlNode& child : node.children) {
      if (!WriteInline(child))
        return false;
    }
    *out_ += "</" + node.name + ">";
    return true;
  }

  // A section that would hold "]]>" is split in two around it.
  bool WriteCData(const std::string& text) {
    if (!IsValidXmlText(text))
      return false;
    std::string rest = text;
    size_t end;
    // The cut falls after "]]": for "x]]>y" the first section holds "x]]" and |rest| becomes ">y",
    // so neither holds the full "]]>".
    while ((end = rest.find("]]>")) != std::string::npos) {
      *out_ += "<![CDATA[" + rest.substr(0, end + 2) + "]]>";
      rest = rest.substr(end + 2);
    }
    *out_ += "<![CDATA[" + rest + "]]>";
    return true;
  }

  // "<name" and the attributes; the caller closes the tag.
  bool WriteStartTag(const XmlNode& node) {
    if (!IsValidXmlName(node.name))
      return false;
    *out_ += "<" + node.name;
    for (const auto& attribute : node.attributes) {
      if (!IsValidXmlName(attribute.first) ||
          !IsValidXmlText(attribute.second)) {
        return false;
      }
      *out_ += " " + attribute.first + "=\"";
      AppendEscapedAttribute(attribute.second, out_);
      *out_ += '"';
    }
    return true;
  }

  // Only for WriteBlock(): in inline content the line feed would be added text.
  void WriteEndTag(const XmlNode& node) { *out_ += "</" + node.name + ">\n"; }

  // Not owned; it must outlive the formatter. After a false return it may hold part of a document.
  std::string* out_;
};

}  // namespace

bool IsValidXmlText(base::StringPiece text) {
  const int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length; ++i) {
    base_icu::UChar32 c;
    // ReadUnicodeCharacter() leaves |i| on the last byte of the character, and the loop's ++i
    // steps to the next one: a three-byte character at 0 moves |i| to 2, then 3.
    if (!base::ReadUnicodeCharacter(text.data(), length, &i, &c) ||
        !IsXmlChar(c)) {
      return false;
    }
  }
  return true;
}

XmlNode::XmlNode() : type(ELEMENT) {}

XmlNode::XmlNode(Type type, const std::string& name, const std::string& value)
    : type(type), name(name), value(value) {}

// Children are held by value, so a copy takes the whole subtree.
XmlNode::XmlNode(const XmlNode& other) = default;
XmlNode::XmlNode(XmlNode&& other) = default;
XmlNode& XmlNode::operator=(const XmlNode& other) = default;
XmlNode& XmlNode::operator=(XmlNode&& other) = default;
XmlNode::~XmlNode() = default;

bool FormatXml(const std::vector<XmlNode>& nodes, std::string* out) {
  std::string text = "<?xml version=\"1.0\"?>\n";
  Formatter formatter(&text);
  for (const XmlNode& node : nodes) {
    if (node.type == XmlNode::TEXT)
      continue;
    // Character data cannot stand outside the document element, so a CDATA section here is an
    // error.
    if (node.type == XmlNode::CDATA || !formatter.WriteBlock(node, 0))
      return false;
  }
  out->swap(text);
  return true;
}

}  // namespace installer

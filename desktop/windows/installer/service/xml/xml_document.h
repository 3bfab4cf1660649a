// A small XML layer over the MSXML DOM: loads a file, walks it with a cursor
// that stops only on elements, reads names, texts and attributes, builds a
// new document element by element and writes it in the installer's text
// layout (see xml_formatter.h). Strings crossing this interface are UTF-8.
//
// Reading and building share the cursor: AddChild() descends into the new
// element and Up() climbs back out of it.
//
//   XmlDocument xml;
//   if (!xml.Create() || !xml.AddChild("install_log") ||
//       !xml.SetAttribute("version", "1.0") || !xml.AddChild("path") ||
//       !xml.SetText(path) || !xml.Up() || !xml.SaveFormatted(&text)) {
//     return false;
//   }
//
// COM must be initialized on the calling thread; the class does not do it.
// Nothing here logs: callers know what a failure means.

#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_XML_XML_DOCUMENT_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_XML_XML_DOCUMENT_H_

#include <msxml2.h>

#include <string>

#include "base/macros.h"
#include "base/strings/string_piece.h"
#include "base/win/scoped_comptr.h"

namespace base {
class FilePath;
}

namespace installer {

class XmlDocument {
 public:
  // The outcome of a cursor move.
  enum MoveResult {
    MOVED = 0,      // The cursor stands on the element found.
    NOT_FOUND = 1,  // No such element; the cursor is unchanged.
    FAILED = 2,     // A platform call failed; the cursor is unchanged.
  };

  XmlDocument();
  ~XmlDocument();

  // Makes a new empty document, with asynchronous loading, validation,
  // document type definitions and the resolution of external definitions
  // off, and puts the cursor on the document node. White space is
  // preserved, so that texts read back are exactly those of the file on
  // every MSXML version.
  bool Create();

  // Create(), then parses the file at |path| and puts the cursor on the
  // document node. False when the file cannot be read, is larger than
  // |max_size| bytes, is not well-formed XML or has a document type
  // definition (which is never processed). The file is read here and handed
  // to the parser as a stream, so that characters such as '#' and '%' in the
  // path are never taken for parts of a URL.
  bool Load(const base::FilePath& path, size_t max_size);

  // Moves the cursor to its first child element, skipping text, comments
  // and processing instructions.
  MoveResult ToFirstChild();
  // Moves the cursor to the next sibling element.
  MoveResult ToNextSibling();
  // Moves the cursor to its parent when that is an element; NOT_FOUND on
  // the document element.
  MoveResult ToParent();

  // The name of the node under the cursor.
  bool GetNodeName(std::string* name) const;
  // The text of the node under the cursor and all its descendants.
  bool GetText(std::string* text) const;
  // The value of the attribute |name| of the element under the cursor.
  // False, with |value| untouched, when the cursor is not on an element or
  // the attribute is absent.
  bool GetAttribute(base::StringPiece name, std::string* value) const;

  // Appends a new element |name| as the last child of the cursor's node and
  // moves the cursor to it; on failure the cursor stays.
  bool AddChild(base::StringPiece name);
  // Moves the cursor to its parent element; false on the document element.
  bool Up();
  // Sets an attribute of the element under the cursor. Attributes keep the
  // order in which they were first set. SetAttribute() and SetText() refuse
  // text that XML cannot carry (see IsValidXmlText()) rather than let the
  // platform drop or mangle it.
  bool SetAttribute(base::StringPiece name, base::StringPiece value);
  // Replaces the content of the node under the cursor by |text|.
  bool SetText(base::StringPiece text);

  // The document as text in the installer's layout. False, with |out|
  // unchanged, when there is no document or it cannot be written as
  // well-formed XML (see FormatXml()).
  bool SaveFormatted(std::string* out) const;

 private:
  enum Direction { FIRST_CHILD, NEXT_SIBLING, PARENT };

  MoveResult Move(Direction direction);

  base::win::ScopedComPtr<IXMLDOMDocument> document_;
  base::win::ScopedComPtr<IXMLDOMNode> cursor_;

  DISALLOW_COPY_AND_ASSIGN(XmlDocument);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_XML_XML_DOCUMENT_H_

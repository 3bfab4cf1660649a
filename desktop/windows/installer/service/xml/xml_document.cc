/*
 * Keeps one MSXML document and a cursor node inside it, and translates between their BSTRs and
 * VARIANTs and the callers' UTF-8 strings. Create() sets both pointers together and Load() fills
 * the same document by way of a memory stream, so one of these has to succeed before the other
 * calls can do anything but fail. The walking calls share one move routine that replaces the
 * cursor only after an element has been found. Saving does not use the cursor: it copies the whole
 * DOM into a tree of plain XmlNode values, which FormatXml() then turns into text.
 */
#include "desktop/windows/installer/service/xml/xml_document.h"

#include <objbase.h>
#include <oleauto.h>

#include <utility>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/scoped_bstr.h"
#include "base/win/scoped_variant.h"
#include "desktop/windows/installer/service/xml/xml_formatter.h"

namespace installer {

namespace {

// MSXML 3.0, which every supported Windows has. The toolchain's headers
// carry neither these class ids nor the interface ids.
const CLSID kClsidDomDocument30 = {
    0xF5078F32,
    0xC551,
    0x11D3,
    {0x89, 0xB9, 0x00, 0x00, 0xF8, 0x1F, 0xE2, 0x21}};
const IID kIidXmlDomDocument = {
    0x2933BF81,
    0x7B36,
    0x11D2,
    {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
const IID kIidXmlDomDocument2 = {
    0x2933BF95,
    0x7B36,
    0x11D2,
    {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
const IID kIidXmlDomNode = {0x2933BF80,
                            0x7B36,
                            0x11D2,
                            {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
const IID kIidXmlDomElement = {
    0x2933BF86,
    0x7B36,
    0x11D2,
    {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

// Deeper documents are not serialized, so that a hostile file that was
// loaded cannot exhaust the stack.
const size_t kMaxDepth = 256;

std::string BstrToUTF8(BSTR bstr) {
  // A null BSTR is a valid empty string by convention, so it must give "" and not an error.
  if (!bstr)
    return std::string();
  // The stored length is used instead of searching for a terminator, so text after an embedded NUL
  // is not cut off.
  return base::WideToUTF8(base::StringPiece16(bstr, ::SysStringLen(bstr)));
}

// A new BSTR of the UTF-8 |text| (null when out of memory); embedded NUL
// characters are kept.
BSTR UTF8ToBstr(base::StringPiece text) {
  const base::string16 wide = base::UTF8ToWide(text);
  // The caller owns the result. Empty text gives a BSTR of length 0 that is not null, so a null
  // check on the result singles out a failed allocation.
  return ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

// The text of a node value or attribute value, converted to a string when
// the platform gives it in another form.
bool VariantToUTF8(const VARIANT& variant, std::string* text) {
  if (variant.vt == VT_BSTR) {
    *text = BstrToUTF8(variant.bstrVal);
    return true;
  }
  // Null and empty variants count as success with empty text. A caller that must tell an absent
  // value from an empty one has to look at the type first, as GetAttribute() does.
  if (variant.vt == VT_NULL || variant.vt == VT_EMPTY) {
    text->clear();
    return true;
  }
  // Owns the converted BSTR and frees it on return; |variant| stays the caller's.
  base::win::ScopedVariant converted;
  // The source is only read; the declaration just lacks the const.
  if (FAILED(::VariantChangeType(converted.Receive(),
                                 const_cast<VARIANT*>(&variant), 0, VT_BSTR))) {
    return false;
  }
  *text = BstrToUTF8(converted.ptr()->bstrVal);
  return true;
}

bool GetNodeValue(IXMLDOMNode* node, std::string* value) {
  base::win::ScopedVariant variant;
  if (FAILED(node->get_nodeValue(variant.Receive())))
    return false;
  return VariantToUTF8(*variant.ptr(), value);
}

// Gives the qualified name, with any namespace prefix, and leaves |name| alone on failure. It
// serves elements, attributes and processing instructions alike.
bool GetName(IXMLDOMNode* node, std::string* name) {
  base::win::ScopedBstr bstr;
  if (FAILED(node->get_nodeName(bstr.Receive())))
    return false;
  *name = BstrToUTF8(bstr.Get());
  return true;
}

// Copies |node| and what is below it into |out| for the formatter. |*skip|
// tells the caller to leave out a node that has no place in the output
// (the XML declaration, a document type).
bool CopyNode(IXMLDOMNode* node, size_t depth, XmlNode* out, bool* skip);

// Copies the children of |parent| into |out|.
bool CopyChildren(IXMLDOMNode* parent,
                  size_t depth,
                  std::vector<XmlNode>* out) {
  // SaveFormatted() starts at depth 0 and each element adds one, so the children of the 256th
  // nested element are read at depth 256 and pass. The 257th element asks for depth 257 and fails
  // the whole copy, even when it has no children.
  if (depth > kMaxDepth)
    return false;
  base::win::ScopedComPtr<IXMLDOMNode> child;
  // A node without children gives S_FALSE and a null pointer, which FAILED() does not count as an
  // error; the loop is then skipped and the empty list is a success.
  if (FAILED(parent->get_firstChild(child.Receive())))
    return false;
  while (child) {
    XmlNode copy;
    bool skip = false;
    if (!CopyNode(child.Get(), depth, &copy, &skip))
      return false;
    if (!skip)
      out->push_back(std::move(copy));
    // A fresh pointer for each round, because Receive() expects an empty one; |child| is replaced
    // only after its successor is known.
    base::win::ScopedComPtr<IXMLDOMNode> next;
    if (FAILED(child->get_nextSibling(next.Receive())))
      return false;
    child = std::move(next);
  }
  return true;
}

// Fills |out| piece by piece, so after a false return it may be half filled and has to be thrown
// away. |*skip| is set only for nodes to be left out, so the caller must start it at false.
bool CopyNode(IXMLDOMNode* node, size_t depth, XmlNode* out, bool* skip) {
  DOMNodeType type;
  if (FAILED(node->get_nodeType(&type)))
    return false;
  switch (type) {
    case NODE_ELEMENT: {
      out->type = XmlNode::ELEMENT;
      if (!GetName(node, &out->name))
        return false;
      base::win::ScopedComPtr<IXMLDOMNamedNodeMap> attributes;
      long count = 0;
      // The null check is needed as well as FAILED(), since the call can succeed with S_FALSE and
      // no map.
      if (FAILED(node->get_attributes(attributes.Receive())) || !attributes ||
          FAILED(attributes->get_length(&count))) {
        return false;
      }
      for (long i = 0; i < count; ++i) {
        base::win::ScopedComPtr<IXMLDOMNode> attribute;
        std::pair<std::string, std::string> copy;
        if (FAILED(attributes->get_item(i, attribute.Receive())) ||
            !attribute || !GetName(attribute.Get(), &copy.first) ||
            !GetNodeValue(attribute.Get(), &copy.second)) {
          return false;
        }
        // Attributes are taken in the order of the map, and the pairs keep that order for the
        // formatter.
        out->attributes.push_back(std::move(copy));
      }
      return CopyChildren(node, depth + 1, &out->children);
    }
    case NODE_TEXT:
      out->type = XmlNode::TEXT;
      return GetNodeValue(node, &out->value);
    case NODE_CDATA_SECTION:
      out->type = XmlNode::CDATA;
      return GetNodeValue(node, &out->value);
    case NODE_COMMENT:
      out->type = XmlNode::COMMENT;
      return GetNodeValue(node, &out->value);
    // MSXML presents the XML declaration as a processing instruction named "xml", so it arrives
    // here with the real ones: the name is the target, the value is the rest.
    case NODE_PROCESSING_INSTRUCTION:
      out->type = XmlNode::PROCESSING_INSTRUCTION;
      if (!GetName(node, &out->name) || !GetNodeValue(node, &out->value))
        return false;
      // The formatter writes the declaration itself.
      *skip = out->name == "xml";
      return true;
    case NODE_ENTITY_REFERENCE: {
      // Kept as the text it stands for.
      out->type = XmlNode::TEXT;
      base::win::ScopedBstr text;
      if (FAILED(node->get_text(text.Receive())))
        return false;
      out->value = BstrToUTF8(text.Get());
      return true;
    }
    case NODE_DOCUMENT_TYPE:
      *skip = true;
      return true;
    // An unexpected node type fails the save, so that content is never dropped without notice.
    default:
      return false;
  }
}

}  // namespace

XmlDocument::XmlDocument() {}

XmlDocument::~XmlDocument() {
  // The interfaces are released here, so the object has to be destroyed while COM is still
  // initialized on the thread.
  cursor_.Reset();
  document_.Reset();
}

bool XmlDocument::Create() {
  // The old document goes first and the members are set again only at the very end. After a
  // failure both are therefore null, and the other methods report failure instead of working on a
  // half-configured document.
  cursor_.Reset();
  document_.Reset();
  base::win::ScopedComPtr<IXMLDOMDocument> document;
  if (FAILED(::CoCreateInstance(kClsidDomDocument30, nullptr,
                                CLSCTX_INPROC_SERVER, kIidXmlDomDocument,
                                document.ReceiveVoid())) ||
      FAILED(document->put_async(VARIANT_FALSE)) ||
      FAILED(document->put_validateOnParse(VARIANT_FALSE)) ||
      FAILED(document->put_resolveExternals(VARIANT_FALSE)) ||
      FAILED(document->put_preserveWhiteSpace(VARIANT_TRUE))) {
    return false;
  }
  // Document type definitions are refused before they are read: a file in
  // a folder the user can write could otherwise make the parser expand
  // entities without end or read other files into the document.
  base::win::ScopedComPtr<IXMLDOMDocument2> document2;
  base::win::ScopedBstr prohibit_dtd(L"ProhibitDTD");
  VARIANT prohibit;  // A VT_BOOL owns nothing to clear.
  ::VariantInit(&prohibit);
  prohibit.vt = VT_BOOL;
  prohibit.boolVal = VARIANT_TRUE;
  if (FAILED(document->QueryInterface(kIidXmlDomDocument2,
                                      document2.ReceiveVoid())) ||
      FAILED(document2->setProperty(prohibit_dtd, prohibit))) {
    return false;
  }
  base::win::ScopedComPtr<IXMLDOMNode> node;
  // The cursor starts as the document node itself, seen through its node interface, so that
  // AddChild() can append the document element and ToFirstChild() can find it.
  if (FAILED(document->QueryInterface(kIidXmlDomNode, node.ReceiveVoid())))
    return false;
  document_ = std::move(document);
  cursor_ = std::move(node);
  return true;
}

bool XmlDocument::Load(const base::FilePath& path, size_t max_size) {
  // This discards the previous document even if the file then turns out to be unreadable. The
  // cursor set here stays valid after parsing, because the parser fills this same document object.
  if (!Create())
    return false;
  std::string contents;
  if (!base::ReadFileToStringWithMaxSize(path, &contents, max_size))
    return false;

  base::win::ScopedComPtr<IStream> stream;
  ULONG written = 0;
  // With a null handle and TRUE the stream allocates its own memory and frees it on the last
  // release. The bytes go in unconverted, which leaves the detection of the encoding to the
  // parser. Comparing |written| with the full size also catches a size that did not fit into
  // ULONG.
  if (FAILED(::CreateStreamOnHGlobal(nullptr, TRUE, stream.Receive())) ||
      FAILED(stream->Write(contents.data(), static_cast<ULONG>(contents.size()),
                           &written)) ||
      written != contents.size()) {
    return false;
  }
  // Writing left the position at the end of the stream; without going back to 0 the parser would
  // find no data.
  LARGE_INTEGER start = {};
  if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr)))
    return false;

  VARIANT source;
  ::VariantInit(&source);
  source.vt = VT_UNKNOWN;
  source.punkVal = stream.Get();
  // A parse error is reported as S_FALSE, which passes FAILED(), so this flag has to be tested
  // too.
  VARIANT_BOOL success = VARIANT_FALSE;
  // |source| borrows the stream's reference; it is not cleared.
  if (FAILED(document_->load(source, &success)) || success != VARIANT_TRUE)
    return false;
  // A parser that ignores the prohibition still keeps the definition, and
  // the document is refused here, whatever it has expanded.
  base::win::ScopedComPtr<IXMLDOMDocumentType> document_type;
  if (FAILED(document_->get_doctype(document_type.Receive())) ||
      document_type) {
    return false;
  }
  return true;
}

XmlDocument::MoveResult XmlDocument::ToFirstChild() {
  return Move(FIRST_CHILD);
}

XmlDocument::MoveResult XmlDocument::ToNextSibling() {
  return Move(NEXT_SIBLING);
}

XmlDocument::MoveResult XmlDocument::ToParent() {
  return Move(PARENT);
}

// For <p>text<!-- c --><a/></p> with the cursor on p, FIRST_CHILD gets the text node, steps over
// it and the comment, and stops on a. If a were missing, the loop would run out of siblings and
// return NOT_FOUND with the cursor still on p.
XmlDocument::MoveResult XmlDocument::Move(Direction direction) {
  if (!cursor_)
    return FAILED;
  base::win::ScopedComPtr<IXMLDOMNode> node;
  HRESULT hr = E_FAIL;
  switch (direction) {
    case FIRST_CHILD:
      hr = cursor_->get_firstChild(node.Receive());
      break;
    case NEXT_SIBLING:
      hr = cursor_->get_nextSibling(node.Receive());
      break;
    case PARENT:
      hr = cursor_->get_parentNode(node.Receive());
      break;
  }
  // With parentheses FAILED is the Windows macro that tests an HRESULT; without them it is the
  // MoveResult value.
  if (FAILED(hr))
    return FAILED;
  while (node) {
    DOMNodeType type;
    if (FAILED(node->get_nodeType(&type)))
      return FAILED;
    if (type == NODE_ELEMENT) {
      cursor_ = std::move(node);
      return MOVED;
    }
    // The parent of the document element is the document node, which is no element. Going on to
    // siblings, as the other directions do, would be wrong for a parent.
    if (direction == PARENT)
      return NOT_FOUND;
    base::win::ScopedComPtr<IXMLDOMNode> next;
    if (FAILED(node->get_nextSibling(next.Receive())))
      return FAILED;
    node = std::move(next);
  }
  return NOT_FOUND;
}

bool XmlDocument::GetNodeName(std::string* name) const {
  return cursor_ && GetName(cursor_.Get(), name);
}

bool XmlDocument::GetText(std::string* text) const {
  base::win::ScopedBstr bstr;
  if (!cursor_ || FAILED(cursor_->get_text(bstr.Receive())))
    return false;
  *text = BstrToUTF8(bstr.Get());
  return true;
}

bool XmlDocument::GetAttribute(base::StringPiece name,
                               std::string* value) const {
  // Attributes exist only on the element interface, so this query doubles as the test that the
  // cursor is on an element; on the document node it fails.
  base::win::ScopedComPtr<IXMLDOMElement> element;
  if (!cursor_ || FAILED(cursor_->QueryInterface(kIidXmlDomElement,
                                                 element.ReceiveVoid()))) {
    return false;
  }
  base::win::ScopedBstr bstr_name;
  bstr_name.Reset(UTF8ToBstr(name));
  base::win::ScopedVariant variant;
  // S_FALSE with VT_NULL means that the attribute is absent.
  if (!bstr_name.Get() ||
      element->getAttribute(bstr_name.Get(), variant.Receive()) != S_OK ||
      variant.type() == VT_NULL) {
    return false;
  }
  // The conversion goes into a local string, so |value| changes only once everything has
  // succeeded.
  std::string text;
  if (!VariantToUTF8(*variant.ptr(), &text))
    return false;
  value->swap(text);
  return true;
}

bool XmlDocument::AddChild(base::StringPiece name) {
  if (!document_ || !cursor_)
    return false;
  base::win::ScopedBstr bstr_name;
  bstr_name.Reset(UTF8ToBstr(name));
  base::win::ScopedComPtr<IXMLDOMElement> element;
  base::win::ScopedComPtr<IXMLDOMNode> added;
  // The element is created detached and joins the tree only through appendChild(). On the document
  // node that works for one element only, as XML allows a single document element.
  if (!bstr_name.Get() ||
      FAILED(document_->createElement(bstr_name.Get(), element.Receive())) ||
      !element ||
      FAILED(cursor_->appendChild(element.Get(), added.Receive())) || !added) {
    return false;
  }
  cursor_ = std::move(added);
  return true;
}

bool XmlDocument::Up() {
  // NOT_FOUND and FAILED both become false. After AddChild("a") and AddChild("b") on a new
  // document, the first Up() returns to a and a second one gives false.
  return ToParent() == MOVED;
}

bool XmlDocument::SetAttribute(base::StringPiece name,
                               base::StringPiece value) {
  base::win::ScopedComPtr<IXMLDOMElement> element;
  if (!cursor_ || FAILED(cursor_->QueryInterface(kIidXmlDomElement,
                                                 element.ReceiveVoid()))) {
    return false;
  }
  if (!IsValidXmlText(name) || !IsValidXmlText(value))
    return false;
  base::win::ScopedBstr bstr_name;
  bstr_name.Reset(UTF8ToBstr(name));
  VARIANT bstr_value;
  ::VariantInit(&bstr_value);
  bstr_value.vt = VT_BSTR;
  bstr_value.bstrVal = UTF8ToBstr(value);
  // Takes over the value's BSTR, so that it is freed on each return path; |bstr_value| still holds
  // the same pointer, which is used only for the null test.
  base::win::ScopedVariant owned_value;
  owned_value.Reset(bstr_value);
  return bstr_name.Get() && bstr_value.bstrVal &&
         SUCCEEDED(element->setAttribute(bstr_name.Get(), *owned_value.ptr()));
}

bool XmlDocument::SetText(base::StringPiece text) {
  if (!IsValidXmlText(text))
    return false;
  base::win::ScopedBstr bstr;
  bstr.Reset(UTF8ToBstr(text));
  return cursor_ && bstr.Get() && SUCCEEDED(cursor_->put_text(bstr.Get()));
}

bool XmlDocument::SaveFormatted(std::string* out) const {
  base::win::ScopedComPtr<IXMLDOMNode> root;
  if (!document_ ||
      FAILED(document_->QueryInterface(kIidXmlDomNode, root.ReceiveVoid()))) {
    return false;
  }
  std::vector<XmlNode> nodes;
  // Starting from the document node also takes in comments and processing instructions outside the
  // document element. The copy goes into a local list, so |out| is not touched if it fails.
  if (!CopyChildren(root.Get(), 0, &nodes))
    return false;
  return FormatXml(nodes, out);
}

}  // namespace installer

/*
 * Document keeps its libxml2 tree in a State created on demand. Each load replaces that tree, with
 * an empty one when parsing fails. Created and imported nodes stay on the State's removed list
 * until they are inserted. Selection namespaces are stored for XPath contexts made later and are
 * also registered on an existing one. Every move resets the State's owner to the Document that now
 * holds it.
 */
#include "tav/platform/xml_document.h"

#include <algorithm>
#include <new>

#include "tav/platform/files.h"
#include "framework/platform/xml/xml_subtree_move.h"
#include "framework/platform/xml/xml_parse.h"
#include "framework/platform/xml/xml_save.h"
#include "framework/platform/xml/xml_document_state.h"

namespace MRTTAV::platform::xml {
namespace {

// Splits at the first colon: "a:b" gives prefix "a" and local name "b", while "b" gives an empty
// prefix.
void SplitQName(const std::string& qname, std::string& prefix, std::string& local) {
  const size_t colon = qname.find(':');
  if (colon == std::string::npos) {
    prefix.clear();
    local = qname;
  } else {
    prefix = qname.substr(0, colon);
    local = qname.substr(colon + 1);
  }
}

}  // namespace

// A fresh Document therefore already has an empty libxml2 tree.
Document::Document() { state(); }
Document::~Document() = default;

// The moved-from Document is left with a null state_, which state() rebuilds the next time it is
// used.
Document::Document(Document&& other) noexcept : state_(std::move(other.state_)) {
  if (state_) state_->owner = this;
}

Document& Document::operator=(Document&& other) noexcept {
  if (this != &other) {
    state_ = std::move(other.state_);
    if (state_) state_->owner = this;
  }
  return *this;
}

// Assigns state_ inside a const method, so state_ is declared mutable, and read-only methods can
// still create the state.
Document::State& Document::state() const {
  if (!state_) {
    state_ = std::make_unique<State>();
    state_->owner = const_cast<Document*>(this);
  }
  return *state_;
}

Status AdoptParsed(Document::State& state, xmlDocPtr doc, bool has_declaration,
                   ParseDiagnostic* diagnostic) {
  state.Replace(doc);
  state.has_declaration = has_declaration;
  if (diagnostic != nullptr) *diagnostic = ParseDiagnostic();
  return Status();
}

Status FailParse(Document::State& state, ParseFailure failure, ParseDiagnostic* diagnostic) {
  // A failed load leaves an empty document rather than the previous tree. An allocation failure
  // throws, as in State's constructor.
  xmlDocPtr empty = xmlNewDoc(BAD_CAST "1.0");
  if (empty == nullptr) throw std::bad_alloc();
  state.Replace(empty);
  state.has_declaration = false;
  if (diagnostic != nullptr) *diagnostic = failure.where;
  return std::move(failure.status);
}

Status Document::LoadFile(std::wstring_view path, ParseDiagnostic* diagnostic) {
  const std::string file = NativePath(path);
  ParseFailure error;
  bool has_declaration = false;
  xmlDocPtr doc = ParseFile(file, &has_declaration, error);
  if (doc == nullptr) return FailParse(state(), std::move(error), diagnostic);
  return AdoptParsed(state(), doc, has_declaration, diagnostic);
}

Status Document::LoadXml(std::wstring_view text, ParseDiagnostic* diagnostic) {
  // A leading U+FEFF is dropped here. LoadXmlUtf8 also strips its UTF-8 form, EF BB BF.
  if (!text.empty() && text.front() == L'\xFEFF') text.remove_prefix(1);
  return LoadXmlUtf8(ToUtf8(text), diagnostic);
}

Status Document::LoadXmlUtf8(std::string_view utf8, ParseDiagnostic* diagnostic) {
  // After the mark is stripped, the encoding is forced to UTF-8 whatever the text declares, and
  // the declaration is detected on the stripped text.
  if (utf8.starts_with("\xEF\xBB\xBF")) utf8.remove_prefix(3);
  ParseFailure error;
  xmlDocPtr doc = ParseMemory(utf8, nullptr, "UTF-8", error);
  if (doc == nullptr) return FailParse(state(), std::move(error), diagnostic);
  return AdoptParsed(state(), doc, StartsWithXmlDeclaration(utf8), diagnostic);
}

// As WriteFileAtomically (files.h) does with a text; here the text goes to the
// file as it is made.
bool Document::Save(std::wstring_view path, Status* disk_failure) const {
  return SaveDocument(state(), NativePath(path), disk_failure);
}

// Serialized to UTF-8 without indentation, then widened.
std::wstring Document::Xml() const { return FromUtf8(BAD_CAST XmlUtf8().c_str()); }

std::string Document::XmlUtf8() const { return SerializeDocument(state(), /*indent=*/false); }

bool Document::HasXmlDeclaration() const { return state().has_declaration; }
void Document::SetXmlDeclaration(bool present) { state().has_declaration = present; }

Node Document::AsNode() const {
  return NodeAccess::Make(reinterpret_cast<xmlNodePtr>(state().doc));
}

Node Document::Root() const { return NodeAccess::Make(xmlDocGetRootElement(state().doc)); }

Node Document::CreateElement(std::wstring_view name, std::wstring_view namespace_uri) {
  State& s = state();
  const std::string qname = ToUtf8(name);
  // xmlValidateQName returns 0 only for a valid name, so "a:b:c" or "1a" gives a null Node.
  if (xmlValidateQName(BAD_CAST qname.c_str(), 0) != 0) return Node();
  std::string prefix, local;
  SplitQName(qname, prefix, local);
  std::string uri = ToUtf8(namespace_uri);
  // Without a URI, a prefix is resolved through the selection namespaces. An unprefixed name with
  // an empty URI gets no namespace.
  if (uri.empty() && !prefix.empty()) uri = SelectionNamespaceUri(s, prefix);
  if (uri.empty() && !prefix.empty()) return Node();  // a prefix bound to nothing
  xmlNodePtr element = xmlNewDocNode(s.doc, nullptr, BAD_CAST local.c_str(), nullptr);
  if (element == nullptr) return Node();
  // The namespace is declared on the element itself, so it holds wherever the element is inserted.
  if (!uri.empty()) {
    xmlSetNs(element, xmlNewNs(element, BAD_CAST uri.c_str(),
                               prefix.empty() ? nullptr : BAD_CAST prefix.c_str()));
  }
  // Not yet in any tree: ReleaseRemovedNodes or the State's destructor frees it unless it is
  // inserted first.
  s.KeepRemoved(element);
  return NodeAccess::Make(element);
}

Node Document::CreateAttribute(std::wstring_view name, std::wstring_view value) {
  State& s = state();
  const std::string qname = ToUtf8(name);
  // Any name starting with "xmlns" is refused, including xmlns and xmlns:p.
  if (xmlValidateQName(BAD_CAST qname.c_str(), 0) != 0 || qname.starts_with("xmlns")) {
    return Node();
  }
  std::string prefix, local;
  SplitQName(qname, prefix, local);
  xmlNsPtr ns = nullptr;
  if (!prefix.empty()) {
    // The xml prefix is always bound to its fixed namespace, while other prefixes must be
    // selection namespaces.
    const std::string uri =
        prefix == "xml" ? std::string(reinterpret_cast<const char*>(XML_XML_NAMESPACE))
                        : SelectionNamespaceUri(s, prefix);
    if (uri.empty()) return Node();
    // A free attribute has no element to carry a declaration, so its namespace lives in the
    // document's own list.
    ns = DetachedNamespace(s.doc, BAD_CAST uri.c_str(), BAD_CAST prefix.c_str());
    if (ns == nullptr) return Node();
  }
  xmlAttrPtr attr = xmlNewDocProp(s.doc, BAD_CAST local.c_str(), nullptr);
  if (attr == nullptr) return Node();
  attr->ns = ns;
  s.KeepRemoved(reinterpret_cast<xmlNodePtr>(attr));
  Node node = NodeAccess::Make(reinterpret_cast<xmlNodePtr>(attr));
  // The value is set only after the attribute is kept, so an attribute whose value fails is still
  // freed later.
  node.SetText(value);
  return node;
}

Node Document::CreateProcessingInstruction(std::wstring_view target, std::wstring_view data) {
  State& s = state();
  const std::string name = ToUtf8(target);
  // The target must be an NCName, which has no colon.
  if (xmlValidateNCName(BAD_CAST name.c_str(), 0) != 0) return Node();
  xmlNodePtr pi = xmlNewDocPI(s.doc, BAD_CAST name.c_str(), BAD_CAST ToXmlText(data).c_str());
  if (pi == nullptr) return Node();
  s.KeepRemoved(pi);
  return NodeAccess::Make(pi);
}

Node Document::ImportNode(Node node) {
  State& s = state();
  xmlNodePtr source = NodeAccess::Get(node);
  // A null handle, a whole document or a namespace declaration cannot be imported, so each gives a
  // null Node.
  if (source == nullptr || source->type == XML_DOCUMENT_NODE ||
      source->type == XML_NAMESPACE_DECL) {
    return Node();
  }
  // Passing 1 copies recursively, with the node's children, attributes and namespaces.
  xmlNodePtr copy = xmlDocCopyNode(source, s.doc, 1);
  if (copy == nullptr) return Node();
  if (source->type == XML_ATTRIBUTE_NODE && source->ns != nullptr) {
    // A copied attribute without an element would lose its namespace.
    copy->ns = DetachedNamespace(s.doc, source->ns->href, source->ns->prefix);
  }
  s.KeepRemoved(copy);
  return NodeAccess::Make(copy);
}

Node Document::AdoptNode(Node node) {
  // Returns the same handle when AdoptSubtree succeeds, and a null Node otherwise.
  return AdoptSubtree(state(), Raw(node)) ? node : Node();
}

void Document::SetXPathOperationLimit(unsigned long operations) {
  state().xpath_operation_limit = operations;
}

void Document::AddSelectionNamespace(std::wstring_view prefix, std::wstring_view uri) {
  State& s = state();
  const std::string p = ToUtf8(prefix);
  const std::string u = ToUtf8(uri);
  // A prefix already listed is rebound in place rather than added twice.
  auto found = std::find_if(s.namespaces.begin(), s.namespaces.end(),
                            [&](const auto& entry) { return entry.first == p; });
  if (found != s.namespaces.end()) {
    found->second = u;
  } else {
    s.namespaces.emplace_back(p, u);
  }
  // An existing context gets the binding now, while a context made later reads it from namespaces
  // in XPathContext.
  if (s.xpath != nullptr) xmlXPathRegisterNs(s.xpath, BAD_CAST p.c_str(), BAD_CAST u.c_str());
  s.ForgetCompiledXPaths();  // in case a compiled form resolved the old binding
}

// Frees every created or removed node not inserted since, so handles to them must not be used
// afterwards.
void Document::ReleaseRemovedNodes() { state().FreeRemoved(); }

}  // namespace MRTTAV::platform::xml

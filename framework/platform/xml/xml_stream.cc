// Two passes over one file, both through the parser's handlers: the first keeps
// the many children out of the tree, the second builds them one at a time beside
// the rest of the document (which is small) and frees each once it is written.
// Both mark a run of children the same way, so the runs of the second pass are
// the placeholders of the first, in order. The first pass builds the download
// entries of a child into its run's placeholder by pointing the parser's current
// node there: the parser's own stack of open nodes never held the child, so when
// such an entry ends the parser is back at the container.
#include "tav/platform/xml_stream.h"

#include <exception>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "tav/platform/files.h"
#include "framework/platform/xml/xml_parse.h"
#include "framework/platform/xml/xml_save.h"
#include "framework/platform/xml/xml_document_state.h"
#include "framework/platform/xml/xml_tree.h"

namespace MRTTAV::platform::xml {
namespace {

const xmlChar* const kPlaceholderName = BAD_CAST "tav-streamed";
const xmlChar* const kDownloadsName = BAD_CAST "downloads";
const xmlChar* const kDownloadName = BAD_CAST "download";

bool Named(const xmlChar* name, const std::string& expected) {
  return name != nullptr && expected == reinterpret_cast<const char*>(name);
}

struct StreamFilter {
  std::string container;
  std::string child;
  std::string noted;  // the attribute whose values are noted; empty: none
  bool restore = false;  // the second pass
  startElementNsSAX2Func start = nullptr;
  endElementNsSAX2Func end = nullptr;
  charactersSAXFunc characters = nullptr;
  cdataBlockSAXFunc cdata = nullptr;
  commentSAXFunc comment = nullptr;
  processingInstructionSAXFunc instruction = nullptr;
  referenceSAXFunc reference = nullptr;
  bool failed = false;
  size_t runs = 0;
  // First pass: the names of the open elements of the child left out, the run's
  // placeholder, and how deep inside a download entry being kept the parser is.
  std::vector<std::string> skipped;
  xmlNodePtr placeholder = nullptr;
  int kept_depth = 0;
  StreamedChildren* found = nullptr;
  // Second pass: the child being built, and what takes it once it is complete;
  // the children met so far, and which of them are built at all.
  xmlNodePtr current = nullptr;
  std::function<bool(xmlNodePtr child, size_t run)> deliver;
  size_t children = 0;
  const std::function<bool(size_t ordinal)>* wanted = nullptr;
};

StreamFilter& FilterOf(void* context) {
  return *static_cast<StreamFilter*>(ParseFilterState(context));
}

xmlParserCtxtPtr Context(void* context) { return static_cast<xmlParserCtxtPtr>(context); }

void Stop(void* context, StreamFilter& filter) {
  filter.failed = true;
  xmlStopParser(Context(context));
}

// The parser's current node is the parent of the element starting now.
bool StartsChild(void* context, const StreamFilter& filter, const xmlChar* localname,
                 const xmlChar* uri) {
  const xmlNode* parent = Context(context)->node;
  return uri == nullptr && Named(localname, filter.child) && IsElement(parent) &&
         parent->ns == nullptr && Named(parent->name, filter.container);
}

bool IsPlaceholder(const xmlNode* node) {
  return IsElement(node) && node->ns == nullptr && xmlStrEqual(node->name, kPlaceholderName);
}

// A run of children starts with a placeholder; false when there is no memory for it.
bool MarkRun(void* context, StreamFilter& filter) {
  xmlParserCtxtPtr ctxt = Context(context);
  if (IsPlaceholder(ctxt->node->last)) {
    filter.placeholder = ctxt->node->last;
    return true;
  }
  xmlNodePtr mark = xmlNewDocNode(ctxt->myDoc, nullptr, kPlaceholderName, nullptr);
  if (mark == nullptr) return false;
  xmlAddChild(ctxt->node, mark);
  filter.placeholder = mark;
  ++filter.runs;
  return true;
}

// Points the parser at the `downloads` element of the run's placeholder, where a
// download entry of a child left out is built; false when there is no memory.
bool EnterPlaceholderDownloads(void* context, StreamFilter& filter) {
  xmlNodePtr list = filter.placeholder->children;
  if (list == nullptr) {
    list = xmlNewDocNode(Context(context)->myDoc, nullptr, kDownloadsName, nullptr);
    if (list == nullptr) return false;
    xmlAddChild(filter.placeholder, list);
  }
  Context(context)->node = list;
  return true;
}

void NoteSkipped(StreamFilter& filter, const xmlChar* localname, const xmlChar* uri,
                 int nb_attributes, const xmlChar** attributes) {
  StreamedChildren& found = *filter.found;
  const std::string name = reinterpret_cast<const char*>(localname);
  const bool top = filter.skipped.empty();
  if (uri != nullptr) found.plain = false;
  if (!top && name == filter.child && filter.skipped.back() == filter.container) {
    found.plain = false;
  }
  if (!top && (name == filter.child || name == filter.container)) found.nested = true;
  std::wstring id;
  std::wstring noted;
  for (int i = 0; i < nb_attributes; ++i) {
    const xmlChar** attribute = attributes + 5 * i;  // name, prefix, URI, value, end
    if (attribute[2] != nullptr) found.plain = false;
    if (!top || attribute[1] != nullptr) continue;
    const bool is_id = Named(attribute[0], "id");
    const bool is_noted = !filter.noted.empty() && Named(attribute[0], filter.noted);
    if (!is_id && !is_noted) continue;
    const std::string value(reinterpret_cast<const char*>(attribute[3]),
                            static_cast<size_t>(attribute[4] - attribute[3]));
    // The parser hands values on before references and line ends are resolved.
    if (value.find_first_of("&\t\n\r") != std::string::npos) found.plain = false;
    (is_id ? id : noted) = FromUtf8(BAD_CAST value.c_str());
  }
  if (top) {
    found.ids.push_back(std::move(id));
    if (!filter.noted.empty()) found.noted.push_back(std::move(noted));
  }
  filter.skipped.push_back(name);
}

void OnStart(void* context, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
             int nb_namespaces, const xmlChar** namespaces, int nb_attributes, int nb_defaulted,
             const xmlChar** attributes) {
  StreamFilter& filter = FilterOf(context);
  const bool child = filter.current == nullptr && filter.skipped.empty() &&
                     StartsChild(context, filter, localname, uri);
  if (child && !MarkRun(context, filter)) return Stop(context, filter);
  if (filter.restore && (child || !filter.skipped.empty())) {
    // A child not wanted is passed over as the first pass passes over every one.
    const bool pass_over = !filter.skipped.empty() ||
                           (filter.wanted != nullptr && !(*filter.wanted)(filter.children));
    if (child) ++filter.children;
    if (pass_over) {
      filter.skipped.emplace_back(reinterpret_cast<const char*>(localname));
      return;
    }
  }
  if (!filter.restore && filter.kept_depth > 0) {
    ++filter.kept_depth;
  } else if (!filter.restore && (child || !filter.skipped.empty())) {
    if (!WithinDepth(context)) return;
    const bool entry = !filter.skipped.empty() && uri == nullptr &&
                       xmlStrEqual(localname, kDownloadName) &&
                       filter.skipped.back() == reinterpret_cast<const char*>(kDownloadsName);
    NoteSkipped(filter, localname, uri, nb_attributes, attributes);
    if (!entry) return;
    if (!EnterPlaceholderDownloads(context, filter)) return Stop(context, filter);
    filter.kept_depth = 1;
  }
  xmlNodePtr parent = Context(context)->node;
  filter.start(context, localname, prefix, uri, nb_namespaces, namespaces, nb_attributes,
               nb_defaulted, attributes);
  if (child && Context(context)->node != parent) filter.current = Context(context)->node;
}

void OnEnd(void* context, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
  StreamFilter& filter = FilterOf(context);
  if (filter.kept_depth > 1) {
    --filter.kept_depth;
    filter.end(context, localname, prefix, uri);
    return;
  }
  if (filter.kept_depth == 1) {
    filter.kept_depth = 0;
    filter.end(context, localname, prefix, uri);  // back at the container
  }
  if (!filter.skipped.empty()) {
    filter.skipped.pop_back();
    return;
  }
  xmlNodePtr node = Context(context)->node;
  filter.end(context, localname, prefix, uri);
  if (node == nullptr || node != filter.current) return;
  filter.current = nullptr;
  xmlUnlinkNode(node);
  bool delivered = false;
  try {
    delivered = filter.deliver(node, filter.runs);
  } catch (const std::exception&) {
  }
  xmlFreeNode(node);
  if (!delivered) Stop(context, filter);
}

bool Skipping(void* context) {
  const StreamFilter& filter = FilterOf(context);
  return !filter.skipped.empty() && filter.kept_depth == 0;
}

void OnCharacters(void* context, const xmlChar* text, int length) {
  if (!Skipping(context)) FilterOf(context).characters(context, text, length);
}
void OnCdata(void* context, const xmlChar* text, int length) {
  if (!Skipping(context)) FilterOf(context).cdata(context, text, length);
}
void OnComment(void* context, const xmlChar* text) {
  if (!Skipping(context)) FilterOf(context).comment(context, text);
}
void OnInstruction(void* context, const xmlChar* target, const xmlChar* data) {
  if (!Skipping(context)) FilterOf(context).instruction(context, target, data);
}
void OnReference(void* context, const xmlChar* name) {
  if (!Skipping(context)) FilterOf(context).reference(context, name);
}

void Install(xmlSAXHandler* sax, void* state) {
  auto& filter = *static_cast<StreamFilter*>(state);
  filter.start = sax->startElementNs;
  filter.end = sax->endElementNs;
  filter.characters = sax->characters;
  filter.cdata = sax->cdataBlock;
  filter.comment = sax->comment;
  filter.instruction = sax->processingInstruction;
  filter.reference = sax->reference;
  sax->startElementNs = OnStart;
  sax->endElementNs = OnEnd;
  // Blank text is told apart by its handler differing from this one.
  if (sax->characters != nullptr) sax->characters = OnCharacters;
  if (sax->cdataBlock != nullptr) sax->cdataBlock = OnCdata;
  if (sax->comment != nullptr) sax->comment = OnComment;
  if (sax->processingInstruction != nullptr) sax->processingInstruction = OnInstruction;
  if (sax->reference != nullptr) sax->reference = OnReference;
}

// Parses `path` through `filter`; the document, or null with `error` set.
xmlDocPtr ParseFiltered(std::wstring_view path, StreamFilter& filter, bool* has_declaration,
                        ParseFailure& error) {
  const ParseFilter hooks{&filter, Install};
  xmlDocPtr doc = ParseFile(NativePath(path), has_declaration, error, &hooks);
  if (doc != nullptr && filter.failed) {
    xmlFreeDoc(doc);
    doc = nullptr;
  }
  if (doc == nullptr && error.ok()) {
    error = MakeError(XML_ERR_NO_MEMORY, "The document could not be read again");
  }
  return doc;
}

constexpr wchar_t kPlaceholderPath[] = L"//tav-streamed";

Document::State& StateOfDocument(const Document& document) {
  return *StateOf(reinterpret_cast<xmlDocPtr>(Raw(document.AsNode())));
}

// The document as saved when no child is written: without its placeholders.
std::string WithoutPlaceholders(const Document::State& state) {
  Document copy;
  Document::State& target = StateOfDocument(copy);
  xmlDocPtr doc = xmlCopyDoc(state.doc, 1);
  if (doc == nullptr) throw std::bad_alloc();
  AdoptParsed(target, doc, state.has_declaration, nullptr);
  for (Node mark : copy.SelectNodes(kPlaceholderPath)) mark.Remove();
  return SerializeDocument(target, /*indent=*/true);
}

// The placeholders of the document, in document order, but for those inside an
// element named `child`: such a one lies below the root's children, where no run
// can be restored and the save fails whether it is emptied or not. The walk
// passes over those elements, which a merge appends to the skeleton by the many.
std::vector<xmlNodePtr> FindPlaceholders(xmlDocPtr doc, const std::string& child) {
  std::vector<xmlNodePtr> marks;
  const xmlNodePtr root = xmlDocGetRootElement(doc);
  std::vector<xmlNodePtr> pending;
  if (root != nullptr) pending.push_back(root);
  while (!pending.empty()) {
    const xmlNodePtr node = pending.back();
    pending.pop_back();
    if (IsPlaceholder(node)) {
      marks.push_back(node);
      continue;
    }
    if (node != root && node->ns == nullptr && Named(node->name, child)) continue;
    // Pushed last to first, so that the first child is taken first.
    for (xmlNodePtr below = node->last; below != nullptr; below = below->prev) {
      if (IsElement(below)) pending.push_back(below);
    }
  }
  return marks;
}

// How the children of the root element stand around its placeholders. When
// they are all elements, the text puts each on a line of its own, as the
// children read again are written.
struct RootChildren {
  bool elements_only = false;
  bool others = false;             // elements besides the placeholders
  xmlNodePtr trailing = nullptr;   // the first element after the last placeholder
};

RootChildren ScanRootChildren(xmlDocPtr doc) {
  RootChildren scan;
  const xmlNodePtr root = xmlDocGetRootElement(doc);
  if (root == nullptr) return scan;
  xmlNodePtr last_mark = nullptr;
  for (xmlNodePtr node = root->children; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) return scan;
    if (IsPlaceholder(node)) {
      last_mark = node;
    } else {
      scan.others = true;
    }
  }
  scan.elements_only = true;
  scan.trailing = last_mark == nullptr ? nullptr : last_mark->next;
  return scan;
}

// The list of the root's children cut before `trailing` for as long as it lives,
// and mended after, also when making the text throws.
class CutSiblings {
 public:
  explicit CutSiblings(xmlNodePtr trailing)
      : trailing_(trailing), root_(trailing->parent), last_(root_->last), mark_(trailing->prev) {
    mark_->next = nullptr;
    root_->last = mark_;
  }
  ~CutSiblings() {
    mark_->next = trailing_;
    root_->last = last_;
  }
  CutSiblings(const CutSiblings&) = delete;
  CutSiblings& operator=(const CutSiblings&) = delete;

 private:
  const xmlNodePtr trailing_;
  const xmlNodePtr root_;
  const xmlNodePtr last_;
  const xmlNodePtr mark_;
};

// The document's text with the siblings from `trailing` on left out.
std::string SerializeWithout(const Document::State& state, xmlNodePtr trailing) {
  if (trailing == nullptr) return SerializeDocument(state, /*indent=*/true);
  const CutSiblings cut(trailing);
  return SerializeDocument(state, /*indent=*/true);
}

}  // namespace

Status LoadSkeleton(std::wstring_view path, std::wstring_view container, std::wstring_view child,
                    Document& skeleton, StreamedChildren& found, std::wstring_view noted) {
  found = StreamedChildren();
  StreamFilter filter;
  filter.container = ToUtf8(container);
  filter.child = ToUtf8(child);
  filter.noted = ToUtf8(noted);
  filter.found = &found;
  Document::State& state = StateOfDocument(skeleton);
  ParseFailure error;
  bool has_declaration = false;
  xmlDocPtr doc = ParseFiltered(path, filter, &has_declaration, error);
  if (doc == nullptr) return FailParse(state, std::move(error), nullptr);
  // Attributes a document type adds are not among the values seen.
  if (doc->intSubset != nullptr) found.plain = false;
  return AdoptParsed(state, doc, has_declaration, nullptr);
}

bool SaveRestoringChildren(Document& document, std::wstring_view path,
                           std::wstring_view source, std::wstring_view container,
                           std::wstring_view child,
                           const std::function<ChildAction(Node child, size_t ordinal)>& visit,
                           const std::function<bool(size_t ordinal)>& wanted,
                           const std::function<bool()>& before_replace, Status* disk_failure) {
  // The download entries the placeholders kept have been read by now.
  const Document::State& state = StateOfDocument(document);
  for (xmlNodePtr mark : FindPlaceholders(state.doc, ToUtf8(child))) {
    while (Node entry = Wrap(mark).FirstChild()) entry.Remove();
  }
  document.ReleaseRemovedNodes();
  // The text around the runs: each placeholder at depth one stands on a line of
  // its own, its children in its place. The elements after the last of them
  // (a merge appends there) are written one at a time after the runs, not held
  // in this text.
  const RootChildren around = ScanRootChildren(state.doc);
  const xmlNodePtr trailing = around.trailing;
  const std::string text = SerializeWithout(state, trailing);
  const std::string separator = "\n  <tav-streamed/>";
  std::vector<std::string_view> pieces;
  for (size_t from = 0;;) {
    const size_t at = text.find(separator, from);
    pieces.push_back(std::string_view(text).substr(from, at == std::string::npos ? at : at - from));
    if (at == std::string::npos) break;
    from = at + separator.size();
  }

  Document scratch;
  const Node holder = scratch.AppendChild(scratch.CreateElement(container));
  if (!holder) return false;
  Document::State& scratch_state = StateOfDocument(scratch);

  return SaveText(NativePath(path), [&](const TextSink& put) {
    size_t written = 0;
    size_t next_piece = 0;
    std::string pending;  // held back until a child is written
    auto emit = [&](std::string_view part) {
      if (written > 0) return put(part);
      pending.append(part);
      return true;
    };
    StreamFilter filter;
    filter.restore = true;
    if (wanted) filter.wanted = &wanted;
    filter.container = ToUtf8(container);
    filter.child = ToUtf8(child);
    filter.deliver = [&](xmlNodePtr node, size_t run) {
      // A run with no place in the text: its placeholder was not at depth one.
      if (run >= pieces.size()) return false;
      xmlNodePtr copy = xmlDocCopyNode(node, scratch_state.doc, 1);
      if (copy == nullptr) return false;
      const Node inserted = InsertNode(Raw(holder), copy, nullptr, nullptr);
      if (!inserted) {
        xmlFreeNode(copy);
        return false;
      }
      const ChildAction action = visit(inserted, filter.children - 1);
      bool ok = action != ChildAction::kFail;
      if (ok && action == ChildAction::kWrite) {
        while (ok && next_piece < run) ok = emit(pieces[next_piece++]);
        const std::string child_text = "\n  " + SerializeIndentedAt(copy, 1);
        if (ok && written++ == 0) ok = put(pending);
        ok = ok && put(child_text);
      }
      Detach(copy);
      scratch_state.FreeRemoved();
      return ok;
    };
    bool has_declaration = false;
    ParseFailure error;
    xmlDocPtr rest = ParseFiltered(source, filter, &has_declaration, error);
    if (rest == nullptr) return false;
    xmlFreeDoc(rest);
    if (filter.runs + 1 != pieces.size()) return false;
    if (written == 0 && !(around.elements_only && around.others)) {
      return put(WithoutPlaceholders(state));
    }
    // The placeholders, all at depth one by now, stand on lines of their own
    // between the other children of the root: the text without them is the
    // pieces joined.
    while (next_piece + 1 < pieces.size()) {
      if (!put(pieces[next_piece++])) return false;
    }
    if (trailing != nullptr && !WriteIndentedSiblings(trailing, 1, put)) return false;
    return put(pieces.back());
  }, before_replace, disk_failure);
}

}  // namespace MRTTAV::platform::xml

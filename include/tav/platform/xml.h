// The framework's XML documents: a small DOM with XPath 1.0 selection, built on
// libxml2 (which nothing outside this folder sees).
//
// Ownership. A `Document` owns its tree. A `Node` is a non-owning handle (a
// pointer, cheap to copy) to one node of a document: element, attribute, text,
// CDATA, comment, processing instruction or the document node itself. A handle
// stays valid while its document lives and has not been reloaded, including
// after the node was removed from the tree (removed nodes are kept by their
// document until `ReleaseRemovedNodes` or the document's end). A null handle
// answers every question with an empty result and refuses every change.
//
// Selection namespaces. Every XPath query of every document knows the prefixes
// `dm` (dynamic messages) and `wm` (workflow messages), plus any a document adds
// with `AddSelectionNamespace`. Names without a prefix in an XPath match nodes in
// no namespace (XPath 1.0), never nodes of a default namespace: message elements
// carry no namespace, workflow elements are in `wm`, so "//messages/message" and
// "//wm:workflowmessages/wm:workflowmessage" select them. Prefixes in an XPath are
// resolved only through the selection namespaces, never through the document's
// own declarations.
//
// Parsing is safe for untrusted input: it never reaches the network, never loads
// a DTD or an external entity, and refuses references to any entity other than
// the five predefined ones (character references are fine), so entity expansion
// bombs cannot happen. libxml2's default limits stay on (text nodes up to 10 MB,
// nesting up to 256 levels). Whitespace-only text between elements is dropped on
// load, as an MSXML document does by default; saving indents elements that hold
// no text.
//
// Errors are return values: nothing here throws or prints. A document, its nodes
// and its node lists are used by one thread at a time; different documents may be
// used on different threads at once.
//
// Memory: the first document of a process turns glibc's fast bins off for the
// whole process (mallopt M_MXFAST 0, see xml_parse.cc): big documents are made
// of hundreds of thousands of small blocks, which fast bins leave unmerged and
// scattered once freed.
//
// The layer's classes stand in xml_node.h (Node, NodeList) and xml_document.h
// (Document, XmlError); this header is what users include.
#pragma once

#include "tav/platform/xml_document.h"
#include "tav/platform/xml_node.h"

namespace MRTTAV::platform::xml {

// Namespace names shared with the message server.
inline constexpr wchar_t kDynamicMessagesNamespace[] = L"urn:mirat:tav:dynamicmessages";
inline constexpr wchar_t kWorkflowMessagesNamespace[] = L"urn:mirat:tav:workflowmessages";
inline constexpr wchar_t kDynamicMessagesPrefix[] = L"dm";
inline constexpr wchar_t kWorkflowMessagesPrefix[] = L"wm";
inline constexpr wchar_t kXmlSchemaNamespace[] = L"http://www.w3.org/2001/XMLSchema";

}  // namespace MRTTAV::platform::xml

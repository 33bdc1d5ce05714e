/*
 * Parses an exchange file from memory with libxml2 and lists its raw structure: the root's name,
 * the elements inside each Register, and the root's other child elements, with line numbers.
 * readExchangeStructure calls parse, where a Watch gathers the first error and any DOCTYPE while a
 * Guard holds libxml2's global handlers. Only a well-formed document without a DOCTYPE is walked;
 * otherwise the result carries what the Watch found. The global handlers are put back when the
 * parse ends.
 */
#include "cli/ExchangeStructure.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <memory>

namespace ondrevel::cli {
namespace {

// The parse mirrors the exchange reader's, setting for setting: a file that
// check walks here is read by the import under the same rules.

struct Watch {
  QString firstError;
  int firstErrorLine = 0;
  bool doctypeSeen = false;
};

void note(Watch* watch, const xmlError* error) {
  // Keeps the first real error, since later ones are often just its consequences, and skips
  // warnings. An empty firstError means "none yet", so an error without a message does not block
  // the next one.
  if (!watch || !error || !watch->firstError.isEmpty() || error->level < XML_ERR_ERROR) return;
  watch->firstError = QString::fromUtf8(error->message ? error->message : "").trimmed();
  watch->firstErrorLine = error->line;
}

// As a SAX handler this receives the parser context, so the Watch is reached through _private. The
// global handler below is given the Watch itself; the two cannot be exchanged.
void onStructuredError(void* userData, xmlErrorPtr error) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
  note(ctxt ? static_cast<Watch*>(ctxt->_private) : nullptr, error);
}
void onGlobalStructuredError(void* watch, xmlErrorPtr error) { note(static_cast<Watch*>(watch), error); }
void onGenericError(void*, const char*, ...) {}

void onInternalSubset(void* userData, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
  if (auto* watch = static_cast<Watch*>(ctxt->_private)) watch->doctypeSeen = true;
  // Stops as the DOCTYPE is announced, before the declarations inside it are read.
  xmlStopParser(ctxt);
}

xmlParserInputPtr refuseExternalEntity(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

class Guard {
 public:
  // The initialisers read the current handlers before the body replaces them, so the destructor
  // has the right ones to restore.
  explicit Guard(Watch* watch)
      : m_structured(xmlStructuredError), m_structuredContext(xmlStructuredErrorContext),
        m_generic(xmlGenericError), m_genericContext(xmlGenericErrorContext),
        m_loader(xmlGetExternalEntityLoader()) {
    xmlSetStructuredErrorFunc(watch, onGlobalStructuredError);
    xmlSetGenericErrorFunc(nullptr, onGenericError);
    xmlSetExternalEntityLoader(refuseExternalEntity);
  }
  ~Guard() {
    xmlSetExternalEntityLoader(m_loader);
    // libxml2 takes the context first and the function second, the reverse of the order in which
    // the members are declared.
    xmlSetStructuredErrorFunc(m_structuredContext, m_structured);
    xmlSetGenericErrorFunc(m_genericContext, m_generic);
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  xmlStructuredErrorFunc m_structured;
  void* m_structuredContext;
  xmlGenericErrorFunc m_generic;
  void* m_genericContext;
  xmlExternalEntityLoader m_loader;
};

struct DocFree {
  void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};
struct CtxtFree {
  void operator()(xmlParserCtxtPtr ctxt) const { xmlFreeParserCtxt(ctxt); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// Reads the encoding label from the raw bytes, before anything is decoded. encoding='gb2312' gives
// "GB2312"; a file that does not begin with the declaration, or whose declaration is malformed or
// ends beyond byte 512, gives an empty label.
QByteArray declaredEncoding(const QByteArray& bytes) {
  if (!bytes.startsWith("<?xml")) return {};
  const qsizetype end = bytes.indexOf("?>");
  if (end < 0 || end > 512) return {};
  // Cut at the end of the declaration, so the word "encoding" in the content cannot be mistaken
  // for the label.
  const QByteArray decl = bytes.left(end);
  qsizetype at = decl.indexOf("encoding");
  if (at < 0) return {};
  at += 8;
  auto skipBlanks = [&] {
    while (at < decl.size() && (decl[at] == ' ' || decl[at] == '\t' || decl[at] == '\r' || decl[at] == '\n')) ++at;
  };
  skipBlanks();
  if (at >= decl.size() || decl[at] != '=') return {};
  ++at;
  skipBlanks();
  if (at >= decl.size() || (decl[at] != '\'' && decl[at] != '"')) return {};
  const char quote = decl[at++];
  const qsizetype close = decl.indexOf(quote, at);
  if (close < 0) return {};
  return decl.mid(at, close - at).toUpper();
}

// Labels must be in upper case, as declaredEncoding returns them. GB18030 extends the older sets,
// so a file labelled GB2312 that holds characters beyond it can still be read.
bool readAsGb18030(const QByteArray& label) {
  static const QByteArray kLabels[] = {"GB2312", "GB_2312-80", "EUC-CN", "EUCCN", "CSGB2312",
                                       "GBK", "CP936", "X-GBK", "GB18030"};
  for (const QByteArray& known : kLabels)
    if (label == known) return true;
  return false;
}

DocPtr parse(const QByteArray& bytes, Watch& watch) {
  static const bool initialised = [] {
    xmlInitParser();
    return true;
  }();
  (void)initialised;
  // Declared before the context and so destroyed after it: the handlers stay in place until the
  // context has been freed.
  Guard guard(&watch);
  std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(xmlNewParserCtxt());
  if (!ctxt || !ctxt->sax) {
    watch.firstError = QStringLiteral("XML解析器无法初始化");
    return nullptr;
  }
  ctxt->_private = &watch;
  ctxt->sax->internalSubset = onInternalSubset;
  ctxt->sax->serror = onStructuredError;
  // libxml2 calls serror only on a handler table carrying this mark.
  ctxt->sax->initialized = XML_SAX2_MAGIC;
  int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  const char* encoding = nullptr;
  if (readAsGb18030(declaredEncoding(bytes))) {
    encoding = "GB18030";
    // Without this option the file's own declaration could switch the decoder away from the
    // encoding chosen here.
    options |= XML_PARSE_IGNORE_ENC;
  }
  DocPtr doc(xmlCtxtReadMemory(ctxt.get(), bytes.constData(), int(bytes.size()), nullptr, encoding, options));
  // Tested first, because the stopped parse says nothing about whether the rest of the file is
  // well-formed.
  if (watch.doctypeSeen) return nullptr;
  if (doc && !ctxt->wellFormed) return nullptr;
  if (doc && (doc->intSubset || doc->extSubset)) {
    watch.doctypeSeen = true;
    return nullptr;
  }
  return doc;
}

QString qualifiedName(const xmlNode* node) {
  QByteArray name(reinterpret_cast<const char*>(node->name));
  // The prefix is kept as written, so <x:Register> does not match "Register" below and is listed
  // among the other elements. A default namespace has no prefix and does not affect the name.
  if (node->ns && node->ns->prefix) name = reinterpret_cast<const char*>(node->ns->prefix) + (':' + name);
  return QString::fromUtf8(name);
}

RawElement rawElement(const xmlNode* node) {
  RawElement element;
  element.name = qualifiedName(node);
  element.line = int(xmlGetLineNo(node));
  // Returns a new string that must be freed here. It joins the text of all descendants:
  // <a>x<b>y</b></a> gives "xy".
  if (xmlChar* content = xmlNodeGetContent(node)) {
    element.text = QString::fromUtf8(reinterpret_cast<const char*>(content));
    xmlFree(content);
  }
  return element;
}

}  // namespace

ExchangeStructure readExchangeStructure(const QByteArray& bytes) {
  ExchangeStructure structure;
  if (bytes.isEmpty()) {
    structure.parseError = QStringLiteral("文件是空的");
    return structure;
  }
  Watch watch;
  const DocPtr doc = parse(bytes, watch);
  structure.doctype = watch.doctypeSeen;
  const xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  // Covers a failed parse and a DOCTYPE alike; in the second case `doctype` is set and the error
  // text may be empty.
  if (!root) {
    structure.parseError = watch.firstError;
    structure.parseErrorLine = watch.firstErrorLine;
    return structure;
  }
  structure.wellFormed = true;
  structure.rootName = qualifiedName(root);
  for (const xmlNode* child = root->children; child; child = child->next) {
    // Skips the text and comments between elements, such as indentation.
    if (child->type != XML_ELEMENT_NODE) continue;
    if (qualifiedName(child) != QStringLiteral("Register")) {
      structure.otherElements << rawElement(child);
      continue;
    }
    RawRegister reg;
    reg.line = int(xmlGetLineNo(child));
    for (const xmlNode* field = child->children; field; field = field->next)
      if (field->type == XML_ELEMENT_NODE) reg.elements << rawElement(field);
    // Added even when it has no elements, so an empty Register still counts.
    structure.registers << reg;
  }
  return structure;
}

}  // namespace ondrevel::cli

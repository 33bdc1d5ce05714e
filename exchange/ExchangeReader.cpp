#include <libxml/parser.h>
#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <QHash>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

#include "exchange/ExchangeFile.h"
#include "exchange/ExchangeStructure.h"
#include "platform/BoundedFile.h"
#include "platform/Errors.h"
#include "platform/Gb.h"
#include "record/DateRoutines.h"

namespace ondrevel {
namespace {

// ---- What a file may be ------------------------------------------------------------

QString tooLargeReason(qint64 size) {
  return QStringLiteral("文件过大（%1），交换文件最大为%2").arg(fileSizeText(size), fileSizeText(kMaxExchangeFileSize));
}

// Why the parse ended early, in the program's own words; empty while it goes on.
struct Refusal {
  ReadProblem problem = ReadProblem::None;
  QString reason;
  explicit operator bool() const { return problem != ReadProblem::None; }
};

// ---- Encodings ------------------------------------------------------------------------

// The exchange file is GB2312 by contract; GBK and GB18030 (supersets), UTF-8 and
// UTF-16 are read as well. Any other encoding is refused, UTF-7 above all, in which
// markup can hide as "+ADw-".
enum class EncodingFamily { Gb, Utf8, Utf16, Other };

EncodingFamily familyOf(const QByteArray& label) {
  static const QByteArray kGb[] = {"GB2312", "GB_2312-80", "EUC-CN", "EUCCN", "CSGB2312", "GBK",
                                   "CP936",  "MS936",      "WINDOWS-936", "X-GBK", "GB18030"};
  static const QByteArray kUtf8[] = {"UTF-8", "UTF8"};
  static const QByteArray kUtf16[] = {"UTF-16", "UTF16", "UTF-16LE", "UTF-16BE"};
  for (const QByteArray& known : kGb)
    if (label == known) return EncodingFamily::Gb;
  for (const QByteArray& known : kUtf8)
    if (label == known) return EncodingFamily::Utf8;
  for (const QByteArray& known : kUtf16)
    if (label == known) return EncodingFamily::Utf16;
  return EncodingFamily::Other;
}

Refusal unsupportedEncoding(const QString& name) {
  return {ReadProblem::Encoding,
          QStringLiteral("不支持文件的编码%1：交换文件应为GB2312编码（也可以是GBK、GB18030、UTF-8或UTF-16）")
              .arg(QStringLiteral("“") + name.left(40) + QStringLiteral("”"))};
}

// The encoding named in the XML declaration at the very start of the text (any
// encoding that writes ASCII as ASCII), upper-cased; nothing when there is no
// declaration or it names none.
QByteArray declaredEncoding(const QByteArray& bytes) {
  if (!bytes.startsWith("<?xml")) return {};
  const qsizetype end = bytes.indexOf("?>");
  if (end < 0 || end > 512) return {};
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

bool hasLoneSurrogate(const QString& text) {
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = text[i].unicode();
    if (!QChar::isSurrogate(c)) continue;
    if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
      ++i;
      continue;
    }
    return true;
  }
  return false;
}

Refusal fromUtf16(const QByteArray& bytes, QStringConverter::Encoding encoding, QByteArray& utf8) {
  QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
  const QString text = decoder.decode(bytes);
  if (bytes.size() % 2 || decoder.hasError() || hasLoneSurrogate(text))
    return {ReadProblem::Encoding, QStringLiteral("文字不是有效的UTF-16编码")};
  utf8 = text.toUtf8();
  return {};
}

// Bytes that are not of the GB encoding the file declares: named with the
// file's own label (a file declared GBK is no GB2312 file to its sender) and the
// first line that holds them. No line end is ever a part of a GB character, so
// each line decodes on its own.
Refusal notInDeclaredEncoding(const QByteArray& label, const QByteArray& bytes) {
  const QString name = QString::fromLatin1(label.left(40));
  int line = 1;
  for (qsizetype start = 0; start <= bytes.size(); ++line) {
    qsizetype end = bytes.indexOf('\n', start);
    if (end < 0) end = bytes.size();
    try {
      gbToUtf8(bytes.mid(start, end - start));
    } catch (const std::exception&) {
      return {ReadProblem::Encoding, QStringLiteral("文件声明为%1编码，第%2行却有不属于%1编码的字节").arg(name).arg(line)};
    }
    start = end + 1;
  }
  return {ReadProblem::Encoding, QStringLiteral("文件声明为%1编码，内容却不是").arg(name)};
}

// The file's text as UTF-8, which is all the parser is ever given. A byte-order mark
// (or the shape of "<?" in UTF-16) decides the encoding; without one the XML
// declaration's label does, and no label means UTF-8, as XML has it.
Refusal decodeToUtf8(const QByteArray& bytes, QByteArray& utf8) {
  const auto starts = [&bytes](const char* signature, qsizetype length) {
    return bytes.size() >= length && memcmp(bytes.constData(), signature, size_t(length)) == 0;
  };
  if (starts("\xFF\xFE\0\0", 4) || starts("\0\0\xFE\xFF", 4) || starts("\0\0\0<", 4) || starts("<\0\0\0", 4) ||
      starts("\0\0<\0", 4) || starts("\0<\0\0", 4))
    return unsupportedEncoding(QStringLiteral("UCS-4"));
  if (starts("\x4C\x6F\xA7\x94", 4)) return unsupportedEncoding(QStringLiteral("EBCDIC"));

  if (starts("\xEF\xBB\xBF", 3)) {
    utf8 = bytes.mid(3);
  } else if (starts("\xFF\xFE", 2) || starts("<\0?\0", 4)) {
    if (Refusal refusal = fromUtf16(bytes, QStringConverter::Utf16LE, utf8)) return refusal;
  } else if (starts("\xFE\xFF", 2) || starts("\0<\0?", 4)) {
    if (Refusal refusal = fromUtf16(bytes, QStringConverter::Utf16BE, utf8)) return refusal;
  } else {
    const QByteArray label = declaredEncoding(bytes);
    switch (label.isEmpty() ? EncodingFamily::Utf8 : familyOf(label)) {
      case EncodingFamily::Utf8: utf8 = bytes; return {};
      case EncodingFamily::Gb:
        // Decoded by the same converter that the export encodes with, so every
        // character written comes back as itself (converters differ on a few dozen
        // rare and private-use characters).
        try {
          utf8 = gbToUtf8(bytes);
        } catch (const std::exception&) {
          return notInDeclaredEncoding(label, bytes);
        }
        return {};
      case EncodingFamily::Utf16:
        return {ReadProblem::Encoding,
                QStringLiteral("文件声明为%1编码，内容却不是").arg(QString::fromLatin1(label.left(40)))};
      case EncodingFamily::Other: return unsupportedEncoding(QString::fromLatin1(label));
    }
  }
  // A byte-order mark decided; the label, if any, must still be one of the accepted.
  const QByteArray label = declaredEncoding(utf8);
  if (!label.isEmpty() && familyOf(label) == EncodingFamily::Other)
    return unsupportedEncoding(QString::fromLatin1(label));
  return {};
}

// ---- The shape of the markup, before the parser sees it ------------------------------

// libxml2 compares each attribute of an element with every other one (and each
// namespace declaration with those in scope), so one element with a hundred
// thousand attributes takes minutes. Start tags are measured here first, in one
// pass: attributes counted, names measured. The pass follows the parser's reading
// of the markup (comments, CDATA sections, processing instructions and quoted
// attribute values are stepped over), and where a file is malformed it counts
// rather more than the parser would, never less.
Refusal markupShapeRefusal(const QByteArray& text) {
  const char* p = text.constData();
  const char* const end = p + text.size();
  const char* counted = p;  // lines are counted up to here
  int line = 1;
  const auto lineAt = [&](const char* at) {
    line += int(std::count(counted, at, '\n'));
    counted = at;
    return line;
  };
  const auto skipPast = [&](const char* from, const char* terminator) {
    const size_t length = strlen(terminator);
    const void* found = memmem(from, size_t(end - from), terminator, length);
    return found ? static_cast<const char*>(found) + length : end;
  };
  const auto startsWith = [&](const char* at, const char* literal) {
    const size_t length = strlen(literal);
    return size_t(end - at) >= length && memcmp(at, literal, length) == 0;
  };
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };

  while (p < end) {
    const char* open = static_cast<const char*>(memchr(p, '<', size_t(end - p)));
    if (!open) break;
    p = open + 1;
    if (startsWith(p, "!--")) {
      p = skipPast(p + 3, "-->");
    } else if (startsWith(p, "![CDATA[")) {
      p = skipPast(p + 8, "]]>");
    } else if (startsWith(p, "?")) {
      p = skipPast(p + 1, "?>");
    } else if (startsWith(p, "!") || startsWith(p, "/")) {
      p = skipPast(p + 1, ">");
    } else {
      const char* name = p;
      while (p < end && !isBlank(*p) && *p != '/' && *p != '>' && *p != '<') ++p;
      const QString shownName = QString::fromUtf8(name, std::min<qsizetype>(p - name, 64));
      // Characters, not bytes: a UTF-8 continuation byte starts none.
      const qsizetype nameLength = std::count_if(name, p, [](char c) { return (quint8(c) & 0xC0) != 0x80; });
      if (nameLength > kMaxNameLength)
        return {ReadProblem::Limit,
                QStringLiteral("第%1行的元素名称超过%2个字符，不予读取").arg(lineAt(open)).arg(kMaxNameLength)};
      int attributes = 0;
      while (p < end && *p != '>' && *p != '<') {
        if (*p != '=') {
          ++p;
          continue;
        }
        if (++attributes > kMaxAttributesPerElement)
          return {ReadProblem::Limit,
                  QStringLiteral("第%1行的元素“%2”有超过%3个属性，不予读取")
                      .arg(lineAt(open))
                      .arg(shownName)
                      .arg(kMaxAttributesPerElement)};
        ++p;
        while (p < end && isBlank(*p)) ++p;
        if (p < end && (*p == '"' || *p == '\'')) {
          // A value ends at its quote; the parser also ends it at a "<", which then
          // begins new markup.
          const char quote = *p++;
          while (p < end && *p != quote && *p != '<') ++p;
          if (p < end && *p == quote) ++p;
        }
      }
    }
  }
  return {};
}

// ---- A libxml2 parse that cannot reach outside the bytes it is given ------------

struct ParseWatch {
  QString firstError;
  int firstErrorLine = 0;
  bool doctypeSeen = false;
  Refusal limit;
  int nodes = 0;
  int depth = 0;
};

ParseWatch* watchOf(void* userData) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
  return ctxt ? static_cast<ParseWatch*>(ctxt->_private) : nullptr;
}

void noteError(ParseWatch* watch, const xmlError* error) {
  if (!watch || !error || !watch->firstError.isEmpty() || error->level < XML_ERR_ERROR) return;
  watch->firstError = QString::fromUtf8(error->message ? error->message : "").trimmed();
  watch->firstErrorLine = error->line;
}

// Parser messages are collected for the reason text, never printed.
void onStructuredError(void* userData, xmlErrorPtr error) { noteError(watchOf(userData), error); }
void onGlobalStructuredError(void* watch, xmlErrorPtr error) {
  noteError(static_cast<ParseWatch*>(watch), error);
}
void onGenericError(void*, const char*, ...) {}

// A DOCTYPE is where entity declarations and external references live (XXE, entity
// bombs); an exchange file never has one, so the parse stops the moment it appears,
// before the internal subset is read.
void onInternalSubset(void* userData, const xmlChar*, const xmlChar*, const xmlChar*) {
  if (ParseWatch* watch = watchOf(userData)) watch->doctypeSeen = true;
  xmlStopParser(static_cast<xmlParserCtxtPtr>(userData));
}

// Every node the tree would get is counted first, so a file of a million empty
// elements (or comments, or CDATA sections) is refused after the first few
// thousand instead of being built whole. Text nodes stand between these, so they
// are bounded too.
bool admitNode(void* userData) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
  ParseWatch* watch = watchOf(userData);
  if (!watch || watch->limit) return false;
  if (++watch->nodes <= kMaxNodes) return true;
  watch->limit = {ReadProblem::Limit,
                  QStringLiteral("文件中的元素等节点超过%1个，不予读取").arg(kMaxNodes)};
  xmlStopParser(ctxt);
  return false;
}

void onStartElement(void* userData, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                    int namespaces, const xmlChar** namespaceList, int attributes, int defaulted,
                    const xmlChar** attributeList) {
  if (!admitNode(userData)) return;
  ParseWatch* watch = watchOf(userData);
  if (++watch->depth > kMaxDepth) {
    watch->limit = {ReadProblem::Limit, QStringLiteral("第%1行的元素嵌套超过%2层，不予读取")
                                            .arg(xmlSAX2GetLineNumber(userData))
                                            .arg(kMaxDepth)};
    xmlStopParser(static_cast<xmlParserCtxtPtr>(userData));
    return;
  }
  xmlSAX2StartElementNs(userData, localname, prefix, uri, namespaces, namespaceList, attributes, defaulted,
                        attributeList);
}
void onEndElement(void* userData, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
  if (ParseWatch* watch = watchOf(userData)) --watch->depth;
  xmlSAX2EndElementNs(userData, localname, prefix, uri);
}
void onComment(void* userData, const xmlChar* value) {
  if (admitNode(userData)) xmlSAX2Comment(userData, value);
}
void onProcessingInstruction(void* userData, const xmlChar* target, const xmlChar* data) {
  if (admitNode(userData)) xmlSAX2ProcessingInstruction(userData, target, data);
}
// CDATA sections are not counted: each takes twelve bytes of markup, so the size
// limit bounds them, and the export itself splits a value at every "]]>" (a
// section every fifteen bytes), which must always read back.
void onCData(void* userData, const xmlChar* value, int length) {
  if (ParseWatch* watch = watchOf(userData); watch && !watch->limit) xmlSAX2CDataBlock(userData, value, length);
}

// Nothing outside the document is ever loaded.
xmlParserInputPtr refuseExternalEntity(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

void initLibxml() {
  static const bool done = [] {
    xmlInitParser();
    return true;
  }();
  (void)done;
}

// For the duration of one parse: libxml2's process-wide error output silenced and
// its loader of external resources refusing everything; whatever was installed
// before is put back afterwards.
class ParseGuard {
 public:
  explicit ParseGuard(ParseWatch* watch)
      : m_structured(xmlStructuredError), m_structuredContext(xmlStructuredErrorContext),
        m_generic(xmlGenericError), m_genericContext(xmlGenericErrorContext),
        m_loader(xmlGetExternalEntityLoader()) {
    xmlSetStructuredErrorFunc(watch, onGlobalStructuredError);
    xmlSetGenericErrorFunc(nullptr, onGenericError);
    xmlSetExternalEntityLoader(refuseExternalEntity);
  }
  ~ParseGuard() {
    xmlSetExternalEntityLoader(m_loader);
    xmlSetStructuredErrorFunc(m_structuredContext, m_structured);
    xmlSetGenericErrorFunc(m_genericContext, m_generic);
  }
  ParseGuard(const ParseGuard&) = delete;
  ParseGuard& operator=(const ParseGuard&) = delete;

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

struct Parsed {
  DocPtr doc;  // only when the file is well-formed and was admitted
  Refusal refusal;
  int errorLine = 0;
};

// The whole way from a file's bytes to its tree, or to the reason there is none.
Parsed parseSafely(const QByteArray& bytes) {
  Parsed parsed;
  const auto refuse = [&parsed](ReadProblem problem, const QString& reason, int line = 0) {
    parsed.refusal = {problem, reason};
    parsed.errorLine = line;
    return std::move(parsed);
  };
  if (bytes.size() > kMaxExchangeFileSize) return refuse(ReadProblem::TooLarge, tooLargeReason(bytes.size()));
  if (bytes.isEmpty()) return refuse(ReadProblem::Empty, QStringLiteral("文件是空的"));
  QByteArray text;
  if (Refusal refusal = decodeToUtf8(bytes, text)) return refuse(refusal.problem, refusal.reason);
  if (Refusal refusal = markupShapeRefusal(text)) return refuse(refusal.problem, refusal.reason);

  initLibxml();
  ParseWatch watch;
  ParseGuard guard(&watch);
  std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(xmlNewParserCtxt());
  if (!ctxt || !ctxt->sax) return refuse(ReadProblem::NotXml, QStringLiteral("XML解析器无法初始化"));
  ctxt->_private = &watch;
  ctxt->sax->internalSubset = onInternalSubset;
  ctxt->sax->serror = onStructuredError;
  ctxt->sax->startElementNs = onStartElement;
  ctxt->sax->endElementNs = onEndElement;
  ctxt->sax->comment = onComment;
  ctxt->sax->processingInstruction = onProcessingInstruction;
  ctxt->sax->cdataBlock = onCData;
  ctxt->sax->initialized = XML_SAX2_MAGIC;

  // Only safe options: no network, no entity substitution, no DTD loading or
  // validation, no XInclude, the parser's default size limits. The text is UTF-8
  // by now, whatever the declaration says.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC;
  DocPtr doc(xmlCtxtReadMemory(ctxt.get(), text.constData(), int(text.size()), nullptr, "UTF-8", options));
  if (watch.doctypeSeen || (doc && (doc->intSubset || doc->extSubset)))
    return refuse(ReadProblem::Doctype, QStringLiteral("文件含有文档类型声明（DOCTYPE），不予读取"));
  if (watch.limit) return refuse(watch.limit.problem, watch.limit.reason);
  if (!doc || !ctxt->wellFormed || !xmlDocGetRootElement(doc.get())) {
    QString reason = QStringLiteral("不是格式正确的XML文件");
    if (watch.firstErrorLine > 0) reason += QStringLiteral("：第%1行").arg(watch.firstErrorLine);
    if (!watch.firstError.isEmpty()) reason += QStringLiteral("：") + watch.firstError;
    return refuse(ReadProblem::NotXml, reason, watch.firstErrorLine);
  }
  parsed.doc = std::move(doc);
  return parsed;
}

// ---- The exchange file's structure ------------------------------------------------

// The node's name as written, with its namespace prefix if it has one.
QByteArray qualifiedName(const xmlNode* node) {
  QByteArray name(reinterpret_cast<const char*>(node->name));
  if (node->ns && node->ns->prefix) name = reinterpret_cast<const char*>(node->ns->prefix) + (':' + name);
  return name;
}

const QHash<QByteArray, FieldId>& fieldsByElementName() {
  static const QHash<QByteArray, FieldId> map = [] {
    QHash<QByteArray, FieldId> m;
    for (const FieldDef& def : fieldCatalogue()) m.insert(QByteArray(def.name), def.id);
    return m;
  }();
  return map;
}

QString textContent(const xmlNode* node) {
  xmlChar* content = xmlNodeGetContent(node);
  if (!content) return QString();
  QString text = QString::fromUtf8(reinterpret_cast<const char*>(content));
  xmlFree(content);
  return text;
}

// One Register element: for each field, the first direct child element of exactly
// that name; a field without one keeps what earlier Register elements gave it.
void readRegister(const xmlNode* reg, EntrustRegister& out) {
  bool taken[kFieldCount] = {};
  const auto& fields = fieldsByElementName();
  for (const xmlNode* child = reg->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    const auto found = fields.constFind(qualifiedName(child));
    if (found == fields.constEnd() || taken[indexOf(*found)]) continue;
    taken[indexOf(*found)] = true;
    out[*found] = textContent(child);
  }
}

RawElement rawElement(const xmlNode* node) {
  RawElement element;
  element.name = QString::fromUtf8(qualifiedName(node));
  element.line = int(xmlGetLineNo(node));
  element.text = textContent(node);
  return element;
}

// Every element child of the root as a report shows it.
void describeRoot(const xmlNode* root, ExchangeStructure& structure) {
  structure.wellFormed = true;
  structure.problem = ReadProblem::None;
  structure.rootName = QString::fromUtf8(qualifiedName(root));
  for (const xmlNode* child = root->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    if (qualifiedName(child) != "Register") {
      structure.otherElements << rawElement(child);
      continue;
    }
    RawRegister reg;
    reg.line = int(xmlGetLineNo(child));
    for (const xmlNode* field = child->children; field; field = field->next)
      if (field->type == XML_ELEMENT_NODE) reg.elements << rawElement(field);
    structure.registers << reg;
  }
}

constexpr FieldId kDateFields[] = {FieldId::RegisterDate, FieldId::IdeaDate1, FieldId::IdeaDate2};

ParseResult refused(ParseStatus status, const QString& reason) { return ParseResult{status, reason}; }

ParseResult refusedUnread(ReadProblem problem, const QString& reason, ExchangeStructure* structure) {
  if (structure) {
    *structure = ExchangeStructure();
    structure->problem = problem;
    structure->parseError = reason;
  }
  return refused(ParseStatus::Unreadable, reason);
}

}  // namespace

ParseResult ParseExchangeBytes(const QByteArray& bytes, EntrustRegister& out, ExchangeStructure* structure) {
  out.clear();
  if (structure) *structure = ExchangeStructure();
  Parsed parsed = parseSafely(bytes);
  if (parsed.refusal) {
    if (structure) {
      structure->problem = parsed.refusal.problem;
      structure->parseError = parsed.refusal.reason;
      structure->parseErrorLine = parsed.errorLine;
    }
    return refused(ParseStatus::Unreadable, parsed.refusal.reason);
  }
  const xmlNode* root = xmlDocGetRootElement(parsed.doc.get());
  if (structure) describeRoot(root, *structure);

  const QByteArray rootName = qualifiedName(root);
  if (rootName.toUpper() != "ENTRUSTREGISTER")
    return refused(ParseStatus::WrongRoot,
                   QStringLiteral("根元素“%1”不是EntrustRegister").arg(QString::fromUtf8(rootName)));

  for (const xmlNode* child = root->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE && qualifiedName(child) == "Register") readRegister(child, out);

  // The window is cleared only after a successful parse, so every date that the fill
  // will read must be readable now.
  for (FieldId id : kDateFields) {
    try {
      DateFromText(out[id], 2);
    } catch (const std::exception& error) {
      ParseResult bad = refused(ParseStatus::Unreadable, QStringLiteral("%1的日期“%2”无效：%3")
                                                             .arg(fieldDef(id).nameText(), out[id], messageOf(error)));
      bad.badDate = true;
      return bad;
    }
  }
  return ParseResult{ParseStatus::Ok, QString()};
}

ParseResult ParseExchangeFile(const QString& path, EntrustRegister& out, ExchangeStructure* structure,
                              QByteArray* content) {
  out.clear();
  if (content) content->clear();
  // A name starting with ":" would be one of Qt's embedded resources, not a file.
  const QString localPath = path.startsWith(u':') ? QStringLiteral("./") + path : path;
  // Devices, pipes and folders are never read: they could block or never end.
  FileRead read = readFileBounded(localPath, kMaxExchangeFileSize);
  if (read.outcome == FileRead::Outcome::TooLarge)
    return refusedUnread(ReadProblem::TooLarge, tooLargeReason(read.size), structure);
  if (!read.ok()) {
    // Named as the caller named it.
    if (localPath != path) read.message.replace(QStringLiteral("“%1”").arg(localPath), QStringLiteral("“%1”").arg(path));
    return refusedUnread(ReadProblem::Unreadable, read.message, structure);
  }
  QByteArray bytes = std::move(read.bytes);
  const ParseResult result = ParseExchangeBytes(bytes, out, structure);
  if (content) *content = std::move(bytes);
  return result;
}

ApplicationRecord recordFromRegister(const EntrustRegister& reg) {
  ApplicationRecord record;
  for (const FieldDef& def : fieldCatalogue()) {
    const QString& text = reg[def.id];
    switch (def.kind) {
      case FieldKind::LineText:
        record.setText(def.id, text);
        break;
      case FieldKind::LongText:
        record.setText(def.id, DecodeMemoText(text));
        break;
      case FieldKind::Date:
        record.setDate(def.id, DateFromText(text, 2));
        break;
      case FieldKind::Choice: record.setText(def.id, entrustTypeItem(text)); break;
    }
  }
  return record;
}

}  // namespace ondrevel

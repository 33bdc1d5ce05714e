#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <exception>
#include <memory>

#include "exchange/ExchangeFile.h"
#include "exchange/ExchangeStructure.h"
#include "platform/Errors.h"
#include "platform/Gb.h"
#include "record/DateRoutines.h"

namespace ondrevel {
namespace {

// ---- A libxml2 parse that cannot reach outside the bytes it is given ------------

struct ParseWatch {
  QString firstError;
  int firstErrorLine = 0;
  bool doctypeSeen = false;
};

void noteError(ParseWatch* watch, const xmlError* error) {
  if (!watch || !error || !watch->firstError.isEmpty() || error->level < XML_ERR_ERROR) return;
  watch->firstError = QString::fromUtf8(error->message ? error->message : "").trimmed();
  watch->firstErrorLine = error->line;
}

// Parser messages are collected for the reason text, never printed.
void onStructuredError(void* userData, xmlErrorPtr error) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
  noteError(ctxt ? static_cast<ParseWatch*>(ctxt->_private) : nullptr, error);
}
void onGlobalStructuredError(void* watch, xmlErrorPtr error) {
  noteError(static_cast<ParseWatch*>(watch), error);
}
void onGenericError(void*, const char*, ...) {}

// A DOCTYPE is where entity declarations and external references live (XXE, entity
// bombs); an exchange file never has one, so the parse stops the moment it appears,
// before the internal subset is read.
void onInternalSubset(void* userData, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
  if (auto* watch = static_cast<ParseWatch*>(ctxt->_private)) watch->doctypeSeen = true;
  xmlStopParser(ctxt);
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

// The encoding named in the XML declaration at the very start of the bytes, or
// nothing when there is no declaration or it names none.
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

// A file labelled GB2312 (or GBK, its extension) is read as GB18030, which holds
// both, so characters beyond GB2312 written by the export come back.
bool readAsGb18030(const QByteArray& label) {
  static const QByteArray kLabels[] = {"GB2312", "GB_2312-80", "EUC-CN", "EUCCN", "CSGB2312",
                                       "GBK", "CP936", "X-GBK", "GB18030"};
  for (const QByteArray& known : kLabels)
    if (label == known) return true;
  return false;
}

DocPtr parseSafely(const QByteArray& bytes, ParseWatch& watch) {
  initLibxml();
  ParseGuard guard(&watch);
  std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(xmlNewParserCtxt());
  if (!ctxt || !ctxt->sax) {
    watch.firstError = QStringLiteral("XML解析器无法初始化");
    return nullptr;
  }
  ctxt->_private = &watch;
  ctxt->sax->internalSubset = onInternalSubset;
  ctxt->sax->serror = onStructuredError;
  ctxt->sax->initialized = XML_SAX2_MAGIC;

  // Only safe options: no network, no entity substitution, no DTD loading or
  // validation, no XInclude, the parser's default size limits.
  int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  const char* encoding = nullptr;
  QByteArray text = bytes;
  if (readAsGb18030(declaredEncoding(bytes))) {
    // Decoded by the same converter that the export encodes with, so every character
    // written comes back as itself (converters differ on a few dozen rare and
    // private-use characters).
    try {
      text = fromGb(bytes).toUtf8();
    } catch (const std::exception& error) {
      watch.firstError = messageOf(error);
      return nullptr;
    }
    encoding = "UTF-8";
    options |= XML_PARSE_IGNORE_ENC;
  }
  DocPtr doc(xmlCtxtReadMemory(ctxt.get(), text.constData(), int(text.size()), nullptr, encoding, options));
  if (watch.doctypeSeen) return nullptr;
  if (doc && !ctxt->wellFormed) return nullptr;
  if (doc && (doc->intSubset || doc->extSubset)) {
    watch.doctypeSeen = true;
    return nullptr;
  }
  return doc;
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

constexpr FieldId kDateFields[] = {FieldId::RegisterDate, FieldId::IdeaDate1, FieldId::IdeaDate2};

ParseResult refused(ParseStatus status, const QString& reason) { return ParseResult{status, reason}; }

}  // namespace

ParseResult ParseExchangeBytes(const QByteArray& bytes, EntrustRegister& out) {
  out.clear();
  if (bytes.size() > kMaxExchangeFileSize)
    return refused(ParseStatus::Unreadable, QStringLiteral("文件过大，超过%1 MB").arg(kMaxExchangeFileSize >> 20));
  if (bytes.isEmpty()) return refused(ParseStatus::Unreadable, QStringLiteral("文件是空的"));

  ParseWatch watch;
  const DocPtr doc = parseSafely(bytes, watch);
  if (watch.doctypeSeen)
    return refused(ParseStatus::Unreadable, QStringLiteral("文件含有文档类型声明（DOCTYPE），不予读取"));
  const xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  if (!root) {
    QString reason = QStringLiteral("不是格式正确的XML文件");
    if (watch.firstErrorLine > 0)
      reason += QStringLiteral("：第%1行").arg(watch.firstErrorLine);
    if (!watch.firstError.isEmpty()) reason += QStringLiteral("：") + watch.firstError;
    return refused(ParseStatus::Unreadable, reason);
  }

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
      return refused(ParseStatus::Unreadable,
                     QStringLiteral("%1的日期“%2”无效：%3").arg(fieldDef(id).nameText(), out[id], messageOf(error)));
    }
  }
  return ParseResult{ParseStatus::Ok, QString()};
}

ParseResult ParseExchangeFile(const QString& path, EntrustRegister& out) {
  out.clear();
  // A name starting with ":" would be one of Qt's embedded resources, not a file.
  const QString localPath = path.startsWith(u':') ? QStringLiteral("./") + path : path;
  const QFileInfo info(localPath);
  if (!info.exists()) return refused(ParseStatus::Unreadable, QStringLiteral("文件“%1”不存在").arg(path));
  // Devices, pipes and folders are never read: they could block or never end.
  if (!info.isFile()) return refused(ParseStatus::Unreadable, QStringLiteral("“%1”不是普通文件").arg(path));
  if (info.size() > kMaxExchangeFileSize)
    return refused(ParseStatus::Unreadable, QStringLiteral("文件过大，超过%1 MB").arg(kMaxExchangeFileSize >> 20));
  QFile file(localPath);
  if (!file.open(QIODevice::ReadOnly))
    return refused(ParseStatus::Unreadable, QStringLiteral("无法打开文件“%1”：%2").arg(path, file.errorString()));
  // Read in pieces up to one byte past the limit: the file may have grown since it
  // was measured, and some files report no size at all.
  QByteArray bytes;
  bytes.reserve(qsizetype(info.size()) + 1);
  while (bytes.size() <= kMaxExchangeFileSize) {
    const QByteArray piece = file.read(qMin<qint64>(1 << 20, kMaxExchangeFileSize + 1 - bytes.size()));
    if (piece.isEmpty()) break;
    bytes += piece;
  }
  if (file.error() != QFileDevice::NoError)
    return refused(ParseStatus::Unreadable, QStringLiteral("无法读取文件“%1”：%2").arg(path, file.errorString()));
  return ParseExchangeBytes(bytes, out);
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
      case FieldKind::Choice: {
        const QString wanted = trimControlAndBlanks(text);
        QString chosen;
        for (const QString& item : {kEntrustTypeContract, kEntrustTypeExtension})
          if (wanted.compare(item, Qt::CaseInsensitive) == 0) chosen = item;
        record.setText(def.id, chosen);
        break;
      }
    }
  }
  return record;
}

namespace {

RawElement rawElement(const xmlNode* node) {
  RawElement element;
  element.name = QString::fromUtf8(qualifiedName(node));
  element.line = int(xmlGetLineNo(node));
  element.text = textContent(node);
  return element;
}

}  // namespace

ExchangeStructure readExchangeStructure(const QByteArray& bytes) {
  ExchangeStructure structure;
  if (bytes.isEmpty()) {
    structure.parseError = QStringLiteral("文件是空的");
    return structure;
  }
  ParseWatch watch;
  const DocPtr doc = parseSafely(bytes, watch);
  structure.doctype = watch.doctypeSeen;
  const xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  if (!root) {
    structure.parseError = watch.firstError;
    structure.parseErrorLine = watch.firstErrorLine;
    return structure;
  }
  structure.wellFormed = true;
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
  return structure;
}

}  // namespace ondrevel

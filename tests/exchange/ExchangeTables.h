#pragma once
// Tables of exchange files written by hand from the format, as a careful peer, a
// careless one and an attacker write them: hostile shapes up to and past the size
// limit, values as long as a file can carry, every kind of character, and every
// encoding label. The exchange tests, the window's and the companion's tests and the
// bound benchmark all read the same tables.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringEncoder>

#include "exchange/ExchangeFile.h"
#include "exchange/ExchangeStructure.h"
#include "record/ApplicationRecord.h"

namespace ondrevel::testing {

struct TableFile {
  TableFile(const QString& name, const QByteArray& bytes, ParseStatus status = ParseStatus::Ok,
            ReadProblem problem = ReadProblem::None, const QString& reasonPart = QString())
      : name(name), bytes(bytes), status(status), problem(problem), reasonPart(reasonPart) {}
  QString name;
  QByteArray bytes;
  ParseStatus status;   // what the import makes of it
  ReadProblem problem;  // why it gives no document, when it does not
  QString reasonPart;   // a part of the refusal's reason
};

namespace tables {

inline const QByteArray kDeclaration = "<?xml version='1.0' encoding='GB2312'?>\r\n";

// `text` in an encoding, with or without a byte-order mark.
inline QByteArray encoded(QStringConverter::Encoding encoding, const QString& text, bool mark = false) {
  QStringEncoder encoder(encoding, mark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
  QByteArray bytes = encoder.encode(text);
  return bytes;
}
inline QByteArray encoded(const char* encoding, const QString& text) {
  QStringEncoder encoder(encoding);
  QByteArray bytes = encoder.encode(text);
  return bytes;
}

// Text of this source (UTF-8) in the file's encoding.
inline QByteArray gb(const char* utf8) { return encoded("GB18030", QString::fromUtf8(utf8)); }

// A distinct short name for each n: a, b, ..., z, ba, bb, ...
inline QByteArray shortName(int n) {
  QByteArray name;
  do {
    name.prepend(char('a' + n % 26));
    n /= 26;
  } while (n > 0);
  return name;
}

inline QByteArray repeated(const QByteArray& unit, qsizetype times) { return unit.repeated(times); }

// Exactly `size` bytes: `unit` repeated as often as fits between `head` and `tail`,
// the rest made up with letters "a" at the start of the filling.
inline QByteArray filledTo(qsizetype size, const QByteArray& head, const QByteArray& unit, const QByteArray& tail) {
  const qsizetype room = size - head.size() - tail.size();
  return head + QByteArray(room % unit.size(), 'a') + unit.repeated(room / unit.size()) + tail;
}

inline QByteArray attributes(int count, const char* prefix = "", const char* value = "") {
  QByteArray list;
  list.reserve(count * 10);
  for (int i = 0; i < count; ++i) list += ' ' + QByteArray(prefix) + shortName(i) + "='" + value + "'";
  return list;
}

inline QByteArray applicantElement() { return "<EntName>" + gb("江苏恒远药业") + "</EntName>"; }

// A file with an applicant, so that an import of it has something to save.
inline QByteArray withApplicant(const QByteArray& insideRegister) {
  return kDeclaration + "<EntrustRegister>\r\n<Register>" + applicantElement() + insideRegister +
         "</Register>\r\n</EntrustRegister>\r\n";
}

}  // namespace tables

// Shapes that make an XML parser slow, and the limits that answer them. Each
// refused file is one the parser would take seconds or minutes over; each read
// file stands at a limit.
inline QList<TableFile> boundedShapes() {
  using namespace tables;
  const auto limit = [](const char* part) { return QString::fromUtf8(part); };
  const QString sizeLimit = QStringLiteral("最大为%1 KB").arg(kMaxExchangeFileSize / 1024);
  const QByteArray registerWithApplicant = "<Register>" + applicantElement() + "</Register>";
  // As many units as fit into a file of the size limit around `head` and `tail`.
  const auto fitting = [](const QByteArray& head, const QByteArray& unit, const QByteArray& tail) {
    return (kMaxExchangeFileSize - head.size() - tail.size()) / unit.size();
  };
  QList<TableFile> files;
  files << TableFile{"root-100000-attributes.xml",
                     kDeclaration + "<EntrustRegister" + attributes(100000) + ">" + registerWithApplicant +
                         "</EntrustRegister>",
                     ParseStatus::Unreadable, ReadProblem::TooLarge, sizeLimit};
  files << TableFile{"root-attributes-within-the-size-limit.xml",
                     kDeclaration + "<EntrustRegister" + attributes(16000) + ">" + registerWithApplicant +
                         "</EntrustRegister>",
                     ParseStatus::Unreadable, ReadProblem::Limit, limit("属性")};
  files << TableFile{"register-attributes.xml",
                     kDeclaration + "<EntrustRegister><Register" + attributes(16000) + ">" + applicantElement() +
                         "</Register></EntrustRegister>",
                     ParseStatus::Unreadable, ReadProblem::Limit, limit("属性")};
  files << TableFile{"root-namespaces.xml",
                     kDeclaration + "<EntrustRegister" + attributes(9000, "xmlns:", "u") + ">" +
                         registerWithApplicant + "</EntrustRegister>",
                     ParseStatus::Unreadable, ReadProblem::Limit, limit("属性")};
  // A value broken by "<": the parser begins a new tag there, and so does the count.
  files << TableFile{"attributes-behind-a-broken-value.xml",
                     kDeclaration + "<EntrustRegister a='x<Register" + attributes(16000) + "/>",
                     ParseStatus::Unreadable, ReadProblem::Limit, limit("属性")};
  files << TableFile{"long-element-name.xml", withApplicant("<" + QByteArray(100000, 'N') + "/>"),
                     ParseStatus::Unreadable, ReadProblem::Limit, limit("名称")};
  files << TableFile{"deep-nesting.xml",
                     kDeclaration + "<EntrustRegister>" + repeated("<a>", 15000) + repeated("</a>", 15000) +
                         "</EntrustRegister>",
                     ParseStatus::Unreadable, ReadProblem::Limit, limit("嵌套")};
  const QByteArray head = kDeclaration + "<EntrustRegister>\r\n<Register>" + applicantElement();
  const QByteArray tail = "</Register>\r\n</EntrustRegister>\r\n";
  const auto flood = [&](const char* name, const QByteArray& unit) {
    return TableFile{name, head + repeated(unit, fitting(head, unit, tail)) + tail, ParseStatus::Unreadable,
                     ReadProblem::Limit, QString::fromUtf8("节点")};
  };
  files << flood("many-siblings.xml", "<a/>");
  const QByteArray registers = kDeclaration + "<EntrustRegister>" + registerWithApplicant;
  files << TableFile{"many-registers.xml",
                     registers + repeated("<Register/>", fitting(registers, "<Register/>", "</EntrustRegister>")) +
                         "</EntrustRegister>",
                     ParseStatus::Unreadable, ReadProblem::Limit, QString::fromUtf8("节点")};
  files << flood("many-comments.xml", "<!---->");
  // Not counted: the size limit bounds them, and the export splits a value at
  // every "]]>" into sections of its own. Read, as one memo of some 12,000 lines.
  const QByteArray memoHead = head + "<Memo>";
  const QByteArray memoTail = "</Memo>" + tail;
  files << TableFile{"many-cdata-sections.xml",
                     memoHead + repeated("<![CDATA[U]]>", fitting(memoHead, "<![CDATA[U]]>", memoTail)) + memoTail};
  files << flood("many-processing-instructions.xml", "<?p?>");
  files << TableFile{"well-formed-15MB.xml",
                     withApplicant("<Memo><![CDATA[" + QByteArray(15 * 1024 * 1024, 'a') + "]]></Memo>"),
                     ParseStatus::Unreadable, ReadProblem::TooLarge, sizeLimit};
  files << TableFile{"one-byte-over-the-limit.xml",
                     filledTo(kMaxExchangeFileSize + 1,
                              kDeclaration + "<EntrustRegister><Register>" + applicantElement() + "<Memo><![CDATA[",
                              "a", "]]></Memo></Register></EntrustRegister>"),
                     ParseStatus::Unreadable, ReadProblem::TooLarge, sizeLimit};

  // At the limits, and read.
  files << TableFile{"exactly-the-size-limit.xml",
                     filledTo(kMaxExchangeFileSize,
                              kDeclaration + "<EntrustRegister><Register>" + applicantElement() + "<Memo><![CDATA[",
                              "a", "]]></Memo></Register></EntrustRegister>")};
  files << TableFile{"names-at-the-limit.xml",
                     withApplicant(repeated("<" + QByteArray(kMaxNameLength, 'N') + "/>", 400))};
  files << TableFile{"attributes-at-the-limit.xml",
                     kDeclaration + "<EntrustRegister" + attributes(kMaxAttributesPerElement) + "><Register" +
                         attributes(kMaxAttributesPerElement, "xmlns:", "urn:x") + "><EntName" +
                         attributes(kMaxAttributesPerElement) + ">" + gb("江苏恒远药业") +
                         "</EntName></Register></EntrustRegister>"};
  // The root, the first Register and its drug, the empty ones, the last Register and
  // its applicant: every node the limit allows.
  files << TableFile{"registers-up-to-the-node-limit.xml",
                     kDeclaration + "<EntrustRegister><Register><DrugName>" + gb("甘草片") + "</DrugName></Register>" +
                         repeated("<Register/>", kMaxNodes - 5) + registerWithApplicant + "</EntrustRegister>"};
  files << TableFile{"character-references.xml", withApplicant("<Memo>" + repeated("&#x7532;", 15000) + "</Memo>")};
  return files;
}

// Values as long as a file within the limit can carry them: every consumer of a
// value must be linear in its length.
inline QList<TableFile> longValues() {
  using namespace tables;
  const QByteArray head = kDeclaration + "<EntrustRegister><Register>" + applicantElement();
  return {
      TableFile{"long-acceptance-number.xml",
                filledTo(kMaxExchangeFileSize, head + "<SerialNumber><![CDATA[WT", "../a b:c*",
                         "]]></SerialNumber></Register></EntrustRegister>")},
      TableFile{"long-chinese-drug-name.xml",
                filledTo(kMaxExchangeFileSize, head + "<DrugName><![CDATA[", gb("复方甘草片"),
                         "]]></DrugName></Register></EntrustRegister>")},
      TableFile{"long-unbroken-memo.xml",
                filledTo(kMaxExchangeFileSize, head + "<EntrustXKZFW><![CDATA[", "a",
                         "]]></EntrustXKZFW></Register></EntrustRegister>")},
      TableFile{"memo-of-many-lines.xml",
                filledTo(kMaxExchangeFileSize, head + "<Memo><![CDATA[", "U", "]]></Memo></Register></EntrustRegister>")},
  };
}

// The shapes that cost a reader the most for each byte, each filling a file of
// exactly `size` bytes: the longest single-line and memo values, a memo of nothing
// but line breaks (the letter U, a raw LF, a separator that starts a block), every
// field long at once, character references, and the longest comment, attribute
// value and white space
// the parser must step over. Read when `size` is within the size limit, refused by
// it otherwise; bench_import_bounds times them at several sizes.
inline QList<TableFile> costliestShapes(qsizetype size) {
  using namespace tables;
  const ParseStatus status = size <= kMaxExchangeFileSize ? ParseStatus::Ok : ParseStatus::Unreadable;
  const ReadProblem problem = size <= kMaxExchangeFileSize ? ReadProblem::None : ReadProblem::TooLarge;
  const QString reason = problem == ReadProblem::None ? QString() : QStringLiteral("最大为");
  const QByteArray utf8Head = "<?xml version='1.0' encoding='UTF-8'?>\r\n<EntrustRegister><Register><EntName>" +
                              QByteArray("江苏恒远药业") + "</EntName>";
  const QByteArray head = kDeclaration + "<EntrustRegister><Register>" + applicantElement();
  const QByteArray tail = "</Register></EntrustRegister>";
  const auto value = [&](const char* name, const QByteArray& unit, const QByteArray& start = kDeclaration) {
    const QByteArray element(name);
    const QByteArray opening = (start == kDeclaration ? head : utf8Head) + "<" + element + "><![CDATA[";
    return TableFile{QStringLiteral("%1-%2.xml").arg(QString::fromLatin1(name)).arg(size),
                     filledTo(size, opening, unit, "]]></" + element + ">" + tail), status, problem, reason};
  };
  const auto named = [&](TableFile file, const char* name) {
    file.name = QStringLiteral("%1-%2.xml").arg(QString::fromLatin1(name)).arg(size);
    return file;
  };
  QList<TableFile> files;
  files << named(value("SerialNumber", "7"), "one-long-acceptance-number");
  files << named(value("DrugName", gb("复方甘草片")), "one-long-followed-drug-name");
  files << named(value("EntrustXKZFW", "a"), "one-unbroken-memo");
  files << named(value("EntrustXKZFW", "ab cd "), "one-memo-of-words");
  files << named(value("Memo", "U"), "memo-of-letter-u-line-breaks");
  files << named(value("Memo", "\n"), "memo-of-raw-line-breaks");
  files << named(value("Memo", "\xE2\x80\xA9", utf8Head), "memo-of-paragraph-separators");
  files << named(value("Memo", "\xEF\xB7\x90U", utf8Head), "memo-of-non-characters-and-breaks");

  // Every field long: the window lays out fifty of them, five copied to followers.
  QByteArray all = head;
  const qsizetype share = (size - head.size() - tail.size()) / kFieldCount - 40;
  for (const FieldDef& def : fieldCatalogue()) {
    if (def.kind == FieldKind::Date || def.id == FieldId::EntName) continue;
    all += "<" + QByteArray(def.name) + "><![CDATA[" + QByteArray(std::max<qsizetype>(share, 0), 'a') + "]]></" +
           QByteArray(def.name) + ">";
  }
  files << TableFile{QStringLiteral("every-field-long-%1.xml").arg(size), filledTo(size, all, " ", tail), status,
                     problem, reason};

  // Eight bytes of file for each character of the value.
  files << TableFile{QStringLiteral("memo-of-character-references-%1.xml").arg(size),
                     filledTo(size, head + "<Memo>", "&#x7532;", "</Memo>" + tail), status, problem, reason};
  // What the parser reads and the import passes over.
  files << TableFile{QStringLiteral("one-long-comment-%1.xml").arg(size),
                     filledTo(size, head + "<!--", "a", "-->" + tail), status, problem, reason};
  files << TableFile{QStringLiteral("one-long-attribute-value-%1.xml").arg(size),
                     filledTo(size, head + "<Extra a='", "a", "'/>" + tail), status, problem, reason};
  files << TableFile{QStringLiteral("white-space-between-elements-%1.xml").arg(size),
                     filledTo(size, head, " ", tail), status, problem, reason};
  return files;
}

// What an import gives back for `record`: single-line values trimmed, the rest as is
// (valid for records whose memos hold no letter U and whose kind is one of the items).
inline ApplicationRecord asReadBack(const ApplicationRecord& record) {
  ApplicationRecord r = record;
  for (const FieldDef& def : fieldCatalogue())
    if (def.isSingleLine()) r.setText(def.id, record.takenText(def.id));
  return r;
}

// An application with every kind of character that GB18030 can carry in a place
// where a careless program would change it: a no-break space, the Unicode line and
// paragraph separators, non-characters, private use, a byte-order mark inside a
// value, characters beyond the basic plane, combining marks, "]]>" and letters U.
inline ApplicationRecord characterApplication() {
  const QString special = QStringLiteral("\u00A0a\u2028b\u2029c\uFDD0d\uFDD1e\uFDEF\uFFFD\uFEFF\u0085\u200B\uE000\uE5E5") +
                          QString::fromUtf8("𠀀😀e\xCC\x81€·镕喆]]>Uu\t") + QChar(0x00A0);
  ApplicationRecord r = ApplicationRecord::empty(QDate(2004, 3, 5));
  for (const FieldDef& def : fieldCatalogue()) {
    if (def.kind == FieldKind::LineText) r.setText(def.id, def.nameText() + special);
    // Memos: no letter U (it is the line-break marker), line breaks as CR LF.
    if (def.kind == FieldKind::LongText)
      r.setText(def.id, QString(special).remove(u'U') + QStringLiteral("\r\n\u00A0\u00A0第二行\u2029\r\n") +
                            def.nameText().remove(u'U'));
  }
  r.setText(FieldId::EntName, QStringLiteral("江苏\u00A0恒远\u2028药业") + QChar(0xFDD0));
  r.setText(FieldId::EntrustType, kEntrustTypeExtension);
  return r;
}

// The same application in each encoding that a peer may write an exchange file in.
inline QList<TableFile> characterFiles() {
  const QByteArray gb = exchangeFileBytes(characterApplication());
  const QString text = QStringDecoder("GB18030").decode(gb);
  const auto relabelled = [&text](const char* label) {
    return QString(text).replace(QStringLiteral("encoding='GB2312'"), QStringLiteral("encoding='%1'").arg(label));
  };
  return {
      TableFile{"characters-gb2312.xml", gb},
      TableFile{"characters-utf8.xml", relabelled("UTF-8").toUtf8()},
      TableFile{"characters-utf16.xml", tables::encoded(QStringConverter::Utf16LE, relabelled("UTF-16"), true)},
  };
}

// Every encoding label: the GB family, UTF-8 and UTF-16 are read, with or without a
// byte-order mark; everything else is refused, UTF-7 above all (markup hides in it).
inline QList<TableFile> encodingFiles() {
  using namespace tables;
  const QString body = QString::fromUtf8(
      "<EntrustRegister>\r\n<Register><EntName>江苏恒远药业</EntName><Memo><![CDATA[镕€·]]></Memo></Register>\r\n"
      "</EntrustRegister>\r\n");
  const auto declared = [&body](const char* label) {
    return QStringLiteral("<?xml version='1.0' encoding='%1'?>\r\n").arg(QString::fromLatin1(label)) + body;
  };
  const auto utf16 = [](QStringConverter::Encoding e, const QString& text, bool bom) { return encoded(e, text, bom); };
  const ReadProblem enc = ReadProblem::Encoding;
  const ParseStatus no = ParseStatus::Unreadable;
  const auto refusedAs = [](const char* name) { return QString::fromUtf8(name); };
  QList<TableFile> files = {
      {"gb2312.xml", encoded("GB18030", declared("GB2312"))},
      {"gb2312-lower-case.xml", encoded("GB18030", declared("gb2312"))},
      {"gbk.xml", encoded("GB18030", declared("GBK"))},
      {"gb18030.xml", encoded("GB18030", declared("GB18030"))},
      {"utf8.xml", declared("UTF-8").toUtf8()},
      {"no-label.xml", (QStringLiteral("<?xml version='1.0'?>\r\n") + body).toUtf8()},
      {"no-declaration.xml", body.toUtf8()},
      {"utf8-with-bom.xml", "\xEF\xBB\xBF" + declared("UTF-8").toUtf8()},
      {"utf8-bom-labelled-gb2312.xml", "\xEF\xBB\xBF" + declared("GB2312").toUtf8()},
      {"utf16le-with-bom.xml", utf16(QStringConverter::Utf16LE, declared("UTF-16"), true)},
      {"utf16be-with-bom.xml", utf16(QStringConverter::Utf16BE, declared("UTF-16"), true)},
      {"utf16le-without-bom.xml", utf16(QStringConverter::Utf16LE, declared("UTF-16"), false)},
      {"utf16-without-declaration.xml", utf16(QStringConverter::Utf16LE, body, true)},
      {"utf7-hiding-markup.xml",
       "<?xml version='1.0' encoding='UTF-7'?>\r\n+ADw-EntrustRegister+AD4-+ADw-Register+AD4-+ADw-EntName+AD4-x"
       "+ADw-/EntName+AD4-+ADw-/Register+AD4-+ADw-/EntrustRegister+AD4-\r\n",
       no, enc, refusedAs("UTF-7")},
      {"ibm037-label.xml", declared("IBM037").toUtf8(), no, enc, refusedAs("IBM037")},
      {"ebcdic-bytes.xml", QByteArray("\x4C\x6F\xA7\x94\x93\x40\xA5\x85\x99\xA2\x89\x96\x95\x7E\x7D\xF1\x4B\xF0\x7D\x6F\x6E", 21),
       no, enc, refusedAs("EBCDIC")},
      {"iso-2022-jp.xml", declared("ISO-2022-JP").toUtf8(), no, enc, refusedAs("ISO-2022-JP")},
      {"ucs4-label.xml", declared("UCS-4").toUtf8(), no, enc, refusedAs("UCS-4")},
      {"ucs4-bytes.xml", encoded(QStringConverter::Utf32LE, declared("UCS-4"), true),
       no, enc, refusedAs("UCS-4")},
      {"latin1.xml", declared("ISO-8859-1").toUtf8(), no, enc, refusedAs("ISO-8859-1")},
      {"big5.xml", declared("Big5").toUtf8(), no, enc, refusedAs("BIG5")},
      {"shift-jis.xml", declared("Shift_JIS").toUtf8(), no, enc, refusedAs("SHIFT_JIS")},
      {"utf16-label-on-8-bit-bytes.xml", declared("UTF-16").toUtf8(), no, enc, refusedAs("UTF-16")},
      {"utf16-odd-length.xml", utf16(QStringConverter::Utf16LE, declared("UTF-16"), true) + "<", no, enc,
       refusedAs("UTF-16")},
      {"invalid-gb-bytes.xml", declared("GB2312").toUtf8().replace("镕", "\x81\x20"), no, enc, refusedAs("GB2312")},
      // Named with the encoding the file declares, and where the bytes are.
      {"invalid-gbk-bytes.xml", encoded("GB18030", declared("GBK")).replace(encoded("GB18030", QStringLiteral("镕")), "\x81\x20"),
       no, enc, refusedAs("文件声明为GBK编码，第3行却有不属于GBK编码的字节")},
      {"invalid-gb18030-bytes.xml",
       encoded("GB18030", declared("GB18030")).replace(encoded("GB18030", QStringLiteral("镕")), "\x81\x30\x81"), no, enc,
       refusedAs("GB18030编码，第3行")},
  };
  return files;
}

}  // namespace ondrevel::testing

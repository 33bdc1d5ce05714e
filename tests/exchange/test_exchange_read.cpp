/*
 * Checks how exchange files are turned into application records, and that bad ones are refused.
 * Parsing fills an EntrustRegister with the texts as they stand in the file; recordFromRegister()
 * then makes the record, turning date texts into dates, checking the application kind and
 * restoring line breaks in memos. The tests therefore look at the register for what was read and
 * at the record for what it means. Most inputs are built in memory by small helpers, and the last
 * groups feed in damaged, hostile or oversized data and watch the status, the time taken and any
 * contact outside.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ExchangeTestData.h"
#include "exchange/ExchangeFile.h"
#include "platform/Gb.h"
#include "record/DateRoutines.h"

using namespace ondrevel;
using namespace ondrevel::testing;

namespace {

// An exchange-like file labelled GB2312: `body` (UTF-8 here) inside the root element.
QByteArray xmlFile(const QString& body, const QString& root = QStringLiteral("EntrustRegister")) {
  // Both values go in with one arg() call, so a %1 or %2 inside the body would stay as it is. The
  // conversion to GB bytes comes last, to make the content agree with the declared encoding.
  return toGb(QStringLiteral("<?xml version='1.0' encoding='GB2312'?>\r\n<%1>\r\n%2\r\n</%1>\r\n").arg(root, body));
}
QByteArray xmlFile(const char* body, const char* root = "EntrustRegister") {
  return xmlFile(QString::fromUtf8(body), QString::fromUtf8(root));
}

QString field(const char* name, const QString& value) {
  // The value must not contain ]]>, which would end the section early. For example,
  // field("EntName", "x") gives <EntName><![CDATA[x]]></EntName>.
  return QStringLiteral("<%1><![CDATA[%2]]></%1>").arg(QString::fromLatin1(name), value);
}

void expectAllEmpty(const EntrustRegister& reg) {
  // Going through the catalogue covers fields added later without a change here.
  for (const FieldDef& def : fieldCatalogue()) EXPECT_TRUE(reg[def.id].isEmpty()) << def.name;
}

}  // namespace

// ---- Files as the export writes them -----------------------------------------------

TEST(ParseExchange, HandWrittenFileGivesTheRecordBack) {
  EntrustRegister reg;
  const ParseResult result = ParseExchangeFile(exchangeDataPath(QStringLiteral("full.xml")), reg);
  ASSERT_TRUE(result.ok()) << result.reason.toStdString();
  // The register keeps the date as the text of the file; it becomes a QDate in
  // recordFromRegister().
  EXPECT_EQ(reg[FieldId::RegisterDate], QString::fromUtf8("2004年03月05日"));
  EXPECT_EQ(reg[FieldId::AcceptXKZFW], QString::fromUtf8("  片剂，胶囊剂  "));  // ends kept
  EXPECT_EQ(recordFromRegister(reg), asReadBack(fullRecord()));
}

TEST(ParseExchange, ExportedRecordRoundTrips) {
  EntrustRegister reg;
  ASSERT_TRUE(ParseExchangeBytes(exchangeFileBytes(fullRecord()), reg).ok());
  EXPECT_EQ(recordFromRegister(reg), asReadBack(fullRecord()));

  // The application of a file without values (null dates, no kind) comes back too.
  const ApplicationRecord blank = recordFromRegister(EntrustRegister());
  // A null date is not left out of the file: it is written as 30 December 1899 and read back as
  // the same null date, which is why the blank record compares equal.
  ASSERT_TRUE(ParseExchangeBytes(exchangeFileBytes(blank), reg).ok());
  EXPECT_EQ(reg[FieldId::RegisterDate], QString::fromUtf8("1899年12月30日"));
  EXPECT_EQ(recordFromRegister(reg), blank);
}

TEST(ParseExchange, CharactersBeyondGb2312SurviveTheRoundTrip) {
  // None of the values below has blanks at its ends, so the record can be compared directly,
  // without asReadBack().
  ApplicationRecord r = ApplicationRecord::empty(QDate(2004, 3, 5));
  r.setText(FieldId::EntrustFR, QString::fromUtf8("朱镕基"));
  r.setText(FieldId::AcceptFR, QString::fromUtf8("张喆·李"));
  r.setText(FieldId::DrugName, QString::fromUtf8("é𠀀乁"));
  // The byte 0x55 is the letter U, which stands for a line break in a memo. Replacing it must work
  // on characters, because working on GB bytes would tear 乁 apart.
  r.setText(FieldId::Memo, QString::fromUtf8("乁\r\n镕𠀀\r\n·"));  // 乁 ends in the byte 0x55
  EntrustRegister reg;
  const ParseResult result = ParseExchangeBytes(exchangeFileBytes(r), reg);
  ASSERT_TRUE(result.ok()) << result.reason.toStdString();
  EXPECT_EQ(recordFromRegister(reg), r);
}

TEST(ParseExchange, TypedLetterUComesBackAsLineBreak) {
  ApplicationRecord r = ApplicationRecord::empty(QDate(2004, 3, 5));
  // Reading turns the letter U of a memo into CR LF and cannot tell a typed one from a break, so
  // "UV" comes back as CR LF followed by V.
  r.setText(FieldId::Memo, QStringLiteral("UV"));
  EntrustRegister reg;
  ASSERT_TRUE(ParseExchangeBytes(exchangeFileBytes(r), reg).ok());
  EXPECT_EQ(recordFromRegister(reg).text(FieldId::Memo), QStringLiteral("\r\nV"));
}

// ---- The file's structure ---------------------------------------------------------

TEST(ParseExchange, RootNameIgnoresCaseRegisterAndFieldNamesDoNot) {
  EntrustRegister reg;
  const QByteArray lowerRoot = xmlFile("<Register><SerialNumber>WT1</SerialNumber></Register>", "entrustregister");
  ASSERT_TRUE(ParseExchangeBytes(lowerRoot, reg).ok());
  EXPECT_EQ(reg[FieldId::SerialNumber], QStringLiteral("WT1"));

  // Each of these is a readable file with the right root but no value in the expected place, so
  // parsing succeeds and finds nothing. The register still holds WT1 from above on the first
  // round, so the check also shows that it is cleared.
  for (const char* body : {"<register><SerialNumber>WT1</SerialNumber></register>",
                           "<REGISTER><SerialNumber>WT1</SerialNumber></REGISTER>",
                           "<Register><serialnumber>WT1</serialnumber></Register>",
                           "<SerialNumber>WT1</SerialNumber>",  // not inside a Register
                           "<x:Register xmlns:x='urn:x'><SerialNumber>WT1</SerialNumber></x:Register>",
                           "<Other><Register><SerialNumber>WT1</SerialNumber></Register></Other>",
                           ""}) {
    const ParseResult result = ParseExchangeBytes(xmlFile(body), reg);
    ASSERT_TRUE(result.ok()) << body;
    expectAllEmpty(reg);
  }
}

TEST(ParseExchange, FileWithoutRegisterGivesTheEmptyApplicationWithNullDates) {
  EntrustRegister reg;
  // The lower-case element is not taken for a Register, so its EntName is passed over.
  ASSERT_TRUE(ParseExchangeBytes(xmlFile("<register><EntName>x</EntName></register>"), reg).ok());
  const ApplicationRecord r = recordFromRegister(reg);
  for (const FieldDef& def : fieldCatalogue()) {
    if (def.kind == FieldKind::Date)
      EXPECT_EQ(r.date(def.id), kNullDate) << def.name;
    else
      EXPECT_TRUE(r.text(def.id).isEmpty()) << def.name;  // no application kind chosen either
  }
  // The loop compares with the constant itself; this pins the actual day, which exported files
  // contain.
  EXPECT_EQ(kNullDate, QDate(1899, 12, 30));
}

TEST(ParseExchange, MissingElementsStayEmptyExtraOnesAreIgnoredOrderDoesNotMatter) {
  EntrustRegister reg;
  // Within one Register the first SerialNumber counts. The reference &#x9555; brings in 镕, a
  // character outside GB2312, and the text of DrugWH is gathered through the nested element,
  // giving "acd".
  const QByteArray bytes = xmlFile(
      "<Register>\r\n"
      "  <!-- a comment --><?pi x?>\r\n"
      "  <Foo>ignored</Foo>\r\n"
      "  <DrugName>复方甘草片</DrugName>\r\n"
      "  <SerialNumber>WT1</SerialNumber>\r\n"
      "  <SerialNumber>second one is passed over</SerialNumber>\r\n"
      "  <EntName>a &amp; b &#x9555;</EntName>\r\n"
      "  <DrugWH>a<b>c</b>d</DrugWH>\r\n"
      "  <Memo><![CDATA[  甲U乙  ]]></Memo>\r\n"
      "</Register>\r\n"
      "<Trailing/>");
  ASSERT_TRUE(ParseExchangeBytes(bytes, reg).ok());
  EXPECT_EQ(reg[FieldId::SerialNumber], QStringLiteral("WT1"));
  EXPECT_EQ(reg[FieldId::DrugName], QString::fromUtf8("复方甘草片"));
  EXPECT_EQ(reg[FieldId::EntName], QString::fromUtf8("a & b 镕"));
  EXPECT_EQ(reg[FieldId::DrugWH], QStringLiteral("acd"));
  // The register still has the letter U and the outer blanks; the line break appears later, when
  // the record is made.
  EXPECT_EQ(reg[FieldId::Memo], QString::fromUtf8("  甲U乙  "));
  int filled = 0;
  for (const FieldDef& def : fieldCatalogue()) filled += reg[def.id].isEmpty() ? 0 : 1;
  // The five are SerialNumber, DrugName, EntName, DrugWH and Memo. The count shows that Foo, the
  // comment and the trailing element did not end up in some other field.
  EXPECT_EQ(filled, 5);
  EXPECT_EQ(recordFromRegister(reg).text(FieldId::Memo), QString::fromUtf8("  甲\r\n乙  "));
}

TEST(ParseExchange, SeveralRegistersAreReadInTurnTheLastHolderOfAnElementWins) {
  EntrustRegister reg;
  // SerialNumber goes from A to C and stays, because the third Register has no such element.
  // EntName goes from B to empty, because the third Register does have one, though without text:
  // an empty element overwrites, a missing one does not.
  ASSERT_TRUE(ParseExchangeBytes(xmlFile("<Register><SerialNumber>A</SerialNumber><EntName>B</EntName></Register>"
                                         "<Register><SerialNumber>C</SerialNumber></Register>"
                                         "<Register><EntName></EntName></Register>"),
                                 reg).ok());
  EXPECT_EQ(reg[FieldId::SerialNumber], QStringLiteral("C"));
  EXPECT_EQ(reg[FieldId::EntName], QString());
}

TEST(ParseExchange, EachParseStartsFromAnEmptyRecord) {
  EntrustRegister reg;
  ASSERT_TRUE(ParseExchangeBytes(exchangeFileBytes(fullRecord()), reg).ok());
  // The second file has no SerialNumber, so a value there could only be left from the first parse.
  ASSERT_TRUE(ParseExchangeBytes(xmlFile("<Register><EntName>x</EntName></Register>"), reg).ok());
  EXPECT_EQ(reg[FieldId::EntName], QStringLiteral("x"));
  EXPECT_TRUE(reg[FieldId::SerialNumber].isEmpty());
}

TEST(RecordFromRegister, ApplicationKindMatchesTrimmedOrStaysEmpty) {
  // Blanks around the text are ignored, but the rest must equal a known kind in full. A known kind
  // with a letter added, or a part of one, selects nothing and is not an error.
  const struct { const char* text; const char* chosen; } cases[] = {
      {"药品委托生产延期", "药品委托生产延期"},
      {"药品委托生产", "药品委托生产"},
      {" \t药品委托生产\r\n", "药品委托生产"},
      {"药品委托生产延期X", ""},
      {"委托", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EntrustRegister reg;
    reg[FieldId::EntrustType] = QString::fromUtf8(c.text);
    EXPECT_EQ(recordFromRegister(reg).text(FieldId::EntrustType), QString::fromUtf8(c.chosen)) << c.text;
  }
}

TEST(RecordFromRegister, SingleLineTextsAreNotTrimmed) {
  EntrustRegister reg;
  // Reading leaves the blanks of a single-line text alone, so a file from elsewhere keeps them;
  // the trimmed values in exported files are the work of the export.
  reg[FieldId::DrugName] = QStringLiteral("  a  ");
  EXPECT_EQ(recordFromRegister(reg).text(FieldId::DrugName), QStringLiteral("  a  "));
}

TEST(ParseExchange, DateTextsOfBothShapesAndTheNullDate) {
  // The length is counted in GB bytes: 10 for the form with separators, and 14 for the Chinese
  // form, which has eight digits and three characters of two bytes. Digits are then taken by
  // position. The other lengths listed here give the null date and do not make the file
  // unreadable.
  const struct { const char* text; QDate date; } cases[] = {
      {"2004-03-05", QDate(2004, 3, 5)},
      {"2004年03月05日", QDate(2004, 3, 5)},
      {"2004/03/05", QDate(2004, 3, 5)},  // separators are not looked at
      {"2004-3-5", kNullDate},            // 8 bytes
      {" 2004-03-05", kNullDate},         // 11 bytes
      {"", kNullDate},
      {"   ", kNullDate},
  };
  for (const auto& c : cases) {
    // The three date fields must behave alike, so each text is tried in each of them.
    for (const char* name : {"RegisterDate", "IdeaDate1", "IdeaDate2"}) {
      EntrustRegister reg;
      const QString body = QStringLiteral("<Register>%1</Register>").arg(field(name, QString::fromUtf8(c.text)));
      const ParseResult result = ParseExchangeBytes(xmlFile(body), reg);
      ASSERT_TRUE(result.ok()) << c.text << " " << result.reason.toStdString();
      EXPECT_EQ(recordFromRegister(reg).date(findField(QString::fromLatin1(name))->id), c.date) << c.text;
    }
  }
}

TEST(ParseExchange, UnreadableDateRefusesTheWholeFile) {
  // These have the right length, 10 or 14 bytes, but no valid day: month 13, 30 February, letters
  // among the digits, the year 0. Unlike a text of the wrong length, they are not turned into the
  // null date.
  for (const char* text : {"2004-13-05", "2004-02-30", "2004-0a-05", "abcd年03月05日", "0000-01-01"}) {
    for (const char* name : {"RegisterDate", "IdeaDate1", "IdeaDate2"}) {
      EntrustRegister reg;
      const QString body =
          QStringLiteral("<Register>%1%2</Register>").arg(field("EntName", QStringLiteral("x")),
                                                          field(name, QString::fromUtf8(text)));
      const ParseResult result = ParseExchangeBytes(xmlFile(body), reg);
      EXPECT_EQ(result.status, ParseStatus::Unreadable) << text << " in " << name;
      // The reason must name the element, so that the faulty date can be found in the file.
      EXPECT_TRUE(result.reason.contains(QString::fromLatin1(name))) << result.reason.toStdString();
    }
  }
}

// ---- Bad input ----------------------------------------------------------------------

namespace {

// A listening socket on the loopback: tells whether anybody tried to connect.
class Listener {
 public:
  Listener() {
    // Non-blocking, so that accept() in contacted() returns at once when nobody has connected.
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero from the initialisation, which lets the system pick a free one, so
    // test runs side by side do not collide.
    bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(m_fd, 4);
    socklen_t len = sizeof addr;
    // Reads back the port the system chose; it is in network byte order until ntohs().
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
  }
  ~Listener() { close(m_fd); }
  int port() const { return m_port; }
  bool contacted() const {
    // The system completes connections into the backlog by itself, so one made earlier during a
    // parse is still found here. Each call takes one connection off the queue.
    const int client = accept(m_fd, nullptr, nullptr);
    if (client < 0) return false;
    close(client);
    return true;
  }

 private:
  int m_fd = -1;
  int m_port = 0;
};

}  // namespace

TEST(ParseExchangeBadInput, EachGivesItsOutcomeAndReachesNothingOutside) {
  QTemporaryDir dir;
  const QString secret = dir.filePath(QStringLiteral("secret.txt"));
  ASSERT_TRUE(writeTextFile(secret, "TOPSECRET"));
  Listener listener;
  const QString url = QStringLiteral("http://127.0.0.1:%1/x").arg(listener.port());
  const QByteArray golden = readBytes(exchangeDataPath(QStringLiteral("full.xml")));
  const QByteArray reg = "<Register><SerialNumber>&e;</SerialNumber></Register>";

  QByteArray binary;
  // The factor 7919 is odd, so 256 steps in a row give each byte value once: 0x00, 0xEF and so on,
  // 16 rounds in all. The data is thus the same on each run.
  for (int i = 0; i < 4096; ++i) binary += char((i * 7919) & 0xFF);
  QByteArray deep = "<EntrustRegister>";
  // Elements nested 100000 deep and never closed, in about 300 KB. Code that recursed once per
  // level could run out of stack.
  for (int i = 0; i < 100000; ++i) deep += "<a>";

  // A plain DOCTYPE is already refused, so the entity cases need not get as far as resolving
  // anything. In the entity bomb each level repeats the one before ten times: a is 10 characters,
  // b is 100, and i would be 1,000,000,000.
  const struct { const char* what; QByteArray bytes; ParseStatus status; } cases[] = {
      {"not XML", toGb(QString::fromUtf8("这不是XML文件\r\n只是文字")), ParseStatus::Unreadable},
      {"empty", QByteArray(), ParseStatus::Unreadable},
      {"blanks only", QByteArray("  \r\n"), ParseStatus::Unreadable},
      {"binary", binary, ParseStatus::Unreadable},
      {"truncated", golden.left(golden.size() / 2), ParseStatus::Unreadable},
      {"truncated in the declaration", golden.left(20), ParseStatus::Unreadable},
      {"doctype", "<?xml version='1.0'?><!DOCTYPE EntrustRegister><EntrustRegister/>", ParseStatus::Unreadable},
      {"external entity (file)",
       "<?xml version='1.0'?><!DOCTYPE EntrustRegister [<!ENTITY e SYSTEM 'file://" + secret.toUtf8() +
           "'>]><EntrustRegister>" + reg + "</EntrustRegister>",
       ParseStatus::Unreadable},
      {"external entity (network)",
       "<?xml version='1.0'?><!DOCTYPE EntrustRegister [<!ENTITY e SYSTEM '" + url.toUtf8() +
           "'>]><EntrustRegister>" + reg + "</EntrustRegister>",
       ParseStatus::Unreadable},
      {"external DTD", "<?xml version='1.0'?><!DOCTYPE EntrustRegister SYSTEM '" + url.toUtf8() +
                           "'><EntrustRegister/>",
       ParseStatus::Unreadable},
      {"parameter entity",
       "<?xml version='1.0'?><!DOCTYPE EntrustRegister [<!ENTITY % p SYSTEM '" + url.toUtf8() +
           "'>%p;]><EntrustRegister/>",
       ParseStatus::Unreadable},
      {"entity bomb",
       "<?xml version='1.0'?><!DOCTYPE EntrustRegister [<!ENTITY a 'aaaaaaaaaa'>"
       "<!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'><!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'>"
       "<!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'><!ENTITY e '&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;'>"
       "<!ENTITY f '&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;'><!ENTITY g '&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;'>"
       "<!ENTITY h '&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;'><!ENTITY i '&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;'>]>"
       "<EntrustRegister><Register><Memo>&i;</Memo></Register></EntrustRegister>",
       ParseStatus::Unreadable},
      {"undeclared entity", "<EntrustRegister>" + reg + "</EntrustRegister>", ParseStatus::Unreadable},
      {"invalid GB bytes", "<?xml version='1.0' encoding='GB2312'?><EntrustRegister><Register><DrugName>"
                           "\xFF\xFE\xFF</DrugName></Register></EntrustRegister>",
       ParseStatus::Unreadable},
      {"half a character at the end", "<?xml version='1.0' encoding='GB2312'?><EntrustRegister>\xB0",
       ParseStatus::Unreadable},
      {"invalid UTF-8", "<EntrustRegister><Register><DrugName>\xC3\x28</DrugName></Register></EntrustRegister>",
       ParseStatus::Unreadable},
      {"deep nesting", deep, ParseStatus::Unreadable},
      {"wrong root", xmlFile("<Register/>", "Register"), ParseStatus::WrongRoot},
      {"prefixed root", "<?xml version='1.0'?><x:EntrustRegister xmlns:x='urn:x'><Register/></x:EntrustRegister>",
       ParseStatus::WrongRoot},
  };
  for (const auto& c : cases) {
    EntrustRegister out;
    // A value put in beforehand shows that a refused file also leaves the register empty, with
    // neither old nor half-read content.
    out[FieldId::DrugName] = QStringLiteral("left over");
    QElapsedTimer timer;
    timer.start();
    const ParseResult result = ParseExchangeBytes(c.bytes, out);
    EXPECT_EQ(result.status, c.status) << c.what << ": " << result.reason.toStdString();
    EXPECT_FALSE(result.reason.isEmpty()) << c.what;
    // Five seconds is generous for input of this size and catches expansion or endless waiting.
    EXPECT_LT(timer.elapsed(), 5000) << c.what;
    for (const FieldDef& def : fieldCatalogue())
      EXPECT_FALSE(out[def.id].contains(QStringLiteral("TOPSECRET"))) << c.what;
    EXPECT_TRUE(out[FieldId::DrugName].isEmpty()) << c.what;
  }
  // One listener serves all the cases and is asked once at the end, so a contact during any of
  // them fails the test.
  EXPECT_FALSE(listener.contacted());
}

TEST(ParseExchangeBadInput, XIncludeIsNotFollowed) {
  QTemporaryDir dir;
  const QString secret = dir.filePath(QStringLiteral("secret.txt"));
  ASSERT_TRUE(writeTextFile(secret, "TOPSECRET"));
  EntrustRegister reg;
  // XInclude needs no DOCTYPE, so the file is accepted. The xi:include element is treated like an
  // ordinary element without text, which leaves DrugName empty.
  const QByteArray bytes = "<EntrustRegister xmlns:xi='http://www.w3.org/2001/XInclude'><Register><DrugName>"
                           "<xi:include href='" + secret.toUtf8() + "' parse='text'/></DrugName></Register>"
                           "</EntrustRegister>";
  ASSERT_TRUE(ParseExchangeBytes(bytes, reg).ok());
  EXPECT_TRUE(reg[FieldId::DrugName].isEmpty());
}

TEST(ParseExchangeBadInput, FilesThatAreNotThereOrNotFilesOrTooLarge) {
  QTemporaryDir dir;
  const QString huge = dir.filePath(QStringLiteral("huge.xml"));
  {
    // The block closes the file before the parser opens it.
    QFile file(huge);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(100LL * 1024 * 1024));  // 100 MB, sparse
  }
  const QString fifo = dir.filePath(QStringLiteral("pipe.xml"));
  // Opening a pipe for reading normally waits until somebody writes to it. Nobody does here, so a
  // plain open would hang the test before the time check is reached.
  ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);

  // The list also has a directory, a device that never ends, an empty name and a Qt resource path,
  // none of which may be read as an ordinary file.
  for (const QString& path : {dir.filePath(QStringLiteral("missing.xml")), dir.path(), huge, fifo,
                              QStringLiteral("/dev/zero"), QString(), QStringLiteral(":/missing.xml")}) {
    EntrustRegister reg;
    QElapsedTimer timer;
    timer.start();
    const ParseResult result = ParseExchangeFile(path, reg);
    EXPECT_EQ(result.status, ParseStatus::Unreadable) << path.toStdString();
    EXPECT_FALSE(result.reason.isEmpty());
    EXPECT_LT(timer.elapsed(), 5000) << path.toStdString();
  }

  // The same in memory, and a real 100 MB file full of text.
  EntrustRegister reg;
  EXPECT_EQ(ParseExchangeBytes(QByteArray(100 * 1024 * 1024, 'a'), reg).status, ParseStatus::Unreadable);
  {
    QFile file(huge);
    // Opening with WriteOnly cuts off the sparse content from above, so the file starts anew.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The tags take 10 and 11 bytes, together 21, so each block is exactly 1 MiB. With the root
    // tags of 17 and 18 bytes the file has 100 MiB and 35 bytes. It is well-formed with the right
    // root, so its size is what gets it refused.
    const QByteArray block = QByteArray("<Register>") + QByteArray(1024 * 1024 - 21, 'x') + "</Register>";
    file.write("<EntrustRegister>");
    for (int i = 0; i < 100; ++i) file.write(block);
    file.write("</EntrustRegister>");
  }
  EXPECT_EQ(ParseExchangeFile(huge, reg).status, ParseStatus::Unreadable);
}

TEST(ParseExchangeBadInput, UnlabelledUtf8FileIsReadAsUtf8) {
  // Only files labelled GB2312 (or GBK) are read as GB18030; others follow their label.
  EntrustRegister reg;
  // In UTF-8 the character is the three bytes E9 95 95. Reading them as GB18030 would not give 镕,
  // so the result shows which decoder was used.
  ASSERT_TRUE(ParseExchangeBytes(QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><EntrustRegister><Register>"
                                            "<DrugName>") + QString::fromUtf8("镕").toUtf8() +
                                     "</DrugName></Register></EntrustRegister>",
                                 reg).ok());
  EXPECT_EQ(reg[FieldId::DrugName], QString::fromUtf8("镕"));
}

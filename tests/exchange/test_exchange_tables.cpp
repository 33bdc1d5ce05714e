// The tables of hand-written files read by the exchange reader: each hostile shape
// refused by its own limit with a reason that names it, each file at a limit read,
// every character kept, every encoding read or refused by its label.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ExchangeTables.h"
#include "ExchangeTestData.h"
#include "platform/Gb.h"

using namespace ondrevel;
using namespace ondrevel::testing;

namespace {

const QString kApplicant = QString::fromUtf8("江苏恒远药业");

// Reads `file` from memory and from disk; both readings must agree.
ParseResult readBoth(const TableFile& file, EntrustRegister& reg, ExchangeStructure& structure) {
  const ParseResult fromMemory = ParseExchangeBytes(file.bytes, reg, &structure);
  QTemporaryDir dir;
  const QString path = dir.filePath(file.name);
  EXPECT_TRUE(writeTextFile(path, file.bytes));
  EntrustRegister fromDisk;
  ExchangeStructure diskStructure;
  const ParseResult fromFile = ParseExchangeFile(path, fromDisk, &diskStructure);
  EXPECT_EQ(fromFile.status, fromMemory.status) << fromFile.reason.toStdString();
  EXPECT_EQ(fromDisk, reg);
  EXPECT_EQ(diskStructure.problem, structure.problem);
  return fromMemory;
}

void expectOutcome(const TableFile& file, const ParseResult& result, const ExchangeStructure& structure) {
  EXPECT_EQ(result.status, file.status) << result.reason.toStdString();
  EXPECT_EQ(structure.problem, file.problem) << result.reason.toStdString();
  if (file.status == ParseStatus::Ok) {
    EXPECT_TRUE(result.reason.isEmpty());
    EXPECT_TRUE(structure.wellFormed);
  } else {
    EXPECT_FALSE(structure.wellFormed);
    EXPECT_TRUE(result.reason.contains(file.reasonPart))
        << result.reason.toStdString() << " should say " << file.reasonPart.toStdString();
    EXPECT_EQ(structure.parseError, result.reason);
  }
}

// Reads a file of a table both ways and checks the outcome the table gives it: a
// file read names the applicant every table file names, a refused one gives nothing.
EntrustRegister readAsTabled(const TableFile& file) {
  SCOPED_TRACE(file.name.toStdString());
  EntrustRegister reg;
  ExchangeStructure structure;
  const ParseResult result = readBoth(file, reg, structure);
  expectOutcome(file, result, structure);
  if (result.ok()) {
    EXPECT_EQ(reg[FieldId::EntName], kApplicant);
  } else {
    for (const FieldDef& def : fieldCatalogue()) EXPECT_TRUE(reg[def.id].isEmpty()) << def.name;
  }
  return reg;
}

}  // namespace

TEST(ExchangeTables, EveryHostileShapeIsRefusedByItsLimitAndEveryFileAtALimitIsRead) {
  for (const TableFile& file : boundedShapes()) readAsTabled(file);
}

TEST(ExchangeTables, FilesAtTheLimitsGiveTheirWholeValues) {
  const QList<TableFile> shapes = boundedShapes();
  const auto read = [&shapes](const char* name) {
    EntrustRegister reg;
    for (const TableFile& file : shapes) {
      if (file.name != QLatin1String(name)) continue;
      EXPECT_TRUE(ParseExchangeBytes(file.bytes, reg).ok()) << name;
    }
    return reg;
  };
  const EntrustRegister atLimit = read("exactly-the-size-limit.xml");
  EXPECT_GT(atLimit[FieldId::Memo].size(), kMaxExchangeFileSize - 200);
  EXPECT_EQ(atLimit[FieldId::Memo].count(u'a'), atLimit[FieldId::Memo].size());
  // The first Register's drug stays: no later Register has one.
  EXPECT_EQ(read("registers-up-to-the-node-limit.xml")[FieldId::DrugName], QString::fromUtf8("甘草片"));
  EXPECT_EQ(read("character-references.xml")[FieldId::Memo], QString(15000, QChar(0x7532)));
  const QString sections = read("many-cdata-sections.xml")[FieldId::Memo];
  EXPECT_EQ(sections.count(u'U'), sections.size());
  EXPECT_GT(sections.size(), kMaxExchangeFileSize / 13 - 20);

  EntrustRegister reg;
  ExchangeStructure structure;
  for (const TableFile& file : shapes)
    if (file.name == QLatin1String("names-at-the-limit.xml")) ParseExchangeBytes(file.bytes, reg, &structure);
  ASSERT_EQ(structure.registers.size(), 1);
  EXPECT_EQ(structure.registers[0].elements.size(), 401);
  EXPECT_EQ(structure.registers[0].elements.back().name.size(), kMaxNameLength);
}

TEST(ExchangeTables, TheLongestValuesAFileCanCarryAreReadWhole) {
  for (const TableFile& file : longValues()) {
    SCOPED_TRACE(file.name.toStdString());
    const EntrustRegister reg = readAsTabled(file);
    qsizetype longest = 0;
    for (const FieldDef& def : fieldCatalogue()) longest = std::max(longest, reg[def.id].size());
    EXPECT_GT(longest, kMaxExchangeFileSize / 2 - 200);
  }
}

// The shapes that cost a reader most are read whole at the size limit and refused
// by it one byte later, whatever they hold.
TEST(ExchangeTables, TheCostliestShapesAreReadAtTheLimitAndRefusedPastIt) {
  for (const qsizetype size : {kMaxExchangeFileSize, kMaxExchangeFileSize + 1}) {
    for (const TableFile& file : costliestShapes(size)) {
      EXPECT_EQ(file.bytes.size(), size) << file.name.toStdString();
      readAsTabled(file);
    }
  }
}

// What the export writes, up to the size limit, the import reads back whole: the
// longest value a file can carry, in a single-line field, in a memo and in a value
// the writer must split ("]]>"). One character more and the file is refused with the
// limit named.
TEST(ExchangeTables, AnExportUpToTheSizeLimitIsReadBackWhole) {
  ApplicationRecord base = ApplicationRecord::empty(QDate(2004, 3, 5));
  base.setText(FieldId::EntName, kApplicant);
  const qsizetype layout = exchangeFileBytes(base).size();
  const struct {
    FieldId field;
    QString unit;  // what the value repeats, and what one unit takes in the file
    qsizetype unitBytes;
  } cases[] = {{FieldId::SerialNumber, QStringLiteral("7"), 1},
               {FieldId::Memo, QStringLiteral("甲\r\n"), 3},
               {FieldId::DrugName, QStringLiteral("]]>"), 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fieldDef(c.field).name);
    const qsizetype units = (kMaxExchangeFileSize - layout) / c.unitBytes;
    ApplicationRecord record = base;
    record.setText(c.field, QString(kMaxExchangeFileSize - layout - units * c.unitBytes, u'7') +
                                c.unit.repeated(units));
    const QByteArray bytes = exchangeFileBytes(record);
    ASSERT_EQ(bytes.size(), kMaxExchangeFileSize);
    EntrustRegister reg;
    ASSERT_TRUE(ParseExchangeBytes(bytes, reg).ok());
    EXPECT_EQ(recordFromRegister(reg), record);

    record.setText(c.field, record.text(c.field) + u'7');
    const ParseResult refused = ParseExchangeBytes(exchangeFileBytes(record), reg);
    EXPECT_EQ(refused.status, ParseStatus::Unreadable);
    EXPECT_TRUE(refused.reason.contains(QStringLiteral("最大为%1 KB").arg(kMaxExchangeFileSize / 1024)))
        << refused.reason.toStdString();
  }
}

// Whatever the encoding of the file, the application comes back character for
// character, and written out again it gives the export's own bytes.
TEST(ExchangeTables, EveryCharacterComesBackFromEveryEncoding) {
  const ApplicationRecord expected = asReadBack(characterApplication());
  const QByteArray exported = exchangeFileBytes(characterApplication());
  for (const TableFile& file : characterFiles()) {
    SCOPED_TRACE(file.name.toStdString());
    EntrustRegister reg;
    ExchangeStructure structure;
    const ParseResult result = readBoth(file, reg, structure);
    ASSERT_TRUE(result.ok()) << result.reason.toStdString();
    const ApplicationRecord read = recordFromRegister(reg);
    for (const FieldDef& def : fieldCatalogue())
      EXPECT_EQ(read.text(def.id), expected.text(def.id)) << def.name;
    EXPECT_EQ(read, expected);
    EXPECT_EQ(exchangeFileBytes(read), exported);
  }
}

TEST(ExchangeTables, TheGbFamilyUtf8AndUtf16AreReadEveryOtherEncodingIsRefusedByName) {
  for (const TableFile& file : encodingFiles()) {
    const EntrustRegister reg = readAsTabled(file);
    if (file.status == ParseStatus::Ok) {
      EXPECT_EQ(reg[FieldId::Memo], QString::fromUtf8("镕€·")) << file.name.toStdString();
    }
  }
}

// The markup hidden in a UTF-7 file is never read as markup, whatever else is in it.
TEST(ExchangeTables, Utf7IsRefusedBeforeAnythingIsRead) {
  const QByteArray hidden = "<?xml version='1.0' encoding='utf-7'?><EntrustRegister>+ADw-Register+AD4-"
                            "+ADw-EntName+AD4-x+ADw-/EntName+AD4-+ADw-/Register+AD4-</EntrustRegister>";
  EntrustRegister reg;
  ExchangeStructure structure;
  const ParseResult result = ParseExchangeBytes(hidden, reg, &structure);
  EXPECT_EQ(result.status, ParseStatus::Unreadable);
  EXPECT_EQ(structure.problem, ReadProblem::Encoding);
  EXPECT_TRUE(result.reason.contains(QStringLiteral("UTF-7"))) << result.reason.toStdString();
  EXPECT_TRUE(reg[FieldId::EntName].isEmpty());
}

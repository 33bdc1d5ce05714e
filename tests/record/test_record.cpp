/*
 * Pins the lookup and conversion layer under the application form: the field catalogue, the
 * register's field order, the record's text handling, the date routines, the GB conversions and
 * the SHA-256 digest. The tests share no state and may run in any order. The catalogue tests tie a
 * field's id to its position through indexOf, then check names, followers and print sources on top
 * of that. The date and record tests compare with literal values. The encoding, decoding and
 * digest tests use Qt's own routines as the reference, with failures counted as results to be
 * matched too.
 */
#include <gtest/gtest.h>

#include <QStringEncoder>

#include <QCryptographicHash>
#include <QSet>
#include <optional>

#include "platform/Gb.h"
#include "platform/Sha256.h"
#include "record/ApplicationRecord.h"
#include "record/DateRoutines.h"
#include "record/EntrustRegister.h"
#include "record/FieldCatalogue.h"

using namespace ondrevel;

// A set drops repeats, so one duplicate name, control, column or accessible name leaves its set
// smaller than kFieldCount. The four kind counts add up to the total: 40 + 6 + 3 + 1 = 50.
TEST(FieldCatalogue, HoldsFiftyDistinctFieldsInIdOrder) {
  QSet<QString> names, controls, columns, accessible;
  int longTexts = 0, dates = 0, choices = 0, lines = 0;
  for (int i = 0; i < kFieldCount; ++i) {
    const FieldDef& def = fieldCatalogue()[i];
    // Position and id must agree, because arrays such as the rule context's lists are indexed with
    // indexOf(id).
    EXPECT_EQ(indexOf(def.id), i) << def.name;
    names << def.nameText();
    controls << def.controlName();
    columns << def.columnName();
    accessible << def.accessibleName();
    switch (def.kind) {
      case FieldKind::LongText: ++longTexts; EXPECT_TRUE(def.controlName().startsWith(u'm')); break;
      case FieldKind::Date: ++dates; EXPECT_TRUE(def.controlName().startsWith(QStringLiteral("dtp"))); break;
      case FieldKind::Choice: ++choices; break;
      case FieldKind::LineText: ++lines; EXPECT_TRUE(def.controlName().startsWith(QStringLiteral("edt"))); break;
    }
  }
  EXPECT_EQ(names.size(), kFieldCount);
  EXPECT_EQ(controls.size(), kFieldCount);
  EXPECT_EQ(columns.size(), kFieldCount);
  EXPECT_EQ(accessible.size(), kFieldCount) << "screen readers must tell every field apart";
  EXPECT_EQ(lines, 40);
  EXPECT_EQ(longTexts, 6);
  EXPECT_EQ(dates, 3);
  EXPECT_EQ(choices, 1);
}

// Code that builds a column name from a field name would be right for every field but EntName, so
// columnName() has to be asked.
TEST(FieldCatalogue, ColumnsEqualNamesExceptTheCoverEnterprise) {
  for (const FieldDef& def : fieldCatalogue()) {
    if (def.id == FieldId::EntName)
      EXPECT_EQ(def.columnName(), QStringLiteral("EnterpriseName"));
    else
      EXPECT_EQ(def.columnName(), def.nameText());
  }
}

TEST(FieldCatalogue, ExchangeAndPrintOrderIsTheCatalogueOrder) {
  // The order of the exchange file's elements and of the print bookmarks.
  const QStringList order = QStringLiteral(
      "SerialNumber EntName RegisterDate EntrustEntName EntrustProvince EntrustAddress EntrustZip "
      "EntrustType EntrustFR EntrustFRZY EntrustZLFZR EntrustZLFZRZY EntrustLXR EntrustLXRDH "
      "EntrustLXRFax EntrustLXRSJ DrugName DrugWH DrugJX DrugGG EntrustXKZH EntrustXKZFW "
      "AcceptEntName AcceptProvince AcceptAddress AcceptZip AcceptFR AcceptFRZY AcceptZLFZR "
      "AcceptZLFZRZY AcceptSCFZR AcceptSCFZRZY AcceptLXR AcceptLXRDH AcceptLXRFax AcceptLXRSJ "
      "AcceptXKZH AcceptGMPH AcceptXKZFW AcceptGMPFW Memo EntName1 DrugName1 DrugWH1 DrugJX1 "
      "EntName2 Idea1 IdeaDate1 Idea2 IdeaDate2").split(u' ');
  // An assertion rather than an expectation: the loop below reads order[i] up to kFieldCount and
  // would run past the end of a shorter list.
  ASSERT_EQ(order.size(), kFieldCount);
  for (int i = 0; i < kFieldCount; ++i) EXPECT_EQ(fieldCatalogue()[i].nameText(), order[i]);
}

TEST(FieldCatalogue, FollowersComeAfterTheirSources) {
  const std::pair<FieldId, FieldId> pairs[] = {
      {FieldId::EntName1, FieldId::EntrustEntName}, {FieldId::DrugName1, FieldId::DrugName},
      {FieldId::DrugWH1, FieldId::DrugWH},          {FieldId::DrugJX1, FieldId::DrugJX},
      {FieldId::EntName2, FieldId::AcceptEntName}};
  int followers = 0;
  // A negative follows means the field copies no other. The comparison adds 0 or 1, so the total
  // of 5 proves that the pairs above leave no follower out.
  for (const FieldDef& def : fieldCatalogue()) followers += def.follows >= 0;
  EXPECT_EQ(followers, 5);
  for (auto [follower, source] : pairs) {
    EXPECT_EQ(fieldDef(follower).follows, indexOf(source));
    // With the source at the smaller index, one pass in catalogue order meets a source before the
    // field that follows it.
    EXPECT_GT(indexOf(follower), indexOf(source));
  }
}

TEST(FieldCatalogue, PrintTakesTheCoverNameFromTheReviewPage) {
  EXPECT_EQ(printSource(FieldId::EntName), FieldId::EntName1);
  for (const FieldDef& def : fieldCatalogue())
    if (def.id != FieldId::EntName) {
      // EntName is the single redirection; any other field prints its own value.
      EXPECT_EQ(printSource(def.id), def.id);
    }
}

TEST(FieldCatalogue, FindsFieldsByExactName) {
  // Stops the test on a null result, since the next line dereferences it.
  ASSERT_NE(findField(QStringLiteral("DrugGG")), nullptr);
  EXPECT_EQ(findField(QStringLiteral("DrugGG"))->id, FieldId::DrugGG);
  // The three misses rule out looser matching: another letter case, a name cut short by one
  // letter, and the leading part of RegisterDate.
  EXPECT_EQ(findField(QStringLiteral("druggg")), nullptr);
  EXPECT_EQ(findField(QStringLiteral("DrugG")), nullptr);
  EXPECT_EQ(findField(QStringLiteral("Register")), nullptr);
}

// EntrustType moves from catalogue position 7 to 2, which shifts the fields from 2 to 6 up by one:
// RegisterDate goes from 2 to 3 and EntrustZip from 6 to 7. From EntrustFR at 8 onwards both
// orders agree again.
TEST(EntrustRegister, OrderPutsEntrustTypeThirdAndKeepsTheRest) {
  const auto& order = EntrustRegister::fieldOrder();
  EXPECT_EQ(order[0], FieldId::SerialNumber);
  EXPECT_EQ(order[1], FieldId::EntName);
  EXPECT_EQ(order[2], FieldId::EntrustType);
  EXPECT_EQ(order[3], FieldId::RegisterDate);
  EXPECT_EQ(order[7], FieldId::EntrustZip);
  EXPECT_EQ(order[8], FieldId::EntrustFR);
  EXPECT_EQ(order[49], FieldId::IdeaDate2);
  // Fifty distinct indexes in the order mean that moving EntrustType neither lost nor repeated a
  // field.
  QSet<int> seen;
  for (FieldId id : order) seen << indexOf(id);
  EXPECT_EQ(seen.size(), kFieldCount);
}

TEST(ApplicationRecord, EmptyRecordIsTheClearedWindow) {
  const QDate day(2026, 12, 16);
  const ApplicationRecord record = ApplicationRecord::empty(day);
  for (const FieldDef& def : fieldCatalogue()) {
    if (def.kind == FieldKind::Date) {
      EXPECT_EQ(record.date(def.id), day);
    } else if (def.id == FieldId::EntrustType) {
      // The application kind is the one text that starts filled in; a cleared record therefore
      // never lacks it.
      EXPECT_EQ(record.text(def.id), QStringLiteral("药品委托生产"));
    } else {
      EXPECT_TRUE(record.text(def.id).isEmpty()) << def.name;
    }
  }
}

// The choice field is trimmed like a single line, while the memo keeps its outer blanks and
// breaks. Reading through takenText does the trimming, so the values are set here with their
// blanks.
TEST(ApplicationRecord, TakenTextTrimsSingleLineValuesOnly) {
  ApplicationRecord record;
  record.setText(FieldId::DrugName, QStringLiteral("  abc \t"));
  record.setText(FieldId::Memo, QStringLiteral("  abc \r\n"));
  record.setText(FieldId::EntrustType, QStringLiteral(" 药品委托生产延期 "));
  record.setText(FieldId::EntName, QStringLiteral("   "));
  EXPECT_EQ(record.takenText(FieldId::DrugName), QStringLiteral("abc"));
  EXPECT_EQ(record.takenText(FieldId::Memo), QStringLiteral("  abc \r\n"));
  EXPECT_EQ(record.takenText(FieldId::EntrustType), QStringLiteral("药品委托生产延期"));
  // QString compares null and empty as equal, so this demands no text but does not tell the two
  // apart.
  EXPECT_EQ(record.takenText(FieldId::EntName), QString());
}

TEST(ApplicationRecord, LineBreakFormsConvertBothWays) {
  EXPECT_EQ(toCrLf(QStringLiteral("甲\n乙\n")), QStringLiteral("甲\r\n乙\r\n"));
  // Existing CR LF pairs are left alone, so converting a text twice does not double its CRs.
  EXPECT_EQ(toCrLf(QStringLiteral("甲\r\n乙")), QStringLiteral("甲\r\n乙"));
  EXPECT_EQ(fromCrLf(QStringLiteral("甲\r\n乙\r\n")), QStringLiteral("甲\n乙\n"));
  // A lone CR is no CR LF and stays; CR CR LF keeps its first CR.
  EXPECT_EQ(toCrLf(QStringLiteral("a\rb\r\r\n\n\r")), QStringLiteral("a\rb\r\r\n\r\n\r"));
  // CR CR LF becomes CR LF, which is not converted again: the conversion is a single pass, and a
  // second call would change this text further.
  EXPECT_EQ(fromCrLf(QStringLiteral("a\rb\r\r\n\n\r")), QStringLiteral("a\rb\r\n\n\r"));
  EXPECT_EQ(toCrLf(QString()), QString());
  EXPECT_EQ(fromCrLf(QStringLiteral("\r")), QStringLiteral("\r"));
  // A memo of nothing but a million line breaks (a hostile file's) both ways.
  const QString lines(1000000, u'\n');
  const QString crLf = QStringLiteral("\r\n").repeated(1000000);
  EXPECT_EQ(toCrLf(lines), crLf);
  EXPECT_EQ(fromCrLf(crLf), lines);
}

TEST(DateOnly, DropsTheTimeOfDayNeverRollingOver) {
  // One second before midnight: rounding to the nearest day would give 6 March.
  EXPECT_EQ(DateOnly(QDateTime(QDate(2004, 3, 5), QTime(23, 59, 59))), QDate(2004, 3, 5));
  EXPECT_EQ(DateOnly(QDateTime(QDate(2004, 3, 5), QTime(0, 0))), QDate(2004, 3, 5));
}

TEST(DateFromText, ReadsTheTwoExchangeShapesAndNothingElse) {
  struct Case {
    QString text;
    int mode;
    QDate expected;
  };
  // The length in GB bytes selects the shape: 10 for 2004-03-05, and 14 for the Chinese form, with
  // eight digits and three signs of two bytes. In the 14-byte shape the digits stand at bytes 0, 6
  // and 10. Any other length, or a mode other than 2, gives kNullDate without an error.
  const Case cases[] = {
      {QStringLiteral("2004年03月05日"), 2, QDate(2004, 3, 5)},
      {QStringLiteral("2004-03-05"), 2, QDate(2004, 3, 5)},
      {QStringLiteral("2004/03/05"), 2, QDate(2004, 3, 5)},     // separators are not looked at
      {QStringLiteral("2004xx03yy05zz"), 2, QDate(2004, 3, 5)}, // 14 bytes of ASCII
      {QStringLiteral("2004-3-5"), 2, kNullDate},
      {QStringLiteral(" 2004-03-05"), 2, kNullDate},             // 11 bytes
      {QString(), 2, kNullDate},
      {QStringLiteral("   "), 2, kNullDate},
      {QStringLiteral("2004-03-05"), 1, kNullDate},
      {QStringLiteral("2004-03-05"), 0, kNullDate},
  };
  for (const Case& c : cases) EXPECT_EQ(DateFromText(c.text, c.mode), c.expected) << c.text.toStdString();
  // The null date is a valid QDate, so isValid() does not detect it; callers have to compare with
  // kNullDate.
  EXPECT_EQ(kNullDate, QDate(1899, 12, 30));
}

// These texts have an accepted length, so they get as far as the numbers and throw instead of
// giving kNullDate: month 13, 29 February in a common year, letters among the digits, and year 0,
// which QDate does not have.
TEST(DateFromText, UnreadableNumbersRaiseAConversionError) {
  for (const QString& text : {QStringLiteral("2004-13-05"), QStringLiteral("2005-02-29"),
                              QStringLiteral("2004-0x-05"), QStringLiteral("200a年03月05日"),
                              QStringLiteral("0000-01-01")})
    EXPECT_THROW(DateFromText(text, 2), DateConversionError) << text.toStdString();
  // The conversion error is an ordinary user-facing failure.
  EXPECT_THROW(DateFromText(QStringLiteral("2004-13-05"), 2), OndrevelError);
}

TEST(DateTexts, TheThreeOutgoingForms) {
  const QDate d(2004, 3, 5);
  EXPECT_EQ(exchangeDateText(d), QStringLiteral("2004年03月05日"));
  // Fourteen bytes is the length DateFromText accepts, so a written date can be read back. The
  // year sign follows the four digits, at bytes 4 and 5.
  EXPECT_EQ(toGb(exchangeDateText(d)).size(), 14);
  EXPECT_EQ(toGb(exchangeDateText(d)).mid(4, 2), QByteArray("\xC4\xEA"));
  EXPECT_EQ(coverPrintDateText(QDate(2005, 1, 1)), QStringLiteral("2005 年 01 月 01 日"));
  EXPECT_EQ(opinionPrintDateText(QDate(2004, 5, 6)), QStringLiteral("2004年05月06日"));
}

TEST(Gb, EncodesGb2312AndBeyondAndCountsBytes) {
  EXPECT_EQ(toGb(QStringLiteral("年")), QByteArray("\xC4\xEA"));
  EXPECT_EQ(fromGb(toGb(QStringLiteral("镕喆·𠀀"))), QStringLiteral("镕喆·𠀀"));
  EXPECT_EQ(gbLength(QStringLiteral("ab年")), 4);
  // One character beyond the basic plane is two QChars but four GB bytes, so neither size() nor a
  // count of two per character would do.
  EXPECT_EQ(gbLength(QStringLiteral("𠀀")), 4);
  // A lead byte with nothing after it is an error, not a replacement character.
  EXPECT_THROW(fromGb(QByteArray("\x81")), OndrevelError);
  EXPECT_EQ(trimControlAndBlanks(QStringLiteral("\t\x01 a b \r\n")), QStringLiteral("a b"));
}

// The encoding gives exactly the platform encoder's bytes, or fails where it
// fails: every character of the basic plane alone and in one text, characters
// beyond it, and lone halves of a pair.
TEST(Gb, EncodingAgreesWithThePlatformEncoderEverywhere) {
  const auto platform = [](const QString& text) -> std::optional<QByteArray> {
    QStringEncoder encoder("GB18030", QStringConverter::Flag::Stateless);
    // The explicit QByteArray matters: encode() returns a lazy object, and the encoding runs on
    // this conversion. With auto, hasError() would be asked before anything was encoded.
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError()) return std::nullopt;
    return bytes;
  };
  const auto ours = [](const QString& text) -> std::optional<QByteArray> {
    try {
      return toGb(text);
    } catch (const OndrevelError&) {
      return std::nullopt;
    }
  };
  QString all;
  // The counter is wider than 16 bits on purpose; a char16_t would wrap from 0xFFFF to 0 and the
  // loop would not end.
  for (char32_t c = 0; c <= 0xFFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const QString one{QChar(char16_t(c))};
    ASSERT_EQ(ours(one), platform(one)) << std::hex << quint32(c);
    all += one;
  }
  EXPECT_EQ(ours(all), platform(all));
  for (const char* text : {"𠀀", "a年𪚥b😀", ""})
    EXPECT_EQ(ours(QString::fromUtf8(text)), platform(QString::fromUtf8(text))) << text;
  // A high half at the end of a text and a low half between two letters.
  for (const QString& lone : {QString(QChar(u'\xD800')), QStringLiteral("a") + QChar(u'\xDC00') + u'b'}) {
    EXPECT_EQ(ours(lone), platform(lone));
    // The comparison alone would also hold if both encoders accepted the text; this pins that it
    // is refused.
    EXPECT_THROW(toGb(lone), OndrevelError);
  }
}

// The fast decoding gives exactly what the platform decoder gives, or fails as it
// does: every two-byte form, alone and between ASCII, and the shapes it leaves to
// the platform (four-byte forms, lone and bad bytes at any place).
TEST(Gb, DecodingToUtf8AgreesWithThePlatformDecoderEverywhere) {
  const auto platform = [](const QByteArray& bytes) -> std::optional<QByteArray> {
    try {
      return fromGb(bytes).toUtf8();
    } catch (const OndrevelError&) {
      return std::nullopt;
    }
  };
  const auto fast = [](const QByteArray& bytes) -> std::optional<QByteArray> {
    try {
      return gbToUtf8(bytes);
    } catch (const OndrevelError&) {
      return std::nullopt;
    }
  };
  int compared = 0;
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    for (int trail = 0x00; trail <= 0xFF; ++trail) {
      const QByteArray pair{char(lead), char(trail)};
      // The second and third forms show what a bad pair does to the bytes after it, where a
      // decoder must resume at the same place as the platform's.
      for (const QByteArray& bytes : {pair, "a" + pair + "b", pair + pair}) {
        ASSERT_EQ(fast(bytes), platform(bytes)) << std::hex << lead << ' ' << trail;
        ++compared;
      }
    }
  }
  // Guards the loops themselves: 128 leads, 256 trails and 3 forms make 98304 comparisons.
  EXPECT_EQ(compared, 128 * 256 * 3);
  const QByteArray mixed = toGb(QStringLiteral("<a>年镕喆·𠀀\r\nA</a>"));
  // The endings break off after one and after two bytes of a longer form; the stray 0x80 comes
  // before otherwise good text.
  for (const QByteArray& bytes : {mixed, mixed + "\x81", mixed + "\x81\x30", "\x80" + mixed, QByteArray()})
    EXPECT_EQ(fast(bytes), platform(bytes)) << bytes.toHex().toStdString();
  EXPECT_EQ(gbToUtf8(mixed), QStringLiteral("<a>年镕喆·𠀀\r\nA</a>").toUtf8());
}

// The digests the database keeps stay those of earlier runs, whichever library
// computes them: lengths around the 64-byte block and its padding, and larger.
TEST(Sha256, AgreesWithQtsDigestAtEveryLength) {
  // Padding adds at least nine bytes, a marker and an eight-byte length. So 55 bytes still fit one
  // block (55 + 9 = 64) and 56 need a second; 119 and 120 are the same edge one block later.
  for (qsizetype length : {0, 1, 55, 56, 63, 64, 65, 119, 120, 1000, 160 * 1024 + 1}) {
    QByteArray bytes(length, Qt::Uninitialized);
    // The factor is odd, so the bytes run through all 256 values before repeating and neighbouring
    // 64-byte blocks differ; a block skipped or hashed twice changes the digest.
    for (qsizetype i = 0; i < length; ++i) bytes[i] = char(i * 131 + length);
    EXPECT_EQ(sha256(bytes), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)) << length;
  }
  // A fixed answer that does not depend on Qt's digest.
  EXPECT_EQ(sha256("abc").toHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The rules of what a copy left by an earlier run comes to, and how it is
// offered: tables over stamps and texts, no window and no database (the window
// tests run the same rules against real ones).
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <map>

#include "app/RecoveryFile.h"
#include "app/RecoveryOffer.h"
#include "db/RegisterStore.h"
#include "tests/app/MainTestSupport.h"

using namespace ondrevel;
using namespace ondrevel::testing;

namespace {

// Starts from the shared sample and changes only the drug name, so two records made here with
// different drugs differ in that one text and therefore in content.
ApplicationRecord application(const QString& drug) {
  ApplicationRecord record = sampleRecord();
  record.setText(FieldId::DrugName, drug);
  return record;
}

// Builds the stamp a row would carry for this record. The registration time follows the version,
// so version 3 gives 2024-03-03 10:00:00. The pattern puts a fixed 0 before the number, so it
// yields a well-formed date only for versions 1 to 9. The write date is the same in every stamp
// and tells no two apart.
RowStamp stampOf(const ApplicationRecord& record, int serialNo, RowVersion version,
                 const QString& database = QStringLiteral("数据库甲")) {
  RowStamp stamp;
  stamp.database = database;
  stamp.serialNo = serialNo;
  stamp.version = version;
  stamp.writeDate = QStringLiteral("2024-03-01 09:00:00");
  stamp.regDate = QStringLiteral("2024-03-0%1 10:00:00").arg(version);
  // Taken over the stored form because the rows in the tables hold that form too; stamp and row
  // must be digested from the same text to agree.
  stamp.digest = contentDigest(storedForm(record));
  return stamp;
}

}  // namespace

// Every copy holds the half-typed record; the cases vary only in whether it has a key, whether a
// Save was under way, and what the database now holds. Work counts as stored only when the row
// found bears that out, and every doubtful case must come out as Unsaved.
TEST(RecoveryOffer, WhatALeftCopyComesToIsWhatTheDatabaseCanVouchFor) {
  const ApplicationRecord loaded = application(QStringLiteral("读到的药"));
  const ApplicationRecord typed = application(QStringLiteral("打了一半的药"));
  // The row as the copy's window read it (version 3), and as its Save leaves it.
  const RowStamp read = stampOf(loaded, 6, 3);
  // The state a committed Save of the keyed copy leaves: the same key 6, the version one up from 3
  // to 4, and the typed content.
  const RowStamp saved = stampOf(typed, 6, 4);
  // A first Save of a new application: a key the copy itself does not know, at version 1.
  const RowStamp savedNew = stampOf(typed, 9, 1);
  auto row = [](const ApplicationRecord& record, const RowStamp& stamp) {
    return StoredApplication{storedForm(record), stamp};
  };
  // The stamp is taken by value, so a case can alter its own without disturbing the shared ones
  // used by the other rows of the table.
  auto with = [](RowStamp stamp, auto change) {
    change(stamp);
    return stamp;
  };

  struct Case {
    const char* what;
    bool keyed;                       // the copy is of a saved application (loaded = read)
    std::optional<RowStamp> saving;   // a Save under way in the copy
    // Rows by serial number. An empty map stands for a Save that was rolled back or a row that has
    // been deleted.
    std::map<int, StoredApplication> database;
    LeftWorkKind kind;
    int savedSerialNo = 0;
  };
  // Two pairs show the limits. Row 6 at version 7 matches neither the version read (3) nor any
  // Save, yet it holds the typed text in the same database, so the copy is AlreadyStored; the same
  // text in another database proves nothing. For a new application, key 9 at version 2 instead of
  // 1 is no longer the state its Save left, and equal stamps with no database identity do not
  // count either.
  const Case cases[] = {
      {"new, never saved", false, std::nullopt, {}, LeftWorkKind::Unsaved},
      {"new, its Save committed", false, savedNew, {{9, row(typed, savedNew)}}, LeftWorkKind::SavedMeanwhile, 9},
      {"new, its Save rolled back", false, savedNew, {}, LeftWorkKind::Unsaved},
      {"new, the key now another state",
       false,
       savedNew,
       {{9, row(typed, with(savedNew, [](RowStamp& s) { ++s.version; }))}},
       LeftWorkKind::Unsaved},
      {"new, a database without identity",
       false,
       with(savedNew, [](RowStamp& s) { s.database.clear(); }),
       {{9, row(typed, with(savedNew, [](RowStamp& s) { s.database.clear(); }))}},
       LeftWorkKind::Unsaved},
      {"saved, changed, untouched since", true, std::nullopt, {{6, row(loaded, read)}}, LeftWorkKind::Unsaved},
      {"saved, its Save committed", true, saved, {{6, row(typed, saved)}}, LeftWorkKind::AlreadyStored},
      {"saved, its Save rolled back", true, saved, {{6, row(loaded, read)}}, LeftWorkKind::Unsaved},
      {"saved, the database holds what it holds",
       true,
       std::nullopt,
       {{6, row(typed, stampOf(typed, 6, 7))}},
       LeftWorkKind::AlreadyStored},
      {"saved, another database holds what it holds",
       true,
       std::nullopt,
       {{6, row(typed, stampOf(typed, 6, 3, QStringLiteral("数据库乙")))}},
       LeftWorkKind::Unsaved},
      {"saved, the row gone", true, std::nullopt, {}, LeftWorkKind::Unsaved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UnsavedWindow copy;
    copy.record = typed;
    // A new application keeps its serial number empty and has no loaded stamp, so the stamp of the
    // Save under way is the only lead to a row.
    if (c.keyed) {
      copy.serialNo = QStringLiteral("6");
      copy.loaded = read;
    }
    copy.saving = c.saving;
    // The lookup plays the database: it is handed a serial number and answers nothing when no such
    // row exists, which the judgement must take as an ordinary outcome.
    const LeftWorkJudgement judgement = judgeLeftWork(copy, [&](int serialNo) -> std::optional<StoredApplication> {
      const auto found = c.database.find(serialNo);
      if (found == c.database.end()) return std::nullopt;
      return found->second;
    });
    EXPECT_EQ(judgement.kind, c.kind);
    // Checked in every case, so a number other than 0 is also refused wherever the outcome is not
    // SavedMeanwhile.
    EXPECT_EQ(judgement.savedSerialNo, c.savedSerialNo);
  }
}

TEST(RecoveryOffer, TheQuestionNamesTheApplicationShortAndPlainAndSaysWhyItAsks) {
  struct Case {
    const char* what;
    QString enterprise, entrusting, drug;
    LeftBecause reason;
    QString firstLine, enterpriseLine, drugLine;
  };
  // This is 61 UTF-16 units, the pair being units 60 and 61. A plain cut at 60 would leave half a
  // character, so the expected line drops the whole pair and keeps 59 before the ellipsis.
  const QString sixty = QString(59, u'甲') + QStringLiteral("😀");  // a pair of surrogates where the cut falls
  // Blanks alone count as not filled in, which is why two spaces give way to the entrusting
  // enterprise. A line break, a tab or a direction control turns into a space, and one at the end
  // vanishes.
  const Case cases[] = {
      {"as typed", QStringLiteral("华北制药厂"), QStringLiteral("委托方"), QStringLiteral("阿莫西林胶囊"),
       LeftBecause::Running, kLeftByCrashText, QStringLiteral("企业：[华北制药厂]"), QStringLiteral("药品：[阿莫西林胶囊]")},
      {"left by an exit without the database", QStringLiteral("华北制药厂"), QString(), QStringLiteral("药"),
       LeftBecause::ExitWithoutDatabase, kLeftByExitText, QStringLiteral("企业：[华北制药厂]"),
       QStringLiteral("药品：[药]")},
      {"no cover enterprise: the entrusting one", QStringLiteral("  "), QStringLiteral("委托方企业"), QString(),
       LeftBecause::Running, kLeftByCrashText, QStringLiteral("企业：[委托方企业]"), QStringLiteral("药品：[（未填写）]")},
      {"nothing typed", QString(), QString(), QString(), LeftBecause::Running, kLeftByCrashText,
       QStringLiteral("企业：[（未填写）]"), QStringLiteral("药品：[（未填写）]")},
      {"breaks and turning characters", QStringLiteral("华北\n制药\u202e厂"), QString(), QStringLiteral("药\t名\u2066"),
       LeftBecause::Running, kLeftByCrashText, QStringLiteral("企业：[华北 制药 厂]"), QStringLiteral("药品：[药 名]")},
      {"far too long", QString(500, u'乙'), QString(), sixty + QStringLiteral("尾"), LeftBecause::Running,
       kLeftByCrashText, QStringLiteral("企业：[") + QString(60, u'乙') + QStringLiteral("…]"),
       QStringLiteral("药品：[") + QString(59, u'甲') + QStringLiteral("…]")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UnsavedWindow copy;
    copy.record = ApplicationRecord::empty(QDate(2024, 3, 1));
    copy.record.setText(FieldId::EntName, c.enterprise);
    copy.record.setText(FieldId::EntrustEntName, c.entrusting);
    copy.record.setText(FieldId::DrugName, c.drug);
    copy.reason = c.reason;
    copy.written = QDateTime(QDate(2024, 3, 15), QTime(10, 30, 12));
    const LeftWorkQuestion question = leftWorkQuestion(copy, LeftWorkJudgement{}, 0);
    const QStringList lines = question.text.split(u'\n');
    // Must stop the case here, since the lines are read by index below. Five lines also show that
    // a break typed into a name adds none to the question.
    ASSERT_EQ(lines.size(), 5) << question.text.toStdString();
    EXPECT_EQ(lines[0], c.firstLine);
    EXPECT_EQ(lines[1], c.enterpriseLine);
    EXPECT_EQ(lines[2], c.drugLine);
    EXPECT_EQ(lines[3], QStringLiteral("唯一编号：尚未保存过的新申报资料"));
    EXPECT_EQ(lines[4], QStringLiteral("最后修改时间：[2024-03-15 10:30:12]"));
    EXPECT_FALSE(question.text.contains(QStringLiteral("上次程序未正常退出")));
    EXPECT_EQ(question.choices, (QStringList{kRestoreChoice, kDiscardChoice, kLaterChoice}));
    EXPECT_FALSE(question.detail.contains(QStringLiteral("另有")));
  }

  // A saved application's key; the count of the others waiting.
  UnsavedWindow keyed;
  keyed.record = application(QStringLiteral("药"));
  // The spaces around the key are deliberate: the question has to show it trimmed, as [6].
  keyed.serialNo = QStringLiteral(" 6 ");
  const LeftWorkQuestion withKey = leftWorkQuestion(keyed, LeftWorkJudgement{}, 2);
  EXPECT_TRUE(withKey.text.endsWith(QStringLiteral("\n唯一编号：[6]"))) << withKey.text.toStdString();
  EXPECT_FALSE(withKey.text.contains(QStringLiteral("最后修改时间")));  // no time kept: none said
  EXPECT_TRUE(withKey.detail.contains(QStringLiteral("另有2份未保存的申报资料")));

  // A new application saved meanwhile is offered as that saved row.
  const LeftWorkQuestion saved =
      leftWorkQuestion(keyed, LeftWorkJudgement{LeftWorkKind::SavedMeanwhile, 9}, 0);
  // The copy still carries key 6, but the number offered is the 9 from the judgement.
  EXPECT_TRUE(saved.text.startsWith(savedMeanwhileText(9)));
  EXPECT_TRUE(saved.text.contains(QStringLiteral("唯一编号 = [9]")));
  EXPECT_EQ(saved.choices, (QStringList{kOpenSavedChoice, kLeaveSavedChoice}));
}

TEST(RecoveryFileText, TheCopyKeepsWhatItWasTakenFromAndAnOlderCopyProvesNothing) {
  UnsavedWindow window;
  window.record = application(QStringLiteral("药"));
  window.serialNo = QStringLiteral("6");
  window.loaded = stampOf(window.record, 6, 3);
  // Differs from the loaded stamp in version and digest, so mixing up the two on the way through
  // the text would fail the comparison.
  window.saving = stampOf(application(QStringLiteral("新药")), 6, 4);
  window.page = 2;
  window.reason = LeftBecause::ExitWithoutDatabase;
  const QByteArray text = recoveryText(window);
  std::optional<UnsavedWindow> back = recoveryFromText(text);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->written.isValid());
  // The time is put in when the text is made and was never set in the original, so it is cleared
  // before the two are compared as a whole.
  back->written = {};
  EXPECT_EQ(*back, window);

  // Earlier versions of the program read "database" and apply the key only when
  // it names the database they use: an identity never does.
  const QJsonObject root = QJsonDocument::fromJson(text).object();
  EXPECT_EQ(root.value(QStringLiteral("database")).toString(), QStringLiteral("identity:数据库甲"));
  EXPECT_EQ(root.value(QStringLiteral("serialNo")).toString(), QStringLiteral("6"));

  // A copy an earlier version kept: the key and version only, the database by
  // its place. It comes back with its key, and nothing that proves the row.
  QJsonObject older = root;
  // Without these entries the reader has to fall back on the key and row version alone.
  older.remove(QStringLiteral("loaded"));
  older.remove(QStringLiteral("saving"));
  older.remove(QStringLiteral("reason"));
  older.insert(QStringLiteral("database"), QStringLiteral("sqlite:/home/user/dbs/EntDBS.db"));
  older.insert(QStringLiteral("rowVersion"), QStringLiteral("3"));
  const std::optional<UnsavedWindow> old = recoveryFromText(QJsonDocument(older).toJson());
  ASSERT_TRUE(old);
  EXPECT_EQ(old->serialNo, QStringLiteral("6"));
  ASSERT_TRUE(old->loaded);
  // The stamp is rebuilt from the separate key and version entries, both kept as text: "6" and
  // "3".
  EXPECT_EQ(old->loaded->serialNo, 6);
  EXPECT_EQ(old->loaded->version, 3);
  // Even compared with itself the stamp proves nothing, so equal fields alone are not enough to
  // vouch for a row.
  EXPECT_FALSE(old->loaded->proves(*old->loaded));
  EXPECT_FALSE(old->saving);
  // A copy that gives no reason is read as left by a run that did not end normally.
  EXPECT_EQ(old->reason, LeftBecause::Running);
}

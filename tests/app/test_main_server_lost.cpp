// Unsaved work outlives a lost server: a real PostgreSQL server of the test's
// own is stopped under an open window with typing unsaved. Exit then says that
// the work cannot be saved and keeps the recovery copy; the next start, with the
// server back, offers it saying why, and its Save goes over the row it came
// from. Real widgets and a real server; stand-ins only for the person answering.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTabWidget>

#include "app/Main.h"
#include "app/RecoveryOffer.h"
#include "app/SaveMessages.h"
#include "controls/Digiedit.h"
#include "db/Database.h"
#include "db/RegisterStore.h"
#include "platform/ErrorBox.h"
#include "tests/app/Installation.h"
#include "tests/app/MainTestSupport.h"

using namespace ondrevel;
using namespace ondrevel::testing;
namespace text = ondrevel::saveMessages;

namespace {

QStringList recoveryFiles() { return QDir(recoveryFolder()).entryList({QStringLiteral("*.json")}, QDir::Files); }

QJsonObject onlyRecoveryFile() {
  const QStringList files = recoveryFiles();
  if (files.size() != 1) return {};
  QFile file(recoveryFolder() + u'/' + files.first());
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

}  // namespace

TEST(ServerLostUnderTheWindow, AnExitThatCannotSaveSaysSoKeepsTheWorkAndTheNextStartSaysWhyItAsks) {
  if (QDir(QStringLiteral("/usr/lib/postgresql")).isEmpty()) GTEST_SKIP() << "no PostgreSQL server programs here";
  PrivateServer server;
  FakeMessages messages;
  Installation installation(DbEngine::PostgreSql, server.settings(), server.password());
  const QString name = QStringLiteral("华北制药厂");

  // Saved once, then typed on.
  TfrmMain& window = installation.start();
  ApplicationRecord record = sampleRecord();
  window.writeRecord(record);
  window.btnSave->click();
  ASSERT_EQ(messages.texts().last(), text::saved(name));
  const QString key = window.edtSerialNo->text();
  window.edit(FieldId::DrugName)->setText(QStringLiteral("服务器停止后打的药名"));
  window.sptabRegister->setCurrentIndex(2);
  const ApplicationRecord typed = window.readRecord();

  server.stop();

  // No: the window stays as it was.
  messages.clear();
  messages.answers = {MessageAnswer::No};
  window.close();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, kExitUnsavedQuestion);
  EXPECT_EQ(messages.shown[0].title, QStringLiteral("询问"));
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::Warning);
  EXPECT_EQ(messages.shown[0].buttons, MessageButtons::YesNo);
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.readRecord(), typed);

  // Yes: the program ends, the copy stays, and says why it stayed.
  messages.clear();
  window.close();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, kExitUnsavedQuestion);
  EXPECT_FALSE(window.isVisible());
  installation.end();
  const QJsonObject kept = onlyRecoveryFile();
  ASSERT_FALSE(kept.isEmpty()) << recoveryFiles().join(u' ').toStdString();
  EXPECT_EQ(kept.value(QStringLiteral("reason")).toString(), QStringLiteral("exit-without-database"));
  EXPECT_EQ(kept.value(QStringLiteral("serialNo")).toString(), key);
  EXPECT_TRUE(QDir(recoveryFolder()).entryList({QStringLiteral("*.lock")}, QDir::Files).isEmpty());

  // The server is back: the next start offers the work and says why.
  server.start();
  messages.clear();
  messages.choices = {kRestore};
  TfrmMain& restored = installation.start();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_TRUE(messages.shown[0].text.startsWith(
      kLeftByExitText + QStringLiteral("\n企业：[华北制药厂]\n药品：[服务器停止后打的药名]\n唯一编号：[") + key + u']'))
      << messages.shown[0].text.toStdString();
  EXPECT_FALSE(messages.shown[0].text.contains(QStringLiteral("上次程序未正常退出")));
  EXPECT_EQ(restored.readRecord(), typed);
  EXPECT_EQ(restored.sptabRegister->currentIndex(), 2);

  // The row is still the one the window read: saved over it, unasked.
  messages.clear();
  restored.btnSave->click();
  EXPECT_EQ(messages.texts(), (QStringList{text::confirm(name), text::saved(name)}));
  EXPECT_EQ(restored.edtSerialNo->text(), key);
  std::unique_ptr<Database> observer = installation.connect();
  EXPECT_EQ(RegisterStore(*observer).load(key.toInt()), storedForm(typed));
  EXPECT_TRUE(recoveryFiles().isEmpty());

  // With the server there, typing unsaved and Exit: the usual question, and the
  // work is given up as before.
  restored.edit(FieldId::DrugName)->setText(QStringLiteral("不保存就退出"));
  restored.keepRecovery();
  ASSERT_EQ(recoveryFiles().size(), 1);
  messages.clear();
  installation.exitNormally();
  EXPECT_EQ(messages.texts(), QStringList{kExitQuestion});
  EXPECT_TRUE(recoveryFiles().isEmpty());
  observer.reset();
}

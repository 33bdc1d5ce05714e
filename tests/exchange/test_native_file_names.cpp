// File names as the bytes they are: a name in GBK (as an archive made on Windows
// unpacks it) goes into the program's text and comes back as the same bytes, is
// shown decoded, is read by the exchange reader, and is found again from the name
// a dialog showed for it.
#include <gtest/gtest.h>

#include <QScopeGuard>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include "ExchangeTestData.h"
#include "exchange/ExchangeFile.h"
#include "platform/NativeFileName.h"

using namespace ondrevel;

namespace {

// Creates `bytes` as a file under `folder` (Qt would write the name as UTF-8).
bool createFile(const QTemporaryDir& folder, const QByteArray& name, const QByteArray& content) {
  const int fd = ::open((QFile::encodeName(folder.path()) + '/' + name).constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
  return ::close(fd) == 0 && written;
}

}  // namespace

TEST(NativeFileNames, AnyBytesComeBackAsTheyWentInAndShowReadably) {
  const struct {
    const char* what;
    QByteArray bytes;
    QString shown;
  } cases[] = {
      {"empty", "", ""},
      {"ASCII", "in/a.xml", "in/a.xml"},
      {"UTF-8", "收件/苏WT060123.xml", "收件/苏WT060123.xml"},
      {"beyond the basic plane", "\xf0\x9f\x98\x80.xml", "\xf0\x9f\x98\x80.xml"},
      {"GBK", "\xcb\xd5WT060123.xml", "苏WT060123.xml"},
      {"a GBK file in a UTF-8 folder", "收件/\xb9\xe3\xb6\xab.xml", "收件/广东.xml"},
      {"neither UTF-8 nor GBK", "\xff\xfe.xml", "\\xff\\xfe.xml"},
      {"a UTF-8 surrogate", "\xed\xa0\x80.xml", "\\xed\\xa0\\x80.xml"},
      {"an overlong slash, which is GBK", "a\xc0\xaf" "b", "a蜡b"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"cut short", "\xe4\xb8", "涓"},
      {"cut short in GBK too", "a\xe4", "a\\xe4"},
      {"a byte GBK never has", "a\x80" "b", "a\\x80b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString name = fileNameFromNative(c.bytes);
    EXPECT_EQ(nativeFileName(name), c.bytes);
    EXPECT_EQ(shownFileName(name), c.shown);
    EXPECT_EQ(hasForeignBytes(name), !QByteArrayView(c.bytes).isValidUtf8());
    if (QByteArrayView(c.bytes).isValidUtf8()) {
      EXPECT_EQ(name, QString::fromUtf8(c.bytes));
    }
  }
}

TEST(NativeFileNames, AFileNamedInGbkIsReadAndFoundAgainFromItsShownName) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  ApplicationRecord record = ApplicationRecord::empty(QDate(2004, 3, 5));
  record.setText(FieldId::EntName, QStringLiteral("苏州制药"));
  const QByteArray native = QFile::encodeName(folder.path()) + '/';
  // Qt's removal of the folder would not see such names: each goes by its bytes.
  const auto removeNamesQtCannotSee = qScopeGuard([&] {
    for (const char* name : {"\xcb\xd5WT060123.xml", "\xb1\xb8\xd7\xa2.txt"}) ::unlink((native + name).constData());
    ::rmdir((native + "\xce\xc4\xbc\xfe").constData());
  });
  ASSERT_TRUE(createFile(folder, "\xcb\xd5WT060123.xml", exchangeFileBytes(record)));
  ASSERT_TRUE(createFile(folder, "\xb1\xb8\xd7\xa2.txt", "notes"));
  ASSERT_TRUE(createFile(folder, "utf8.xml", "<x/>"));
  ASSERT_EQ(::mkdir((native + "\xce\xc4\xbc\xfe").constData(), 0755), 0);  // 文件, a folder

  // Qt's own listing leaves them out; this one has every file, no folder, in order.
  const QString base = folder.path() + u'/';
  const QStringList foreign = foreignFileNames(folder.path());
  QStringList shown;
  for (const QString& name : foreign) shown << shownFileName(name);
  EXPECT_EQ(shown, (QStringList{"备注.txt", "苏WT060123.xml"}));

  const QString gbkName = base + fileNameFromNative("\xcb\xd5WT060123.xml");
  EntrustRegister reg;
  ASSERT_TRUE(ParseExchangeFile(gbkName, reg).ok());
  EXPECT_EQ(reg[FieldId::EntName], QStringLiteral("苏州制药"));
  // A refusal names the file as a person reads it.
  const ParseResult missing = ParseExchangeFile(base + fileNameFromNative("\xcb\xd5WT060199.xml"), reg);
  EXPECT_EQ(missing.reason, QStringLiteral("文件“%1苏WT060199.xml”不存在").arg(base));

  // The name a dialog showed leads back to the file; a name that exists is itself.
  EXPECT_EQ(existingFileName(base + QStringLiteral("苏WT060123.xml")), gbkName);
  EXPECT_EQ(existingFileName(base + QStringLiteral("utf8.xml")), base + QStringLiteral("utf8.xml"));
  EXPECT_EQ(existingFileName(base + QStringLiteral("苏WT060199.xml")), base + QStringLiteral("苏WT060199.xml"));
  EXPECT_EQ(existingFileName(base + QStringLiteral("文件")), base + QStringLiteral("文件"));
}

// ondrevel-cli print with a real headless office: the stored PDF holds the
// application's values where the print template puts them.
#include "tests/cli/CliTestKit.h"

namespace ondrevel::testing {
namespace {

QString pdfText(const QString& pdf) {
  QProcess pdftotext;
  pdftotext.start("pdftotext", {"-enc", "UTF-8", pdf, "-"});
  if (!pdftotext.waitForFinished(60000) || pdftotext.exitCode() != 0) return {};
  return QString::fromUtf8(pdftotext.readAllStandardOutput());
}

TEST_F(CliTest, PrintStoresTheFilledTemplateAsPdf) {
  ASSERT_TRUE(writeExchange("a.xml", fullApplication()));
  ASSERT_EQ(cli({"import", "--db", "t.db", "a.xml"}).exitCode, 0);

  const CliRun run = cli({"print", "--db", "t.db", "1", "--pdf", "out/a.pdf"}, {}, {},
                         [this](QProcess&) { QDir(work.path()).mkpath("out"); });
  ASSERT_EQ(run.exitCode, 0) << describe(run);
  EXPECT_EQ(run.outLines(), QStringList{"唯一编号 1：out/a.pdf"});
  ASSERT_TRUE(readBytes("out/a.pdf").startsWith("%PDF"));
  // Only the finished PDF is left in the folder.
  EXPECT_EQ(QDir(path("out")).entryList(QDir::Files | QDir::Hidden), QStringList{"a.pdf"});
  QString text = pdfText(path("out/a.pdf"));
  text.remove(u' ');
  EXPECT_TRUE(text.contains(QStringLiteral("复方甘草片"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("国药准字H32020001"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("苏WT040123"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("2004年03月05日"))) << text.toStdString();
}

}  // namespace
}  // namespace ondrevel::testing

/*
 * Builds the filling-in instructions as one text, wrapped by GB byte width.
 * installedInstructionsText reads the website and e-mail address from install.ini, or takes the
 * defaults, and passes them to instructionsText, which puts them into the fixed paragraphs and
 * sends each one through wrapGbLines.
 */
#include "app/Instructions.h"

#include "platform/Errors.h"
#include "platform/Gb.h"
#include "platform/IniFile.h"
#include "platform/ProgramFolder.h"

namespace ondrevel {

namespace {

// A surrogate pair has size 2 and so never counts as part of a Latin word.
bool isLatinWordCharacter(const QString& character) {
  if (character.size() != 1) return false;
  const char16_t c = character.at(0).unicode();
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

}  // namespace

QStringList wrapGbLines(const QString& paragraph, int maxBytes) {
  // Whole characters (a surrogate pair is one) with their GB byte counts.
  QStringList characters;
  for (qsizetype i = 0; i < paragraph.size();) {
    // A high surrogate takes the unit after it along; one at the very end of the paragraph stands
    // alone.
    const qsizetype width = paragraph.at(i).isHighSurrogate() && i + 1 < paragraph.size() ? 2 : 1;
    characters << paragraph.mid(i, width);
    i += width;
  }
  QStringList lines;
  QString line;
  qsizetype lineBytes = 0;
  qsizetype wordStart = -1;  // where a run of Latin letters and digits began in `line`
  for (const QString& character : characters) {
    const qsizetype bytes = gbLength(character);
    // The test for an empty line lets a character wider than maxBytes have a line of its own
    // instead of putting an empty line before it.
    if (lineBytes + bytes > maxBytes && !line.isEmpty()) {
      // A Latin word moves to the next line whole, unless it fills the line alone.
      QString carried;
      // With maxBytes 10, "ab cdefghij" overflows at "j" with wordStart 3: "ab " is finished and
      // "cdefghi" carried over, giving "cdefghij". A word that began at 0 is cut here, as moving
      // it would gain nothing.
      if (isLatinWordCharacter(character) && wordStart > 0) {
        carried = line.mid(wordStart);
        line.truncate(wordStart);
      }
      lines << line;
      line = carried;
      lineBytes = gbLength(carried);
      // A carried word now starts at 0, so it is cut if it goes on to fill this line too.
      wordStart = carried.isEmpty() ? -1 : 0;
    }
    if (isLatinWordCharacter(character)) {
      if (wordStart < 0) wordStart = line.size();
    } else {
      wordStart = -1;
    }
    line += character;
    lineBytes += bytes;
  }
  if (!line.isEmpty()) lines << line;
  return lines;
}

QString instructionsText(const QString& website, const QString& email) {
  const QStringList paragraphs = {
      QStringLiteral("    1、药品委托生产（或药品委托生产延期）申请资料需报送《Ondrevel》，省级药品监督管理部门审查意见，药品委托生产申请目录和各项材料（各项材料不需单独打印目录和装订）。按每个申报品种（药品批准文号）报送一套资料。"),
      QStringLiteral("    2、申请项目填写药品委托生产或药品委托生产延期。"),
      QStringLiteral("    3、药品委托生产申请材料按《药品生产监督管理办法》第四章“药品委托生产的管理”办理。"),
      QStringLiteral("    4、药品的最小包装、标签（在安瓿瓶上印制的，提供印字模的打印式样）和使用说明书实样，粘贴在A4规格纸张上。"),
      QStringLiteral("    5、报送申请资料的同时需报送《Ondrevel》电子文档(文件后缀名为. xml，而不是打印后的Microsoft Word表格）U盘或发电子邮件，邮件主题应写明企业名称+委托生产。"),
      QStringLiteral("    《Ondrevel》电子表格可从%1“安全监管”栏目下的“下载专区”下载。").arg(website),
      QStringLiteral("    行政受理服务中心电子邮件地址：%1。").arg(email),
      QStringLiteral("    6、受理日期及受理编号由受理单位填写。受理编号为：WT+两位数字年份+四位数字顺序号，各省、自治区、直辖市可在WT前加简称。"),
  };
  // The indent counts as well: four spaces leave 60 of the 64 bytes, or 30 Chinese characters, on
  // a paragraph's first line. Since the last entry is an empty line, the joined text ends with a
  // line break.
  QStringList lines;
  for (const QString& paragraph : paragraphs)
    for (const QString& line : wrapGbLines(paragraph, 64)) lines << line << QString();
  return lines.join(u'\n');
}

QString installedInstructionsText(QString* problem) {
  QString text;
  // After a failed read `text` stays empty, so both lookups below find nothing and the defaults
  // apply. `problem` is written only on failure; the caller sets its starting value.
  try {
    text = readIniFile(programFolder() + QStringLiteral("install.ini"));
  } catch (const std::exception& error) {
    if (problem) *problem = messageOf(error);
  }
  QString website = readIniValueFromText(text, QStringLiteral("download"), QStringLiteral("website"));
  QString email = readIniValueFromText(text, QStringLiteral("download"), QStringLiteral("email"));
  // Each value falls back by itself: a file with only the website still gets the default e-mail
  // text.
  if (website.isEmpty()) website = kDefaultDownloadWebsite;
  if (email.isEmpty()) email = kDefaultAcceptanceEmail;
  return instructionsText(website, email);
}

}  // namespace ondrevel

/*
 * Gives the exchange tests a filled-in sample record, access to the data files it is compared
 * with, and a way to make disk writes fail. A test exports or parses the sample and compares the
 * outcome with the stored bytes or with the record itself. The write limit changes settings of the
 * whole process, so it belongs in a small scope around the call being tested.
 */
#pragma once
#include <QByteArray>
#include <QDate>
#include <QFile>
#include <QString>

#include "record/ApplicationRecord.h"
#include "tests/exchange/ExchangeTables.h"
#include "tests/support/TestSupport.h"

namespace ondrevel::testing {

inline QString exchangeDataPath(const QString& name) {
  // QStringLiteral accepts a literal and nothing else, so the macro must expand to a quoted
  // string. It holds the directory without a final slash, which is added here.
  return QStringLiteral(ONDREVEL_EXCHANGE_TEST_DATA) + u'/' + name;
}

inline QByteArray readBytes(const QString& path) {
  QFile file(path);
  // A file that cannot be opened gives the same empty array as an empty file, so compare the
  // result with content known not to be empty.
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  return file.readAll();
}

// The application written out by hand in data/full.xml: single-line values with
// blanks around some of them (the file holds them trimmed), memos with CR LF line
// breaks and blanks at their ends, the second application kind, three dates.
inline ApplicationRecord fullRecord() {
  ApplicationRecord r;
  auto set = [&r](FieldId id, const char* utf8) { r.setText(id, QString::fromUtf8(utf8)); };
  set(FieldId::SerialNumber, "  苏WT040123\t");
  set(FieldId::EntName, "江苏恒远药业有限公司");
  r.setDate(FieldId::RegisterDate, QDate(2004, 3, 5));
  set(FieldId::EntrustEntName, "江苏恒远药业有限公司   ");
  set(FieldId::EntrustProvince, "江苏省");
  set(FieldId::EntrustAddress, "南京市江宁区科学园88号");
  set(FieldId::EntrustZip, "211100");
  set(FieldId::EntrustType, " 药品委托生产延期 ");
  set(FieldId::EntrustFR, "王建国");
  set(FieldId::EntrustFRZY, "药学");
  set(FieldId::EntrustZLFZR, "李明");
  set(FieldId::EntrustZLFZRZY, "药物分析");
  set(FieldId::EntrustLXR, "张华");
  set(FieldId::EntrustLXRDH, "025-52101234");
  set(FieldId::EntrustLXRFax, "025-52101235");
  set(FieldId::EntrustLXRSJ, "13905150000");
  set(FieldId::DrugName, "复方甘草片");
  set(FieldId::DrugWH, "国药准字H32020001");
  set(FieldId::DrugJX, "片剂");
  set(FieldId::DrugGG, "每片含甘草浸膏粉112.5mg");
  set(FieldId::EntrustXKZH, "苏20040001");
  set(FieldId::EntrustXKZFW, "片剂，硬胶囊剂，\r\n颗粒剂（含中药前处理提取）");
  set(FieldId::AcceptEntName, "上海华东制药厂");
  set(FieldId::AcceptProvince, "上海市");
  set(FieldId::AcceptAddress, "上海市浦东新区张江路100号");
  set(FieldId::AcceptZip, "201203");
  set(FieldId::AcceptFR, "陈志强");
  set(FieldId::AcceptFRZY, "化学制药");
  set(FieldId::AcceptZLFZR, "刘芳");
  set(FieldId::AcceptZLFZRZY, "药学");
  set(FieldId::AcceptSCFZR, "赵伟");
  set(FieldId::AcceptSCFZRZY, "制药工程");
  set(FieldId::AcceptLXR, "孙丽");
  set(FieldId::AcceptLXRDH, "021-58551234");
  set(FieldId::AcceptLXRFax, "021-58551235");
  set(FieldId::AcceptLXRSJ, "13801860000");
  set(FieldId::AcceptXKZH, "沪20040002");
  set(FieldId::AcceptGMPH, "F1234");
  set(FieldId::AcceptXKZFW, "  片剂，胶囊剂  ");
  set(FieldId::AcceptGMPFW, "片剂\r\n胶囊剂\r\n");
  set(FieldId::Memo, "委托期限：二年\r\n\r\n附件共5份");
  set(FieldId::EntName1, "江苏恒远药业有限公司");
  set(FieldId::DrugName1, "复方甘草片");
  set(FieldId::DrugWH1, "国药准字H32020001");
  set(FieldId::DrugJX1, "片剂");
  set(FieldId::EntName2, "上海华东制药厂");
  set(FieldId::Idea1, "同意。\r\n");
  r.setDate(FieldId::IdeaDate1, QDate(2004, 3, 20));
  set(FieldId::Idea2, "");
  r.setDate(FieldId::IdeaDate2, QDate(2005, 1, 1));
  return r;
}

}  // namespace ondrevel::testing

#include <sys/resource.h>

#include <csignal>

namespace ondrevel::testing {

// Makes every file write beyond `bytes` fail, as on a full disk, for its lifetime.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &m_previous);
    // The default action of SIGXFSZ ends the process. With the signal ignored, a write past the
    // limit fails with EFBIG and the code under test can report it.
    m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Starting from the old limits keeps the hard limit, without which the soft one could not be
    // raised again on destruction.
    rlimit limit = m_previous;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~ScopedFileSizeLimit() {
    // The limit goes back before the handler, so the small limit is never in force while the
    // signal could kill the process.
    setrlimit(RLIMIT_FSIZE, &m_previous);
    std::signal(SIGXFSZ, m_previousHandler);
  }

 private:
  rlimit m_previous{};
  void (*m_previousHandler)(int) = nullptr;
};

}  // namespace ondrevel::testing

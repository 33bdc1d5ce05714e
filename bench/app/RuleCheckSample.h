#pragma once
// The application both rule-check probes hold: fifty values in the order of the
// form's fields, with how each is held and what the rules ask of it, written out
// here so that the bare probe needs nothing of the program. Two points are open
// (a five-digit zip, a ten-digit mobile number); the measured change makes a third
// come and go.
#include <QDate>
#include <QElapsedTimer>
#include <algorithm>
#include <vector>

namespace rulecheck {

// How a field is held: line edit, editable combo box, application kind, memo, date picker.
enum Kind : char { Line = 'L', Combo = 'C', Choice = 'K', Memo = 'M', Date = 'D' };
// What the rules ask: nothing, filled in, filled in and a zip, a phone number
// (optional or required), a mobile number, an approval number, an entry of the
// list of studies or of dosage forms, another enterprise than field 3.
enum Check : char {
  None = '-', Required = 'R', Zip = 'Z', Phone = 'p', RequiredPhone = 'P', Mobile = 'm', Approval = 'A',
  Study = 'S', Dosage = 'J', OtherEnterprise = 'E'
};

struct SampleField {
  Kind kind;
  Check check;
  const char* value;  // UTF-8; memos with "\n"
};

#define ONDREVEL_SCOPE "片剂、硬胶囊剂、颗粒剂（含中药前处理提取），口服溶液剂；\n"
#define ONDREVEL_SCOPES ONDREVEL_SCOPE ONDREVEL_SCOPE ONDREVEL_SCOPE ONDREVEL_SCOPE

inline constexpr SampleField kSample[50] = {
    {Line, None, "苏WT040123"},
    {Line, Required, "江苏恒远制药有限公司"},
    {Date, None, ""},
    {Line, Required, "江苏恒远制药有限公司"},
    {Combo, Required, "江苏省"},
    {Line, Required, "南京市江宁区科学园竹山路568号"},
    {Line, Zip, "211100"},
    {Choice, Required, "药品委托生产"},
    {Line, Required, "王建国"},
    {Combo, Study, "药学"},
    {Line, Required, "李明"},
    {Combo, Study, "药物分析"},
    {Line, Required, "张伟"},
    {Line, RequiredPhone, "025-52101234转8012"},
    {Line, Phone, "025-52101235"},
    {Line, Mobile, "13812345678"},
    {Line, Required, "复方甘草片"},
    {Line, Approval, "国药准字H32020001"},
    {Combo, Dosage, "片剂"},
    {Combo, Required, "每片含甘草浸膏粉112.5mg"},
    {Line, Required, "苏20160001"},
    {Memo, Required, ONDREVEL_SCOPES},
    {Line, OtherEnterprise, "浙江康泰药业股份有限公司"},
    {Combo, Required, "浙江省"},
    {Line, Required, "杭州市余杭区仓前街道文一西路1500号"},
    {Line, Zip, "31112"},
    {Line, Required, "陈志强"},
    {Combo, Study, "化学"},
    {Line, Required, "刘洋"},
    {Combo, Study, "中药学"},
    {Line, Required, "赵磊"},
    {Combo, Study, "制药工程"},
    {Line, Required, "孙丽"},
    {Line, RequiredPhone, "0571-88231234"},
    {Line, Phone, ""},
    {Line, Mobile, "1399876543"},
    {Line, Required, "浙20160002"},
    {Line, Required, "ZJ20180045"},
    {Memo, Required, ONDREVEL_SCOPES},
    {Memo, Required, ONDREVEL_SCOPES},
    {Memo, None, ""},
    {Line, None, "江苏恒远制药有限公司"},
    {Line, None, "复方甘草片"},
    {Line, None, "国药准字H32020001"},
    {Line, None, "片剂"},
    {Line, None, "浙江康泰药业股份有限公司"},
    {Memo, None, "同意。"},
    {Date, None, ""},
    {Memo, None, ""},
    {Date, None, ""},
};

#undef ONDREVEL_SCOPES
#undef ONDREVEL_SCOPE

inline constexpr int kRegisterDate = 2, kIdeaDate1 = 47, kIdeaDate2 = 49, kEntrustEntName = 3;
inline constexpr int kToggled = 6;  // the entrusting enterprise's zip
inline constexpr const char* kToggleValues[2] = {"21110", "211100"};
inline QDate sampleDate(int field) {
  return field == kRegisterDate ? QDate(2004, 3, 5) : field == kIdeaDate1 ? QDate(2004, 3, 20) : QDate(2004, 4, 1);
}

// The lists the database of init-db holds (a part of them is enough for the bare probe).
inline constexpr const char* kStudies[] = {"药学", "中药学", "药物化学", "药物分析", "药剂学", "药理学", "制药工程",
                                           "临床医学", "中医学", "生物制药", "生物工程", "微生物学", "化学",
                                           "化学工程与工艺", "医学检验", "工商管理", "其他"};
inline constexpr const char* kDosageForms[] = {"片剂", "注射剂", "胶囊剂", "颗粒剂", "眼用制剂", "鼻用制剂", "栓剂",
                                               "丸剂", "植入剂", "糖浆剂", "气雾剂", "喷雾剂", "粉雾剂", "膜剂",
                                               "软膏剂", "乳膏剂", "糊剂", "凝胶剂", "贴剂", "贴膏剂"};

// The median time of `step(i)` in nanoseconds, over kMeasured calls after kWarmUp.
inline constexpr int kWarmUp = 300;
inline constexpr int kMeasured = 3000;
template <typename Step>
qint64 medianTime(Step step) {
  std::vector<qint64> times;
  times.reserve(kMeasured);
  QElapsedTimer clock;
  for (int i = 0; i < kWarmUp + kMeasured; ++i) {
    clock.start();
    step(i);
    const qint64 ns = clock.nsecsElapsed();
    if (i >= kWarmUp) times.push_back(ns);
  }
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  return times[times.size() / 2];
}

}  // namespace rulecheck

/*
 * Holds the ready-made choices as constant tables and inserts them row by row into Province,
 * InspScopeBm and EngDirectory. Each table gets one prepared insert, whose values are bound anew
 * for each row. The position of a row in its array becomes its id or order number, and the
 * statements in LookupEntries.cpp sort by these numbers, so moving a row here moves it in the
 * lists of databases filled afterwards. The inserts don't look for rows already there, and no
 * transaction is opened here.
 */
#include "db/LookupData.h"

#include <QSqlQuery>
#include <QStringList>

#include "db/Database.h"

namespace ondrevel {
namespace {

// Both texts are UTF-8 bytes and have to be decoded as such when bound. The place in the array
// gives the ProvinceId, so a row put in the middle shifts the ids of those after it.
struct Province {
  const char* name;
  const char* shortName;
};

// The 34 provincial-level divisions in their customary order.
const Province kProvinces[] = {
    {"北京市", "京"}, {"天津市", "津"}, {"河北省", "冀"}, {"山西省", "晋"},
    {"内蒙古自治区", "蒙"}, {"辽宁省", "辽"}, {"吉林省", "吉"}, {"黑龙江省", "黑"},
    {"上海市", "沪"}, {"江苏省", "苏"}, {"浙江省", "浙"}, {"安徽省", "皖"},
    {"福建省", "闽"}, {"江西省", "赣"}, {"山东省", "鲁"}, {"河南省", "豫"},
    {"湖北省", "鄂"}, {"湖南省", "湘"}, {"广东省", "粤"}, {"广西壮族自治区", "桂"},
    {"海南省", "琼"}, {"重庆市", "渝"}, {"四川省", "川"}, {"贵州省", "黔"},
    {"云南省", "滇"}, {"西藏自治区", "藏"}, {"陕西省", "陕"}, {"甘肃省", "甘"},
    {"青海省", "青"}, {"宁夏回族自治区", "宁"}, {"新疆维吾尔自治区", "新"}, {"台湾省", "台"},
    {"香港特别行政区", "港"}, {"澳门特别行政区", "澳"},
};

// Dosage forms of the pharmacopoeia's general rules for preparations.
const char* const kDosageForms[] = {
    "片剂", "注射剂", "胶囊剂", "颗粒剂", "眼用制剂", "鼻用制剂", "栓剂", "丸剂", "植入剂",
    "糖浆剂", "气雾剂", "喷雾剂", "粉雾剂", "膜剂", "软膏剂", "乳膏剂", "糊剂", "凝胶剂",
    "贴剂", "贴膏剂", "口服溶液剂", "口服混悬剂", "口服乳剂", "散剂", "耳用制剂", "洗剂",
    "冲洗剂", "灌肠剂", "搽剂", "涂剂", "涂膜剂", "酊剂", "合剂", "锭剂", "煎膏剂（膏滋）",
    "胶剂", "酒剂", "膏药", "露剂", "茶剂", "流浸膏剂与浸膏剂", "吸入制剂", "原料药",
};

// Common strength and pack entries (规格).
const char* const kSpecifications[] = {
    "5mg", "10mg", "20mg", "25mg", "50mg", "0.1g", "0.125g", "0.2g", "0.25g", "0.3g", "0.5g",
    "1g", "1ml:10mg", "2ml:20mg", "2ml:0.1g", "5ml:0.5g", "10ml:0.1g", "100ml:0.9g",
    "250ml:12.5g", "10ml", "100ml", "每片含0.3g", "每粒装0.25g", "每袋装10g", "每丸重9g",
    "6片/板×2板/盒", "12粒/盒", "24片/瓶", "100片/瓶",
};

// Which language stands in which column depends on the style. For Duty, Economy, Country, Level
// and BuildKind the Chinese text is in ename and the English in cname; for EntStyle it is the
// other way round. lookupListStatement follows this by reading CName for EntStyle and EName for
// the rest, so a new row must keep to the layout of its style.
struct DirectoryEntry {
  const char* style;
  const char* ename;
  const char* cname;
};

// Directory rows: fields of study (Duty) and the other kinds any caller may use.
const DirectoryEntry kDirectory[] = {
    {"Duty", "药学", "Pharmacy"}, {"Duty", "中药学", "Traditional Chinese Pharmacy"},
    {"Duty", "药物化学", "Medicinal Chemistry"}, {"Duty", "药物分析", "Pharmaceutical Analysis"},
    {"Duty", "药剂学", "Pharmaceutics"}, {"Duty", "药理学", "Pharmacology"},
    {"Duty", "制药工程", "Pharmaceutical Engineering"}, {"Duty", "临床医学", "Clinical Medicine"},
    {"Duty", "中医学", "Traditional Chinese Medicine"}, {"Duty", "生物制药", "Biopharmaceutics"},
    {"Duty", "生物工程", "Bioengineering"}, {"Duty", "微生物学", "Microbiology"},
    {"Duty", "化学", "Chemistry"}, {"Duty", "化学工程与工艺", "Chemical Engineering"},
    {"Duty", "医学检验", "Medical Laboratory Science"}, {"Duty", "工商管理", "Business Administration"},
    {"Duty", "其他", "Other"},
    {"Economy", "国有企业", "State-owned"}, {"Economy", "集体企业", "Collective"},
    {"Economy", "股份合作企业", "Joint-stock cooperative"}, {"Economy", "联营企业", "Joint operation"},
    {"Economy", "有限责任公司", "Limited liability company"}, {"Economy", "股份有限公司", "Company limited by shares"},
    {"Economy", "私营企业", "Private"}, {"Economy", "港澳台商投资企业", "Hong Kong, Macao or Taiwan invested"},
    {"Economy", "外商投资企业", "Foreign invested"}, {"Economy", "其他企业", "Other"},
    {"Country", "中国", "China"}, {"Country", "美国", "United States"}, {"Country", "日本", "Japan"},
    {"Country", "德国", "Germany"}, {"Country", "法国", "France"}, {"Country", "英国", "United Kingdom"},
    {"Country", "瑞士", "Switzerland"}, {"Country", "意大利", "Italy"}, {"Country", "韩国", "Korea"},
    {"Country", "印度", "India"}, {"Country", "其他", "Other"},
    {"Level", "博士研究生", "Doctorate"}, {"Level", "硕士研究生", "Master"}, {"Level", "大学本科", "Bachelor"},
    {"Level", "大学专科", "College"}, {"Level", "中等专科", "Secondary vocational"}, {"Level", "高中及以下", "High school or below"},
    {"BuildKind", "新建", "New"}, {"BuildKind", "扩建", "Extension"}, {"BuildKind", "改建", "Reconstruction"},
    {"BuildKind", "迁建", "Relocation"}, {"BuildKind", "技术改造", "Technical renovation"},
    {"EntStyle", "Active ingredient manufacturer", "原料药生产企业"},
    {"EntStyle", "Preparation manufacturer", "制剂生产企业"},
    {"EntStyle", "Chinese herbal pieces manufacturer", "中药饮片生产企业"},
    {"EntStyle", "Medical gas manufacturer", "医用气体生产企业"},
    {"EntStyle", "Pharmaceutical excipient manufacturer", "药用辅料生产企业"},
    {"EntStyle", "Biological product manufacturer", "生物制品生产企业"},
};

}  // namespace

void fillLookupTables(Database& database) {
  QSqlQuery province(database.connection());
  province.prepare(QStringLiteral(
      "insert into Province (ProvinceId, ProvinceName, ProvinceShortName) values (:id, :name, :short)"));
  // Raised before it is bound, so ids start at 1: 北京市 gets 1 and 澳门特别行政区, the last row, gets 34.
  int id = 0;
  for (const Province& p : kProvinces) {
    province.bindValue(QStringLiteral(":id"), ++id);
    province.bindValue(QStringLiteral(":name"), QString::fromUtf8(p.name));
    province.bindValue(QStringLiteral(":short"), QString::fromUtf8(p.shortName));
    database.exec(province);
  }

  QSqlQuery scope(database.connection());
  scope.prepare(QStringLiteral(
      "insert into InspScopeBm (ScopeStyle, CScopeName, OrderId) values (:style, :name, :order)"));
  // Taking the names by reference to the array keeps its length in the type, which the range loop
  // needs; one lambda thus serves lists of different sizes. The style separates the two lists
  // within the one table.
  auto addScopes = [&](const QString& style, auto& names) {
    // Starts again for each list, so both 片剂 under D and 5mg under F get order 1.
    int order = 0;
    for (const char* name : names) {
      scope.bindValue(QStringLiteral(":style"), style);
      scope.bindValue(QStringLiteral(":name"), QString::fromUtf8(name));
      scope.bindValue(QStringLiteral(":order"), ++order);
      database.exec(scope);
    }
  };
  addScopes(QStringLiteral("D"), kDosageForms);
  addScopes(QStringLiteral("F"), kSpecifications);

  QSqlQuery directory(database.connection());
  directory.prepare(QStringLiteral(
      "insert into EngDirectory (EngStyle, EName, CName, OrderId) values (:style, :ename, :cname, :order)"));
  QString lastStyle;
  int order = 0;
  for (const DirectoryEntry& e : kDirectory) {
    // The style codes are plain ASCII, so Latin-1 decodes them correctly; the two names hold
    // Chinese in one column or the other and need UTF-8.
    const QString style = QString::fromLatin1(e.style);
    // Numbers the rows within their style by comparing with the row before. The 17 Duty rows get 1
    // to 17, then the first Economy row starts at 1 again. This needs the rows of a style to stand
    // together in kDirectory: a Duty row added at the end would get 1 and share that number with
    // 药学.
    order = style == lastStyle ? order + 1 : 1;
    lastStyle = style;
    directory.bindValue(QStringLiteral(":style"), style);
    directory.bindValue(QStringLiteral(":ename"), QString::fromUtf8(e.ename));
    directory.bindValue(QStringLiteral(":cname"), QString::fromUtf8(e.cname));
    directory.bindValue(QStringLiteral(":order"), order);
    database.exec(directory);
  }
}

}  // namespace ondrevel

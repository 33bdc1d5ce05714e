#include "record/DosageForms.h"

#include <QSet>
#include <QString>

namespace ondrevel {
namespace {

// By general rule (通则 0101 to 0189): the form, then the kinds the rule names.
const char16_t* const kForms[] = {
    // 0101 片剂
    u"片剂", u"含片", u"舌下片", u"口腔贴片", u"咀嚼片", u"分散片", u"可溶片", u"泡腾片", u"阴道片",
    u"阴道泡腾片", u"缓释片", u"控释片", u"肠溶片", u"口崩片", u"包衣片", u"糖衣片", u"薄膜衣片",
    u"浸膏片", u"半浸膏片", u"全粉片",
    // 0102 注射剂
    u"注射剂", u"注射液", u"注射用无菌粉末", u"注射用浓溶液", u"输液",
    // 0103 胶囊剂, with the earlier editions' names of its kinds
    u"胶囊剂", u"硬胶囊", u"软胶囊", u"胶丸", u"缓释胶囊", u"控释胶囊", u"肠溶胶囊", u"硬胶囊剂", u"软胶囊剂",
    u"缓释胶囊剂", u"控释胶囊剂", u"肠溶胶囊剂",
    // 0104 颗粒剂
    u"颗粒剂", u"可溶颗粒", u"混悬颗粒", u"泡腾颗粒", u"肠溶颗粒", u"缓释颗粒", u"控释颗粒",
    // 0105 眼用制剂
    u"眼用制剂", u"滴眼剂", u"洗眼剂", u"眼内注射溶液", u"眼膏剂", u"眼用乳膏剂", u"眼用凝胶剂", u"眼膜剂",
    u"眼丸剂", u"眼内插入剂",
    // 0106 鼻用制剂
    u"鼻用制剂", u"滴鼻剂", u"洗鼻剂", u"鼻用喷雾剂", u"鼻用软膏剂", u"鼻用乳膏剂", u"鼻用凝胶剂", u"鼻用散剂",
    u"鼻用粉雾剂", u"鼻用棒剂",
    // 0107 栓剂
    u"栓剂", u"直肠栓", u"阴道栓", u"尿道栓",
    // 0108 丸剂
    u"丸剂", u"蜜丸", u"大蜜丸", u"小蜜丸", u"水蜜丸", u"水丸", u"糊丸", u"蜡丸", u"浓缩丸", u"滴丸", u"糖丸",
    // 0109, 0110
    u"软膏剂", u"乳膏剂", u"糊剂",
    // 0111 吸入制剂
    u"吸入制剂", u"吸入气雾剂", u"吸入粉雾剂", u"吸入喷雾剂", u"吸入液体制剂",
    // 0112 to 0120
    u"喷雾剂", u"气雾剂", u"凝胶剂", u"散剂", u"口服散剂", u"局部用散剂", u"糖浆剂", u"搽剂", u"涂剂", u"涂膜剂",
    u"酊剂",
    // 0121, 0122
    u"贴剂", u"透皮贴剂", u"贴膏剂", u"凝胶贴膏", u"橡胶贴膏",
    // 0123 to 0125
    u"口服溶液剂", u"口服混悬剂", u"口服乳剂", u"植入剂", u"膜剂",
    // 0126 耳用制剂
    u"耳用制剂", u"滴耳剂", u"洗耳剂", u"耳用喷雾剂", u"耳用软膏剂", u"耳用乳膏剂", u"耳用凝胶剂", u"耳用散剂",
    u"耳用丸剂",
    // 0127 to 0129
    u"洗剂", u"冲洗剂", u"灌肠剂",
    // 0181 to 0189 (Chinese medicine); a single-dose 合剂 may be called 口服液
    u"合剂", u"口服液", u"锭剂", u"煎膏剂（膏滋）", u"煎膏剂", u"膏滋", u"胶剂", u"酒剂", u"膏药", u"黑膏药", u"白膏药",
    u"露剂", u"茶剂", u"块状茶剂", u"袋装茶剂", u"煎煮茶剂", u"流浸膏剂与浸膏剂", u"流浸膏剂", u"浸膏剂",
    // Not a preparation, but what the form of an active ingredient's approval says.
    u"原料药",
};

}  // namespace

bool isPharmacopoeiaDosageForm(QStringView name) {
  static const QSet<QString> forms = [] {
    QSet<QString> set;
    for (const char16_t* form : kForms) set.insert(QString::fromUtf16(form));
    return set;
  }();
  return forms.contains(name.toString());
}

}  // namespace ondrevel

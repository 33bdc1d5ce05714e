#pragma once
#include <QStringView>

namespace ondrevel {

// Whether `name` is a dosage form as the Chinese Pharmacopoeia's general rules for
// preparations name it: the general forms (片剂, 注射剂 ...) and the kinds each rule
// names within its form (薄膜衣片, 注射液, 硬胶囊 ...), in the wordings of the
// current edition and of the earlier ones still written on approvals (硬胶囊剂).
// An approval number names the form of its medicine this way, and an enterprise
// copies it from there, so these are real values of the 剂型 field whether or not
// the installation's drop-down list carries them.
bool isPharmacopoeiaDosageForm(QStringView name);

}  // namespace ondrevel

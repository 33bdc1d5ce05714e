#pragma once
#include <QString>
#include <optional>

#include "record/ApplicationRecord.h"

class QWidget;

namespace ondrevel {

// What the main window's Export and Import buttons say to the user. The window's
// handlers run the file dialogs and read or fill the controls; these run the
// exchange and show the outcome, owned by `owner`.

inline const QString kExportDoneText = QStringLiteral("企业委托生产电子申报资料生成文件成功。");
inline const QString kExportFailedText = QStringLiteral("企业委托生产电子申报资料生成文件出错。");
inline const QString kImportWrongRootText = QStringLiteral("此文件不是企业上报的委托生产申请表文件，导入不成功。");
inline const QString kImportFailedText = QStringLiteral("申报XML文件导入出错");

// An export larger than the import reads: the user decides before anything is written.
QString exportTooLargeQuestion(qint64 bytes);

// Writes `record` under exchangeFileName(chosenName) and says how it went; true when
// the file was written. A file that no import would read back (over
// kMaxExchangeFileSize) is written only when the user says so first.
bool exportWithMessages(QWidget* owner, const QString& chosenName, const ApplicationRecord& record);

// Reads the file named `fileName` (as chosen, not trimmed). A file that cannot be
// used is reported (a wrong root first with its own message; a date that cannot
// be converted in the standard error box, naming the field and the value) and
// gives nothing; the window then keeps its content. Otherwise gives the record to fill a cleared
// window with.
std::optional<ApplicationRecord> importWithMessages(QWidget* owner, const QString& fileName);

}  // namespace ondrevel

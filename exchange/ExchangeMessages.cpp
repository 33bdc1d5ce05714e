/*
 * Runs one export or import and turns its outcome into message boxes. Export builds the bytes,
 * asks if they are too many, then writes; an exception on the way becomes an error box and false.
 * Import parses into a local register and builds a record only after success, so callers never get
 * partial data.
 */
#include "exchange/ExchangeMessages.h"

#include <exception>

#include "exchange/ExchangeFile.h"
#include "platform/Dialogs.h"
#include "platform/ErrorBox.h"
#include "platform/Errors.h"
#include "platform/NativeFileName.h"

namespace ondrevel {

namespace {

// Rounds up: 1025 bytes give 2 KB, so one byte over a whole-kilobyte limit still shows as larger.
QString kilobytes(qint64 bytes) { return QStringLiteral("%1 KB").arg((bytes + 1023) / 1024); }

}  // namespace

QString exportTooLargeQuestion(qint64 bytes) {
  return QStringLiteral("导出的文件有%1，超过了导入所能读取的%2：本程序和ondrevel-cli都不能再导入这个文件。"
                        "是否仍要导出？")
      .arg(kilobytes(bytes), kilobytes(kMaxExchangeFileSize));
}

bool exportWithMessages(QWidget* owner, const QString& chosenName, const ApplicationRecord& record) {
  try {
    const QByteArray bytes = exchangeFileBytes(record);
    // Any answer but Yes cancels silently, before the target is touched.
    if (bytes.size() > kMaxExchangeFileSize &&
        showMessage(owner, exportTooLargeQuestion(bytes.size()), QStringLiteral("询问"), MessageIcon::Question,
                    MessageButtons::YesNo) != MessageAnswer::Yes)
      return false;
    writeExchangeBytes(exchangeFileName(chosenName), bytes);
  } catch (const std::exception& error) {
    showMessage(owner, kExportFailedText + QStringLiteral("出错信息[") + messageOf(error) + u']',
                QStringLiteral("错误"), MessageIcon::Error);
    return false;
  }
  showMessage(owner, kExportDoneText, QStringLiteral("信息"), MessageIcon::Information);
  return true;
}

std::optional<ApplicationRecord> importWithMessages(QWidget* owner, const QString& fileName) {
  EntrustRegister reg;
  // A name picked in the dialog's list of files not named in UTF-8 is shown decoded.
  const ParseResult result = ParseExchangeFile(existingFileName(fileName), reg);
  // Tested first because a bad date also has status Unreadable and would otherwise get the general
  // failure text.
  if (result.badDate) {
    // A conversion error, as the fill meets it: the standard error box says it.
    showStandardErrorBox(result.reason);
    return std::nullopt;
  }
  // No return here: a wrong root goes on to the general failure message too.
  if (result.status == ParseStatus::WrongRoot)
    showMessage(owner, kImportWrongRootText, QStringLiteral("错误"), MessageIcon::Error);
  if (!result.ok()) {
    showMessage(owner, kImportFailedText, QStringLiteral("信息"), MessageIcon::Information);
    return std::nullopt;
  }
  return recordFromRegister(reg);
}

}  // namespace ondrevel

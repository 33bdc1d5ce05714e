#include "exchange/ExchangeMessages.h"

#include <exception>

#include "exchange/ExchangeFile.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/NativeFileName.h"

namespace ondrevel {

bool exportWithMessages(QWidget* owner, const QString& chosenName, const ApplicationRecord& record) {
  try {
    writeExchangeFile(exchangeFileName(chosenName), record);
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
  if (result.status == ParseStatus::WrongRoot)
    showMessage(owner, kImportWrongRootText, QStringLiteral("错误"), MessageIcon::Error);
  if (!result.ok()) {
    showMessage(owner, kImportFailedText, QStringLiteral("信息"), MessageIcon::Information);
    return std::nullopt;
  }
  return recordFromRegister(reg);
}

}  // namespace ondrevel

#include "platform/QtTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstring>

namespace ondrevel {
namespace {

// Qt 6 moved the file dialog's type of a folder and of a drive into a context of
// their own, and the Chinese catalogue of Qt 6.4 has no entry for it: every
// folder in an otherwise Chinese dialog was of type "Folder". Asked only after
// Qt's catalogue, so a Qt whose catalogue has them gives its own.
class MissingQtTexts : public QTranslator {
 public:
  using QTranslator::QTranslator;
  QString translate(const char* context, const char* sourceText, const char* /*disambiguation*/,
                    int /*n*/) const override {
    if (!context || !sourceText || std::strcmp(context, "QAbstractFileIconProvider") != 0) return {};
    if (std::strcmp(sourceText, "Folder") == 0) return QStringLiteral("文件夹");
    if (std::strcmp(sourceText, "Drive") == 0) return QStringLiteral("驱动器");
    return {};
  }
  bool isEmpty() const override { return false; }
};

}  // namespace

void installQtChineseTexts(QCoreApplication& app) {
  if (app.findChild<MissingQtTexts*>(QString(), Qt::FindDirectChildrenOnly)) return;
  // The last installed is asked first: Qt's catalogue before the supplement.
  QCoreApplication::installTranslator(new MissingQtTexts(&app));
  auto* catalogue = new QTranslator(&app);
  if (catalogue->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(catalogue);
}

}  // namespace ondrevel

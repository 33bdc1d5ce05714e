#include "platform/QtTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstring>
#include <mutex>

namespace ondrevel {
namespace {

// Qt 6 moved the file dialog's type of a folder and of a drive into a context of
// their own, and the Chinese catalogue of Qt 6.4 has no entry for it: every
// folder in an otherwise Chinese dialog was of type "Folder".
QString missingText(const char* context, const char* sourceText) {
  if (std::strcmp(context, "QAbstractFileIconProvider") != 0) return {};
  if (std::strcmp(sourceText, "Folder") == 0) return QStringLiteral("文件夹");
  if (std::strcmp(sourceText, "Drive") == 0) return QStringLiteral("驱动器");
  return {};
}

// Qt's Chinese catalogue, read when Qt first asks for one of its texts: many runs
// of the companion never need one, and finding and reading it costs about a
// twentieth of its shortest runs. The texts the catalogue lacks come after its
// own, so a Qt whose catalogue has them gives its own.
class QtChineseTexts : public QTranslator {
 public:
  using QTranslator::QTranslator;
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* sourceText, const char* disambiguation,
                    int n) const override {
    if (!context || !sourceText) return {};
    std::call_once(m_read, [this] {
      // Without the catalogue Qt's texts stay English; nothing else depends on it.
      (void)m_catalogue.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    });
    const QString text = m_catalogue.translate(context, sourceText, disambiguation, n);
    return text.isEmpty() ? missingText(context, sourceText) : text;
  }

 private:
  mutable std::once_flag m_read;
  mutable QTranslator m_catalogue;
};

}  // namespace

void installQtChineseTexts(QCoreApplication& app) {
  if (app.findChild<QtChineseTexts*>(QString(), Qt::FindDirectChildrenOnly)) return;
  QCoreApplication::installTranslator(new QtChineseTexts(&app));
}

}  // namespace ondrevel

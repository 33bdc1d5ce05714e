#include "app/Splash.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>

#include "app/Gauge.h"
#include "platform/BoundedFile.h"
#include "platform/ErrorBox.h"
#include "platform/Errors.h"
#include "platform/Fonts.h"
#include "platform/ProgramFolder.h"

QString VersionText;
// Set by runStartup while the splash exists and null again afterwards; it does not own the window.
TfrmSplash* frmSplash = nullptr;

namespace {

// The decoded picture's memory, in MB: a whole 4K screen in 32 bits is 33 MB.
constexpr int kPictureAllocationLimitMb = 64;

QLabel* makeTitleLabel(QWidget* parent, const QString& name, const QColor& colour, QPoint at) {
  auto* label = new QLabel(QStringLiteral("Ondrevel电子填报系统"), parent);
  label->setObjectName(name);
  label->setFont(ondrevel::formFont(QStringLiteral("宋体"), 12, true));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  label->setAttribute(Qt::WA_TranslucentBackground);
  label->move(at);
  label->adjustSize();
  return label;
}

}  // namespace

TfrmSplash::TfrmSplash(QWidget* parent)
    // A popup without a title bar, above other windows, centred by the caller.
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("frmSplash"));
  setWindowTitle(QStringLiteral("启动封面"));
  setFixedSize(515, 328);

  Image = new QLabel(this);
  Image->setObjectName(QStringLiteral("Image"));
  Image->setGeometry(0, 0, 515, 328);
  // A picture of another size is stretched to 515 x 328.
  Image->setScaledContents(true);

  ProcessBar = new TCGauge(this);
  ProcessBar->setObjectName(QStringLiteral("ProcessBar"));
  ProcessBar->setGeometry(0, 272, 515, 15);

  // Label2 lies above Label1, two pixels left and one up: black text with a silver shadow.
  Label1 = makeTitleLabel(this, QStringLiteral("Label1"), QColor(0xC0, 0xC0, 0xC0), QPoint(8, 27));
  Label2 = makeTitleLabel(this, QStringLiteral("Label2"), Qt::black, QPoint(6, 26));
  Label2->raise();

  // Comes last because FormCreate writes to Image and both labels.
  ondrevel::guarded([this] { FormCreate(); });
}

void TfrmSplash::FormCreate() {
  const QString folder = ondrevel::programFolder();
  const QString picture = folder + QStringLiteral("skin/Plash.bmp");
  const ondrevel::FileRead file = ondrevel::readFileBounded(picture, ondrevel::kMaxPictureFileSize);
  if (!file.ok() && file.outcome != ondrevel::FileRead::Outcome::Missing) throw ondrevel::OndrevelError(file.message);
  if (file.ok()) {
    QBuffer bytes;
    bytes.setData(file.bytes);
    QImageReader reader(&bytes, "BMP");
    // A small file may still describe a huge picture.
    reader.setAllocationLimit(kPictureAllocationLimitMb);
    const QImage image = reader.read();
    if (image.isNull()) throw ondrevel::OndrevelError(QStringLiteral("位图文件无效：%1").arg(picture));
    Image->setPixmap(QPixmap::fromImage(image));
  }
  VersionText = QStringLiteral("(Version 1.0.0.0)");
  Label1->setText(Label1->text() + VersionText);
  Label1->adjustSize();
  Label2->setText(Label1->text());
  Label2->adjustSize();
}

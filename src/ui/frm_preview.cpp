#include "ui/frm_preview.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include "preview/preview.h"

namespace korvane {

frmPreview::frmPreview(QWidget* owner) : QWidget(owner, Qt::Window) {
  setObjectName(QStringLiteral("frmPreview"));
  setWindowTitle(QStringLiteral("korvane: the last conversion"));
  imgPicture = new QLabel;
  imgPicture->setObjectName(QStringLiteral("imgPicture"));
  imgPicture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  scrArea = new QScrollArea(this);
  scrArea->setObjectName(QStringLiteral("scrArea"));
  scrArea->setWidget(imgPicture);
  scrArea->setFrameShape(QFrame::NoFrame);
  scrArea->setBackgroundRole(QPalette::Base);
  // Unlike the main window this one may be resized: the picture is larger than most laptops' screens.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scrArea);
}

void frmPreview::ShowPicture(const QImage& picture, const QString& midi_path) {
  setWindowTitle(QStringLiteral("korvane: %1").arg(QFileInfo(midi_path).fileName()));
  imgPicture->setPixmap(QPixmap::fromImage(picture));
  imgPicture->resize(picture.size());
  QSize size = picture.size();
  if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
    size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
  resize(size);
  show();
  raise();
  activateWindow();
}

QImage frmPreview::ImageOf(const preview::Raster& raster) {
  const QImage view(raster.rgb.data(), raster.width, raster.height, raster.width * 3, QImage::Format_RGB888);
  return view.copy();
}

QImage frmPreview::PictureOf(std::span<const std::uint8_t> midi, const std::string& midi_path) {
  auto raster = PreviewRaster(midi, midi_path);
  if (!raster) return {};
  return ImageOf(*raster);
}

}  // namespace korvane

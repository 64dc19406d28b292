// kanvuro-icon-sizes: the smaller sizes of a square icon, as the hicolor icon theme lays them out.
//
//   kanvuro-icon-sizes SOURCE.png FOLDER SIZE...
//
// writes FOLDER/<n>x<n>/apps/<file name of SOURCE> for each size n, scaled down from the source
// with area averaging, in 8-bit RGBA. Exit status 0, or 1 with the reason on standard error.
#include "atomic_file.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QStringList>

#include <cstdio>

namespace {

int Fail(const QString &message) {
  std::fprintf(stderr, "kanvuro-icon-sizes: %s\n", message.toUtf8().constData());
  return 1;
}

QByteArray Png(const QImage &image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  return image.save(&buffer, "PNG") ? bytes : QByteArray();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4) return Fail(QStringLiteral("使い方: kanvuro-icon-sizes SOURCE.png FOLDER SIZE..."));
  const QString source = QString::fromLocal8Bit(argv[1]);
  const QString folder = QString::fromLocal8Bit(argv[2]);
  QImage icon(source);
  if (icon.isNull()) return Fail(QStringLiteral("画像を読めません: %1").arg(source));
  if (icon.width() != icon.height()) return Fail(QStringLiteral("正方形ではありません: %1").arg(source));
  icon = icon.convertToFormat(QImage::Format_ARGB32);

  for (int i = 3; i < argc; ++i) {
    bool ok = false;
    const int size = QByteArray(argv[i]).toInt(&ok);
    if (!ok || size <= 0 || size > icon.width()) return Fail(QStringLiteral("大きさが正しくありません: %1").arg(argv[i]));
    const QString dir = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
    if (!QDir().mkpath(dir)) return Fail(QStringLiteral("フォルダを作成できません: %1").arg(dir));
    const QByteArray png = Png(icon.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    QString error;
    const QString target = dir + u'/' + QFileInfo(source).fileName();
    if (png.isEmpty() || !SaveToFile(target, png, &error, AtomicFile::Links::Replace, AtomicFile::Sync::NotNeeded))
      return Fail(QStringLiteral("書き込めません: %1 %2").arg(target, error));
  }
  return 0;
}

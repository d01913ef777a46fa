// Prints the MIME type of each file named, one a line, as the desktop's MIME database (the
// directories XDG_DATA_DIRS names) tells it from the file's name and contents.
// Usage: mime_type_check FILE...
#include <QCoreApplication>
#include <QMimeDatabase>
#include <cstdio>

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QMimeDatabase types;
  for (int i = 1; i < argc; ++i) {
    std::printf("%s\n", qPrintable(types.mimeTypeForFile(QString::fromLocal8Bit(argv[i])).name()));
  }
  return 0;
}

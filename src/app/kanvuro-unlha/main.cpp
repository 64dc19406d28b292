// kanvuro-unlha: runs one archiver command line made of the arguments, e.g.
//   kanvuro-unlha a /media/usb/Ruvexa/html '/home/u/kanvuro/html/*'
//   kanvuro-unlha e /media/usb/Ruvexa/html.lzh /home/u/kanvuro/html/
// Exit status 0 on success; on failure the archiver's reason goes to stderr and the status is 1.
#include "atomic_file.h"
#include "unlha.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv) {
  // A write past the file size limit fails (EFBIG) and is reported, instead of SIGXFSZ ending the
  // program with a temporary file left beside the archive.
  IgnoreFileSizeSignal();
  QCoreApplication app(argc, argv);
  const QString commandLine = JoinUnlhaCommandLine(app.arguments().mid(1));
  QString output;
  if (Unlha(nullptr, commandLine, output, 1024) == 0) return 0;
  std::fprintf(stderr, "%s\n", output.toLocal8Bit().constData());
  return 1;
}

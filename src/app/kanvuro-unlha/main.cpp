// kanvuro-unlha: runs one archiver command line made of the arguments, e.g.
//   kanvuro-unlha a /media/usb/Ruvexa/html '/home/u/kanvuro/html/*'
//   kanvuro-unlha e /media/usb/Ruvexa/html.lzh /home/u/kanvuro/html/
// Exit status 0 on success; on failure the archiver's reason goes to stderr and the status is 1.
// -h or --help alone prints the usage.
#include "atomic_file.h"
#include "unlha.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

// The usage that --help prints; the manual pages kanvuro-unlha.1 and kanvuro-unlha.ja.1 say the
// same.
const char kUsage[] =
    "使い方: kanvuro-unlha a 書庫 パターン...\n"
    "        kanvuro-unlha e 書庫 フォルダ\n"
    "        kanvuro-unlha -h|--help\n"
    "LZH 書庫 (-lh5-) を作り、または展開します。\n"
    "  a   パターンに合うファイルを書庫に加える（書庫名に拡張子がなければ .lzh を付ける）\n"
    "  e   書庫のファイルをフォルダに展開する\n"
    "  -h, --help   この説明を表示する\n"
    "終了コード: 0 成功、1 失敗（理由を標準エラー出力に書く）\n";

}  // namespace

int main(int argc, char **argv) {
  // A write past the file size limit fails (EFBIG) and is reported, instead of SIGXFSZ ending the
  // program with a temporary file left beside the archive.
  IgnoreFileSizeSignal();
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.size() == 1 && (args[0] == u"--help" || args[0] == u"-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const QString commandLine = JoinUnlhaCommandLine(args);
  QString output;
  if (Unlha(nullptr, commandLine, output, 1024) == 0) return 0;
  std::fprintf(stderr, "%s\n", output.toLocal8Bit().constData());
  return 1;
}

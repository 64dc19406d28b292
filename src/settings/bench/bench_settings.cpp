// Reading keys of the settings file: a typical file, and one with a line of 50 MB (a file that a
// program or a user filled by mistake), against the typical one in the same run. The readers ask
// for the keys of a date of the import, again and again (BM_ReadKeys); BM_ReadKeysAfterChange
// changes the file before each round, as a write between two reads does.
#include "inifile.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

const QByteArray kTypical =
    "[Past]\r\nstrken=\x93\x8c\x8b\x9e\r\nstrkurl=tokyo\r\nstrturl=kanto\r\nintken=13\r\ncheck1=1\r\ncheck3=1\r\n"
    "check7=1\r\ncheck9=1\r\nmaxday=15\r\nscurl-4=http://127.0.0.1:8470/\r\nscname-4=\x8d\xc5\x90\x56\r\n"
    "[Main]\r\nleft=4000\r\ntop=2200\r\n";

QByteArray Settings(qint64 longLine) {
  QByteArray text = kTypical;
  if (longLine > 0) text += "[Notes]\r\nnote=" + QByteArray(longLine, 'x') + "\r\n";
  return text;
}

class Folder {
 public:
  explicit Folder(qint64 longLine) {
    qputenv("KANVURO_HOME", dir_.path().toUtf8());
    write(Settings(longLine));
  }
  ~Folder() { qunsetenv("KANVURO_HOME"); }
  void write(const QByteArray &text) const {
    QFile f(GetIniPath());
    if (f.open(QIODevice::WriteOnly)) f.write(text);
  }

 private:
  QTemporaryDir dir_;
};

// The keys that one date of an import reads, and a few of the window's.
void ReadRound() {
  benchmark::DoNotOptimize(GetIniInt("Past", "check3", 1));
  benchmark::DoNotOptimize(GetIniInt("Past", "check8", 0));
  benchmark::DoNotOptimize(GetIniInt("Past", "check9", 0));
  benchmark::DoNotOptimize(GetIniString("Past", "strkurl", QString()));
}

void BM_ReadKeys(benchmark::State &state) {
  Folder folder(state.range(0));
  for (auto _ : state) ReadRound();
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_ReadKeys)->Arg(0)->Arg(50 << 20)->Unit(benchmark::kMicrosecond);

void BM_ReadKeysAfterChange(benchmark::State &state) {
  Folder folder(state.range(0));
  const QByteArray text = Settings(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    folder.write(text);
    state.ResumeTiming();
    ReadRound();
  }
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_ReadKeysAfterChange)->Arg(0)->Arg(50 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

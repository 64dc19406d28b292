#include "addressing.h"

#include "inifile.h"
#include "program_folder.h"

namespace {
QString two(int n) { return QString::number(n).rightJustified(2, '0'); }
}  // namespace

QString SiteBase() {
  QString base = qEnvironmentVariable("KANVURO_SITE_BASE");
  if (base.isEmpty()) base = QString::fromLatin1(kDefaultSiteBase);
  while (base.endsWith('/')) base.chop(1);
  return base;
}

QString MakeListingUrl(const GuideState &state, const QDate &datDay, qint16 intHourSlot, qint16 intPageNo) {
  const bool iepg = GetIniInt(QStringLiteral("Past"), QStringLiteral("check8"), 0) == 1;
  const QString mmdd = two(datDay.month()) + two(datDay.day());
  const QString hh = two(intHourSlot);
  const QString suffix = iepg ? QStringLiteral("i.html") : QStringLiteral(".html");
  switch (state.intMedia) {
    case Terrestrial:
      return SiteBase() + "/tables/" + mmdd + "/GBS/" + state.strkurl + "/" + hh + suffix;
    case BsDigital:
      return SiteBase() + "/cgi-bin/table.cgi?mmdd=" + mmdd + "&media=BSD&pack=BSD&hh=" + hh;
    case Cable:
      return SiteBase() + "/cgi-bin/table.cgi?mmdd=" + mmdd + "&hh=" + hh + "&media=CTV&pack=" +
             state.strcurl + "&page=" + QString::number(intPageNo) + "&opt=";
    default:
      return suffix;
  }
}

QString MakePageFileName(const GuideState &state, const QDate &datDay) {
  const auto field = [](qint16 v) { return v == 0 ? QString() : QString::number(v); };
  return field(state.intMedia) + field(state.intPage) + QString::number(datDay.year()).rightJustified(4, '0') +
         two(datDay.month()) + two(datDay.day()) + QStringLiteral(".htm");
}

QDate GetPageFileDate(const QString &strName) {
  if (strName.size() < 10) return {};
  const QStringView digits = QStringView(strName).mid(2, 8);
  for (QChar c : digits)
    if (c < '0' || c > '9') return {};
  return QDate(digits.mid(0, 4).toInt(), digits.mid(4, 2).toInt(), digits.mid(6, 2).toInt());
}

QString HtmlFolder() { return ProgramPath(QStringLiteral("html/")); }
QString ImageFolder() { return ProgramPath(QStringLiteral("image/")); }

#pragma once
// Helpers shared by the sample site tests: a plain blocking HTTP client and the layout
// markers the importer's conversion looks for.
#include "sjis.h"

#include <httplib.h>

#include <QByteArray>
#include <QString>

#include <string>

struct Fetched {
  bool ok = false;         // a complete answer arrived
  httplib::Error error = httplib::Error::Success;
  int status = 0;
  QByteArray body;
  std::string contentType;
  std::string location;
};

inline Fetched Fetch(int port, const std::string &target, int readTimeoutSec = 10, bool follow = false) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(readTimeoutSec, 0);
  client.set_follow_location(follow);
  Fetched f;
  auto res = client.Get(target.c_str());
  f.error = res.error();
  if (!res) return f;
  f.ok = true;
  f.status = res->status;
  f.body = QByteArray::fromStdString(res->body);
  f.contentType = res->get_header_value("Content-Type");
  f.location = res->get_header_value("Location");
  return f;
}

inline qsizetype TextLength(const QByteArray &sjis) { return SjisToUnicode(sjis).size(); }

// Position of marker in text at or after from, ignoring the case of ASCII letters; -1 if absent.
inline qsizetype FindMarker(const QString &text, const QString &marker, qsizetype from = 0) {
  return text.indexOf(marker, from, Qt::CaseInsensitive);
}

inline const QString kStationForm = QStringLiteral("<form name=\"your_station\">");
inline const QString kCableHeaderEnd = QStringLiteral("</font></div></td></tr></table>");
inline const QString kHourRow = QStringLiteral("<tr><td align=\"center\">");
inline const QString kFirstPageLinks = QStringLiteral("1</font> <a href=");
inline const QString kLaterPageLinks = QStringLiteral("PREV</a> <a href=");

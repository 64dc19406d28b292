#pragma once
// Which broadcast dates the listings site offers for the media and page on display.
#include "guide_state.h"

#include <QDate>
#include <QString>
#include <functional>

class Inet1;

struct SurveyResult {
  QDate first;  // invalid when no date was found
  QDate last;
  bool unreachable = false;  // the survey stopped: the site could not be reached
};

// Probes the first slot page of the 31 dates from today - 15 to today + 15; a date counts when
// its probe answers more than 20000 characters. progress receives "<date>を調査中" before each probe.
// When kUnreachableInARow probes in a row cannot reach the site, the survey stops there.
SurveyResult SurveySite(const GuideState &state, const QDate &today, Inet1 &inet,
                        const std::function<void(const QString &)> &progress);

// The result text shown in the address box: first date, "から", CR LF, last date, "まであります";
// SiteUnreachableText() when the site could not be reached.
QString SurveyResultText(const SurveyResult &result);

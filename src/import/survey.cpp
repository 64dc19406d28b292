#include "survey.h"

#include "addressing.h"
#include "fetch.h"

SurveyResult SurveySite(const GuideState &state, const QDate &today, Inet1 &inet,
                        const std::function<void(const QString &)> &progress) {
  SurveyResult result;
  int unreachableInARow = 0;
  for (QDate date = today.addDays(-15); date <= today.addDays(15); date = date.addDays(1)) {
    if (progress) progress(ShortDate(date) + QStringLiteral("を調査中"));
    // A probe that fails outright answers 0 and so does not count.
    FetchFailure failure = FetchFailure::None;
    const float length = ProbeListing(inet, MakeListingUrl(state, date, 5, state.intPage), &failure);
    unreachableInARow = IsUnreachable(failure) ? unreachableInARow + 1 : 0;
    if (unreachableInARow >= kUnreachableInARow) {
      result.unreachable = true;
      break;
    }
    // Only a page longer than the threshold counts here; the media import already lets a date
    // through at the threshold itself (IsListingLength).
    if (length > kListingThreshold) {
      if (!result.first.isValid()) result.first = date;
      result.last = date;
    }
  }
  return result;
}

QString SurveyResultText(const SurveyResult &result) {
  if (result.unreachable) return SiteUnreachableText();
  const auto text = [](const QDate &d) { return d.isValid() ? ShortDate(d) : QString(); };
  return text(result.first) + QStringLiteral("から") + QStringLiteral("\r\n") + text(result.last) +
         QStringLiteral("まであります");
}

#pragma once
// The built-in tables of broadcast areas and cable stations, in list order.
#include <QString>

#include <array>

struct AreaRow {
  QString name;        // strken
  QString listingCode; // strkurl
  QString weatherRegion; // strturl
  qint16 areaNumber;   // intken
};

struct CableRow {
  QString name;  // strcatv
  QString code;  // strcurl
  qint16 pages;  // intcpage
};

const std::array<AreaRow, 47> &AreaCatalogue();
const std::array<CableRow, 45> &CableCatalogue();

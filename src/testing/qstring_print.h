#pragma once
// Readable QString values in GoogleTest failure messages. Every test file of a test program
// includes it, so that all of them print QString the same way.
#include <QString>
#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

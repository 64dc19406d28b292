#pragma once
// XMLTV documents in tests: read back into channels and programmes (QXmlStreamReader, which
// refuses what is not well-formed XML), and checked by the tools of xmltv-util: tv_validate_file
// (the DTD and the tool's own checks of ids, times and text) and tv_sort (which complains of
// overlapping programmes and programmes that end before they start). Both read the DTD from
// /usr/share/xmltv (XMLTV_SUPPLEMENT), never from the network.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <vector>

namespace xmltv_test {

struct Channel {
  QString id;
  QStringList names;  // display-name texts, in order
  QStringList langs;  // their lang attributes
};

struct Programme {
  QString start, stop, channel, clumpidx;
  QString title, titleLang;
  bool hasDesc = false;
  QString desc, descLang;
  QStringList categories;  // texts (every one with lang="ja", else the category reads "?lang")
  QStringList subtitles;   // type attributes
  QString stereo, quality, aspect;
  bool previouslyShown = false, premiere = false, isNew = false;
  QStringList elements;  // the child elements' names, in order
};

struct Document {
  QString error;  // empty when the document was read whole
  QString generator;
  std::vector<Channel> channels;
  std::vector<Programme> programmes;

  const Channel *channel(const QString &id) const {
    for (const Channel &c : channels)
      if (c.id == id) return &c;
    return nullptr;
  }
  // The programmes of a channel, in document order.
  std::vector<Programme> of(const QString &id) const {
    std::vector<Programme> out;
    for (const Programme &p : programmes)
      if (p.channel == id) out.push_back(p);
    return out;
  }
  // The first programme with the title, or nullptr.
  const Programme *titled(const QString &title) const {
    for (const Programme &p : programmes)
      if (p.title == title) return &p;
    return nullptr;
  }
};

inline QString ReadText(QXmlStreamReader &x) { return x.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement); }

inline void ReadProgramme(QXmlStreamReader &x, Programme &p) {
  const QXmlStreamAttributes a = x.attributes();
  p.start = a.value("start").toString();
  p.stop = a.value("stop").toString();
  p.channel = a.value("channel").toString();
  p.clumpidx = a.value("clumpidx").toString();
  while (x.readNextStartElement()) {
    const QString name = x.name().toString();
    p.elements << name;
    const QString lang = x.attributes().value("lang").toString();
    if (name == u"title") {
      p.titleLang = lang;
      p.title = ReadText(x);
    } else if (name == u"desc") {
      p.hasDesc = true;
      p.descLang = lang;
      p.desc = ReadText(x);
    } else if (name == u"category") {
      const QString text = ReadText(x);
      p.categories << (lang == u"ja" ? text : text + QStringLiteral("?lang"));
    } else if (name == u"subtitles") {
      p.subtitles << x.attributes().value("type").toString();
      x.skipCurrentElement();
    } else if (name == u"audio" || name == u"video") {
      while (x.readNextStartElement()) {
        const QString sub = x.name().toString();
        const QString text = ReadText(x);
        if (sub == u"stereo") p.stereo = text;
        if (sub == u"quality") p.quality = text;
        if (sub == u"aspect") p.aspect = text;
      }
    } else {
      p.previouslyShown |= name == u"previously-shown";
      p.premiere |= name == u"premiere";
      p.isNew |= name == u"new";
      x.skipCurrentElement();
    }
  }
}

inline Document Parse(const QByteArray &bytes) {
  Document d;
  QXmlStreamReader x(bytes);
  if (!x.readNextStartElement() || x.name() != u"tv") {
    d.error = QStringLiteral("no <tv> element: ") + x.errorString();
    return d;
  }
  d.generator = x.attributes().value("generator-info-name").toString();
  while (x.readNextStartElement()) {
    if (x.name() == u"channel") {
      Channel c;
      c.id = x.attributes().value("id").toString();
      while (x.readNextStartElement()) {
        c.langs << x.attributes().value("lang").toString();
        c.names << ReadText(x);
      }
      d.channels.push_back(c);
    } else if (x.name() == u"programme") {
      Programme p;
      ReadProgramme(x, p);
      d.programmes.push_back(p);
    } else {
      x.skipCurrentElement();
    }
  }
  if (x.hasError()) d.error = x.errorString();
  return d;
}

struct ToolRun {
  bool started = false;
  int exitCode = -1;
  QString out, err;
};

inline ToolRun RunXmltvTool(const QString &tool, const QStringList &args) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XMLTV_SUPPLEMENT", "/usr/share/xmltv");
  p.setProcessEnvironment(env);
  p.start(tool, args);
  ToolRun r;
  r.started = p.waitForStarted();
  if (!r.started || !p.waitForFinished(120000)) return r;
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

// tv_validate_file on a file: exit 0 and "Validated ok." when it is valid.
inline ToolRun Validate(const QString &path) { return RunXmltvTool(QStringLiteral("tv_validate_file"), {path}); }

// tv_sort on a file, its sorted document on standard output.
inline ToolRun Sort(const QString &path) { return RunXmltvTool(QStringLiteral("tv_sort"), {path}); }

// What the XMLTV tools say of a file: tv_validate_file calls it valid, and tv_sort sorts it
// without a word; programmes gets the number of programmes of the sorted document. A test calls
// it in ASSERT_NO_FATAL_FAILURE to stop where the tools are missing.
inline void ExpectToolsAccept(const QString &path, qsizetype *programmes = nullptr) {
  const ToolRun valid = Validate(path);
  ASSERT_TRUE(valid.started) << "tv_validate_file is missing (xmltv-util)";
  EXPECT_EQ(valid.exitCode, 0) << (valid.out + valid.err).toStdString();
  EXPECT_EQ(valid.out.trimmed(), "Validated ok.");
  const ToolRun sorted = Sort(path);
  EXPECT_EQ(sorted.exitCode, 0);
  EXPECT_EQ(sorted.err, "");
  if (programmes) *programmes = sorted.out.count("<programme ");
}

}  // namespace xmltv_test

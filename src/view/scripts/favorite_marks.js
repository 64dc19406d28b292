// The favourites' marks in the stored page on display. Runs in the view's own script world after
// find_in_page.js, whose read() gives the page's text as the find reads it; the page's own
// scripts (stored pages run none) have no part in it, and the page sees only the marks.
//
//   mark(hits)  marks the programmes of hits ([{anchor, start, title, text, names}], start in
//               minutes of the broadcast day or -1 without a time, names the favourites that
//               found it): the text of each programme gets a background and a thin border, and
//               the favourites' names as its tooltip. Answers [programmes marked, hits].
//   clear()     takes the marks away.
//
// A programme is found as the search reads it: in a programme cell after its row's anchor, from
// the line that starts with its start time (H:MM, full-width too) up to the next such line of the
// cell; of several that start alike in one row, the one whose text is the hit's (compared
// folded, without blanks), else the first whose text holds the title. The text nodes are wrapped
// whole, never split, so that the find's reading of the page stays valid under the marks; a
// find's mark inside a programme stays on top of it.
(function () {
  if (window.kanvuroFavorites) return;
  var STYLE = 'background-color:#ffd6ea !important;box-shadow:0 0 0 1px #d0457f !important;' +
              'color:#000000 !important';
  var TIME = /^\s*(\d{1,2}):(\d{2})/;
  var marks = [];

  function norm(text) { return text.normalize('NFKC').toLowerCase().replace(/\s+/g, ''); }
  function startOf(text) {
    var m = TIME.exec(text.normalize('NFKC'));
    return m ? (parseInt(m[1], 10) * 60 + parseInt(m[2], 10)) % 1440 : -1;
  }

  // The programmes of the page's cells, in page order: a cell's runs, split where a line starts
  // with a time.
  function programmes(page) {
    var byCell = new Map();
    page.runs.forEach(function (run) {
      if (run.cell < 0 || page.labels[run.cell]) return;
      if (!byCell.has(run.cell)) byCell.set(run.cell, []);
      byCell.get(run.cell).push(run);
    });
    var list = [];
    byCell.forEach(function (runs, cell) {
      var current = null;
      runs.forEach(function (run) {
        var start = run.picture ? -1 : startOf(run.text);
        if (!current || start >= 0) {
          current = {anchor: page.anchors[cell] || '', start: start, runs: [], text: ''};
          list.push(current);
        }
        current.runs.push(run);
        current.text += run.text + '\n';
      });
    });
    list.forEach(function (p) { p.norm = norm(p.text); });
    return list;
  }

  function score(p, text, title) {
    if (!p.norm) return 0;
    if (p.norm === text) return 3;
    if (text && (p.norm.indexOf(text) >= 0 || text.indexOf(p.norm) >= 0)) return 2;
    return title && p.norm.indexOf(title) >= 0 ? 1 : 0;
  }

  function wrap(node, names) {
    if (!/\S/.test(node.data)) return;
    // Outside the find's mark, so that the find's colour shows.
    var target = node;
    while (target.parentNode && target.parentNode.hasAttribute && target.parentNode.hasAttribute('data-kanvuro-find'))
      target = target.parentNode;
    var span = document.createElement('span');
    span.setAttribute('data-kanvuro-favorite', '');
    span.setAttribute('title', 'お気に入り: ' + names);
    span.style.cssText = STYLE;
    target.parentNode.insertBefore(span, target);
    span.appendChild(target);
    marks.push(span);
  }

  function mark(hits) {
    clear();
    var list = programmes(window.kanvuroFind.read());
    var used = new Set();
    var count = 0;
    hits.forEach(function (hit) {
      var text = norm(hit.text), title = norm(hit.title);
      var start = hit.start >= 0 ? hit.start % 1440 : -1;
      var best = -1, bestScore = 0;
      list.forEach(function (p, k) {
        if (used.has(k) || p.anchor !== hit.anchor || p.start !== start) return;
        var s = score(p, text, title);
        if (s > bestScore) {
          best = k;
          bestScore = s;
        }
      });
      if (best < 0) return;
      used.add(best);
      list[best].runs.forEach(function (run) {
        if (run.nodes) run.nodes.forEach(function (node) { wrap(node, hit.names); });
      });
      ++count;
    });
    return [count, hits.length];
  }

  // The nodes go back where they were, whole as they were wrapped: nothing to join.
  function clear() {
    marks.forEach(function (span) {
      var parent = span.parentNode;
      if (!parent) return;
      while (span.firstChild) parent.insertBefore(span.firstChild, span);
      parent.removeChild(span);
    });
    marks = [];
  }

  window.kanvuroFavorites = {mark: mark, clear: clear};
})();

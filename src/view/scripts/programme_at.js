// Which programme stands at a point of the page on display, for the view's context menu
// (view_context_menu.h). Runs in the view's own script world after find_in_page.js, whose read()
// gives a cell's lines as the find reads them; the page's own scripts (stored pages run none) have
// no part in it, and the page is not touched.
//
//   cellAt(x, y)  in a stored page, at the point (the view's client coordinates): the programme
//                 cell there and, of its programmes (each from a line that starts with its time
//                 H:MM, full-width too, up to the next such line), the one whose lines the point
//                 is on (the first when the point is above them all). Answers {anchor, column,
//                 start, ordinal}: the row's hour anchor (that of the cell's own row, else the last
//                 one before the cell), the cell's first column in its table's grid (rowspan and
//                 colspan followed as the page reader follows them), the start as written in
//                 minutes, and how many programmes of the cell before it start alike; null where
//                 no programme with a time is.
//   lineAt(x, y)  on the results or favourites page: the line at the point, {href, start, station,
//                 title} from its link, data-start, data-station and its title's text; null for a
//                 line without them, or where no line is.
(function () {
  if (window.kanvuroProgrammeAt) return;
  var HOUR_ANCHOR = /^[Ll][0-9]{3,}$/;
  var TIME = /^\s*(\d{1,2}):(\d{2})/;
  var MAX_COLUMNS = 256, MAX_COLSPAN = 1000, MAX_ROWSPAN = 65534;

  function startOf(text) {
    var m = TIME.exec(text.normalize('NFKC'));
    return m ? parseInt(m[1], 10) * 60 + parseInt(m[2], 10) : -1;
  }

  function hourAnchor(a) {
    var name = a.getAttribute('name') || a.id;
    return name && HOUR_ANCHOR.test(name) ? name : '';
  }

  // The row's own anchor, else the last one of the page before the cell.
  function anchorOf(cell) {
    var row = cell.parentElement;
    var own = row ? Array.from(row.querySelectorAll('a')).filter(function (a) {
      return a.closest('tr') === row && hourAnchor(a);
    }) : [];
    if (own.length) return hourAnchor(own[0]);
    var before = '';
    var all = document.querySelectorAll('a[name], a[id]');
    for (var i = 0; i < all.length; ++i) {
      if (!(all[i].compareDocumentPosition(cell) & Node.DOCUMENT_POSITION_FOLLOWING)) break;
      if (hourAnchor(all[i])) before = hourAnchor(all[i]);
    }
    return before;
  }

  function span(cell, name, limit) {
    var value = parseInt(cell.getAttribute(name), 10);
    return isNaN(value) || value < 1 ? 1 : Math.min(value, limit);
  }

  // The cell's first column in its table's grid: each row's cells take the next columns that no
  // cell of a row above covers with its rowspan.
  function columnOf(cell) {
    var table = cell.closest('table');
    if (!table) return -1;
    var rows = Array.from(table.querySelectorAll('tr')).filter(function (tr) { return tr.closest('table') === table; });
    var coveredUntil = [];
    for (var r = 0; r < rows.length; ++r) {
      var col = 0;
      var cells = Array.from(rows[r].children).filter(function (c) { return c.localName === 'td' || c.localName === 'th'; });
      for (var k = 0; k < cells.length; ++k) {
        while (col < MAX_COLUMNS && col < coveredUntil.length && coveredUntil[col] > r) ++col;
        if (cells[k] === cell) return col;
        var width = Math.min(span(cells[k], 'colspan', MAX_COLSPAN), MAX_COLUMNS - col);
        var height = span(cells[k], 'rowspan', MAX_ROWSPAN);
        for (var c = col; c < col + width; ++c) coveredUntil[c] = r + height;
        col += width;
      }
    }
    return -1;
  }

  function top(run) {
    if (run.picture) return run.picture.getBoundingClientRect().top;
    var range = document.createRange();
    range.setStartBefore(run.nodes[0]);
    range.setEndAfter(run.nodes[run.nodes.length - 1]);
    return range.getBoundingClientRect().top;
  }

  function cellAt(x, y) {
    var element = document.elementFromPoint(x, y);
    var cell = element && element.closest('td');
    if (!cell) return null;
    // The cell's own lines (not those of a table inside it), split where a line starts with a time.
    var programmes = [];
    window.kanvuroFind.read(cell).runs.forEach(function (run) {
      if (run.cell !== -1) return;
      var start = run.picture ? -1 : startOf(run.text);
      if (start >= 0 || !programmes.length) programmes.push({start: start, top: top(run)});
    });
    var at = 0;
    for (var i = 1; i < programmes.length; ++i)
      if (programmes[i].top <= y) at = i;
    if (!programmes.length || programmes[at].start < 0) return null;
    var ordinal = 0;
    for (var j = 0; j < at; ++j) ordinal += programmes[j].start === programmes[at].start ? 1 : 0;
    return {anchor: anchorOf(cell), column: columnOf(cell), start: programmes[at].start, ordinal: ordinal};
  }

  function lineAt(x, y) {
    var element = document.elementFromPoint(x, y);
    var line = element && element.closest('a.hit');
    if (!line || !line.hasAttribute('data-start') || !line.hasAttribute('data-station')) return null;
    var title = line.querySelector('.title');
    return {href: line.href, start: parseInt(line.getAttribute('data-start'), 10),
            station: line.getAttribute('data-station'), title: title ? title.textContent : ''};
  }

  window.kanvuroProgrammeAt = {cellAt: cellAt, lineAt: lineAt};
})();

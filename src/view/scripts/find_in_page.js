// The view's find in the page on display. Runs in a script world of the view's own, apart from
// the page (stored pages run no scripts of their own); the page sees only the marks.
//
// The folding and the matching are the program's (page_find.h); here the page's text is read and
// the matches are marked:
//   collect()            the visible text as runs (the text between two line breaks: <br>, block
//                        and table elements; a picture's alt text is a run of its own), with the
//                        table cell of each run and, for each cell, the hour anchor before it and
//                        whether it is a label (holds an hour anchor, or is a header cell). The
//                        marks of an earlier find go first.
//   mark(flat, active, how)  marks the matches [run, begin, end, ...] (document order), makes
//                        the one of index active current (-1: the first from the top of the view,
//                        -2: the one before that) and brings it into view ('center', or 'cell':
//                        its cell's top to the top of the view); answers [active, count]
//   step(delta)          the next (1) or previous (-1) mark current; null without marks
//   clear()              takes the marks away
//   read(root)           the page's text as collect() reads it, without touching the page: runs
//                        ({nodes, starts, text, cell}, or {picture, text, cell}), anchors, labels
//                        (the favourites' marks read the page through it, favorite_marks.js); with
//                        an element as root, that element's text alone, its own runs in cell -1
//                        (the programme at a click reads its cell so, programme_at.js)
(function () {
  if (window.kanvuroFind) return;
  var BREAKS = new Set(['br', 'table', 'tr', 'td', 'th', 'thead', 'tbody', 'tfoot', 'caption', 'p', 'div', 'li',
                        'ul', 'ol', 'dl', 'dt', 'dd', 'hr', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'center',
                        'blockquote', 'pre', 'address', 'form', 'fieldset', 'section', 'article', 'aside',
                        'header', 'footer', 'nav', 'main', 'figure', 'listing']);
  var HIDDEN = new Set(['head', 'script', 'style', 'noscript', 'noembed', 'noframes', 'iframe', 'template',
                        'title', 'textarea', 'select', 'input', 'button', 'object', 'embed']);
  var HOUR_ANCHOR = /^[Ll][0-9]{3,}$/;
  var MARK = 'background-color:#ffff00 !important;color:#000000 !important';
  var CURRENT = 'background-color:#ff9632 !important;color:#000000 !important';
  var state = {runs: [], marks: [], active: -1};

  function read(root) {
    var runs = [], anchors = [], labels = [];
    var run = null, anchor = '';
    function lineBreak() {
      if (run && !/\S/.test(run.text)) runs.pop();
      run = null;
    }
    function text(node, cell) {
      if (!run) {
        run = {nodes: [], starts: [], text: '', cell: cell};
        runs.push(run);
      }
      run.nodes.push(node);
      run.starts.push(run.text.length);
      run.text += node.data;
    }
    function walk(parent, cell) {
      for (var node = parent.firstChild; node; node = node.nextSibling) {
        if (node.nodeType === Node.TEXT_NODE) {
          text(node, cell);
          continue;
        }
        if (node.nodeType !== Node.ELEMENT_NODE) continue;
        var name = node.localName;
        if (HIDDEN.has(name) || getComputedStyle(node).display === 'none') continue;
        if (name === 'a') {
          var anchorName = node.getAttribute('name') || node.id;
          if (anchorName && HOUR_ANCHOR.test(anchorName)) {
            anchor = anchorName;
            if (cell >= 0) labels[cell] = 1;
          }
        }
        if (name === 'img') {
          lineBreak();
          var alt = node.getAttribute('alt');
          if (alt && /\S/.test(alt)) runs.push({picture: node, text: alt, cell: cell});
          continue;
        }
        if (!BREAKS.has(name)) {
          walk(node, cell);
          continue;
        }
        lineBreak();
        var inner = cell;
        if (name === 'td' || name === 'th') {
          inner = anchors.length;
          anchors.push(anchor);
          labels.push(name === 'th' ? 1 : 0);
        }
        walk(node, inner);
        lineBreak();
      }
    }
    if (root || document.body) walk(root || document.body, -1);
    lineBreak();
    return {runs: runs, anchors: anchors, labels: labels};
  }

  function collect() {
    clear();
    var page = read();
    state.runs = page.runs;
    return {runs: page.runs.map(function (r) { return r.text; }), cells: page.runs.map(function (r) { return r.cell; }),
            anchors: page.anchors, labels: page.labels};
  }

  // Wraps the part [begin, end) of a run in marks, one for each text node it touches.
  function wrap(mark) {
    var run = state.runs[mark.run];
    if (!run) return;
    if (run.picture) {
      mark.picture = run.picture;
      mark.style = run.picture.getAttribute('style');
      mark.elements.push(run.picture);
      return;
    }
    for (var k = run.nodes.length - 1; k >= 0; --k) {
      var node = run.nodes[k], start = run.starts[k];
      var from = Math.max(mark.begin, start), to = Math.min(mark.end, start + node.data.length);
      if (from >= to) continue;
      var piece = from > start ? node.splitText(from - start) : node;
      if (to - from < piece.data.length) piece.splitText(to - from);
      var span = document.createElement('span');
      span.setAttribute('data-kanvuro-find', '');
      piece.parentNode.insertBefore(span, piece);
      span.appendChild(piece);
      mark.elements.unshift(span);
    }
  }

  function paint(mark, current) {
    for (var i = 0; i < mark.elements.length; ++i) {
      var element = mark.elements[i];
      // A picture's own style stays as it was, but for the outline put after it; only its
      // attribute is touched, so that taking the mark away leaves the attribute as it was.
      if (mark.picture)
        element.setAttribute('style', (mark.style ? mark.style + ';' : '') + 'outline:3px solid ' +
                                          (current ? '#ff9632' : '#ffff00') + ' !important');
      else
        element.style.cssText = current ? CURRENT : MARK;
    }
  }

  function inView(element) {
    var r = element.getBoundingClientRect();
    // The find bar covers the lower edge of the view.
    return r.top >= 0 && r.bottom <= window.innerHeight - 40 && r.right > 0 && r.left < window.innerWidth;
  }

  function show(mark, how) {
    var element = mark.elements[0];
    if (!element || inView(element)) return;
    if (how === 'cell') (element.closest('td,th') || element).scrollIntoView({block: 'start'});
    else element.scrollIntoView({block: 'center', inline: 'nearest'});
  }

  function setActive(index, how) {
    if (state.active >= 0 && state.marks[state.active]) paint(state.marks[state.active], false);
    state.active = index;
    if (index < 0) return;
    paint(state.marks[index], true);
    show(state.marks[index], how);
  }

  function firstFromTop() {
    for (var i = 0; i < state.marks.length; ++i) {
      var element = state.marks[i].elements[0];
      if (element && element.getBoundingClientRect().bottom > 0) return i;
    }
    return 0;
  }

  function mark(flat, active, how) {
    var marks = [];
    for (var i = 0; i + 2 < flat.length; i += 3)
      marks.push({run: flat[i], begin: flat[i + 1], end: flat[i + 2], elements: []});
    // Last first: splitting a text node keeps the offsets of the parts before it.
    for (var k = marks.length - 1; k >= 0; --k) wrap(marks[k]);
    state.marks = marks.filter(function (m) { return m.elements.length > 0; });
    state.active = -1;
    var n = state.marks.length;
    if (n === 0) return [-1, 0];
    state.marks.forEach(function (m) { paint(m, false); });
    if (active === -1) active = firstFromTop();
    else if (active === -2) active = (firstFromTop() + n - 1) % n;
    setActive(Math.min(Math.max(active, 0), n - 1), how);
    return [state.active, n];
  }

  function step(delta) {
    var n = state.marks.length;
    if (n === 0 || !state.marks[0].elements[0].isConnected) return null;
    setActive((state.active + delta + n) % n, 'center');
    return [state.active, n];
  }

  function clear() {
    var parents = new Set();
    state.marks.forEach(function (m) {
      m.elements.forEach(function (element) {
        if (m.picture) {
          if (m.style === null) element.removeAttribute('style');
          else element.setAttribute('style', m.style);
          return;
        }
        var parent = element.parentNode;
        if (!parent) return;
        while (element.firstChild) parent.insertBefore(element.firstChild, element);
        parent.removeChild(element);
        parents.add(parent);
      });
    });
    // The text nodes that the marks split are one again.
    parents.forEach(function (parent) { parent.normalize(); });
    state = {runs: [], marks: [], active: -1};
  }

  window.kanvuroFind = {collect: collect, mark: mark, step: step, clear: clear, read: read};
})();

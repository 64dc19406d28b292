// The row of an hour at the top of the view. Runs in a script world of the view's own, apart
// from the page (stored pages run no scripts of their own).
//
// A stored page's hour anchor stands in the first cell of its row, which the table centres
// vertically; the engine scrolls the anchor itself to the top, so that the upper part of a tall
// row (the titles of its programmes) lies above the view. kanvuroShowRow(name) scrolls the row
// that holds the anchor of that name to the top instead; a name the page does not hold shows the
// page from its top. The view calls it once a page has loaded and when it moves to another hour
// of the page on display; a move within the page by one of its own links (the fragment changes)
// calls it here, and so does the page's first sight of itself.
(function () {
  if (window.kanvuroShowRow) return;
  window.kanvuroShowRow = function (name) {
    if (!name) return;
    var anchor = document.getElementById(name) || document.getElementsByName(name)[0];
    if (!anchor) {
      window.scrollTo(0, 0);
      return;
    }
    var row = anchor.closest('tr') || anchor;
    window.scrollTo(window.scrollX, row.getBoundingClientRect().top + window.scrollY);
  };
  if (location.protocol !== 'kanvuro-store:') return;
  var fragment = function () {
    try {
      return decodeURIComponent(location.hash.slice(1));
    } catch (e) {
      return location.hash.slice(1);
    }
  };
  window.addEventListener('hashchange', function () { window.kanvuroShowRow(fragment()); });
  // A page loaded afresh shows the row at once; one that comes from the history or is reloaded
  // stays where the engine brings it back (where the user left it).
  var navigation = performance.getEntriesByType('navigation')[0];
  if (!navigation || navigation.type === 'navigate') window.kanvuroShowRow(fragment());
})();

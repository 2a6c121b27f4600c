// The page's views, in the order of the header's links; the first is the one a URL without
// ?view= shows. Each view is one module that exports `view`, which says everything the page needs
// of it: app.js renders it and runs its actions, query.js keeps it in the URL, filters.js shows
// its filters, keyboard.js lists its keys. No DOM here, nor in a view until the page calls it.
// A new view is its module, its line below, its link in index.html's header, the module in
// index.html's preloads and in sw.js's FILES (tests/node/static.test.mjs checks those three), and
// the CSS of its rows.
//
// What a view declares:
//   name       its name in the URL (?view=agenda) and in the header's link (data-view)
//   title      the page's heading (and the document's title): a text, or (state, context) => text
//   filters    the filters it applies, of FILTERS in query.js ('type', 'tag', 'q', 'hideDone',
//              'sort'): only those are shown, and no filters at all when it applies none
//   rows(entries, state, context)
//              the rows it shows of the entries its filters keep, in the list's order (sorted
//              when it keeps 'sort'); a row is an entry or anything `render` and `key` take
//   render(row, context), estimate, className
//              a row's HTML, its height in px before it is measured, the windowed list's class
//   empty(total, context, state)
//              the HTML shown instead of rows (`total`: the entries in all)
// and, where it needs them:
//   params     its own URL parameters: { key: (text) => the value, or '' when the text is none },
//              read into the state always, written into the URL while the view is shown
//   key(row, entryKey)
//              a row's key (else the entry's own, entryKey(row))
//   head(state, context, entries)
//              HTML shown above the rows (`entries`: what its filters keep)
//   count(rows, { all, filtered })
//              the text beside the heading, also said to screen readers once typing pauses (`all`:
//              every entry shown, `filtered`: whether a filter it keeps is set)
//   allShown   what screen readers hear instead when there is no count
//   prepare(entry)
//              reads ahead what the view needs of an entry, while the page is idle
//   draw(page, context)
//              draws the view's area itself and returns true, or returns false for the rows
//              (such a view is drawn anew when the screen's width class changes)
//   actions    { name: (control, page) => ... }: clicks on its own [data-action] controls
//   keydown(event, page)
//              keys pressed inside its area, before the page's shortcuts (keyboard.js)
//   arrowKeys  what the arrow keys do in it besides moving through an entry's controls, added to
//              their line in the shortcuts' list
//   openDay(state)
//              the day it has open ("YYYY-MM-DD" or ''), which New entry takes for its date
//
// `page` is what a view's code may use of the page: root (the #view element), state(),
// setState(change), context() (what its rows share), entries() (what its filters keep), narrow()
// (a phone's width), showPage(html) (its own HTML in the area, patched in place when the area
// shows the same kind of element), redraw() (its rows drawn again, when what they show changed
// beyond the entries and the state, such as a habit's weeks paged back).
import { view as agenda } from './agenda-view.js';
import { view as habits } from './habits-view.js';
import { view as list } from './list-view.js';
import { view as month } from './month-view.js';

export const VIEWS = [list, agenda, month, habits];
export const DEFAULT_VIEW = VIEWS[0];

const byName = new Map(VIEWS.map((view) => [view.name, view]));

// The view of this name, or null.
export function viewNamed(name) {
  return byName.get(name) ?? null;
}

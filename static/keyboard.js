// The keyboard: the page's shortcuts (n new entry, q quick add, / search, j and k next and
// previous entry, x done or check in, e edit, Delete delete, ? the list of them) and moving within
// the views' lists: the list is one Tab stop (windowed.js), the arrow keys go from entry to entry
// (up and down, Home and End) and through an entry's controls (left and right). No shortcut fires
// while the person types in a field, while a dialog is open, or with Ctrl, Alt or Meta held. A
// view's own keys (the month grid's) are its keydown (views.js), which takes a key before these.
import { VIEWS } from './views.js';

const dialog = document.getElementById('shortcuts-dialog');

// The list's line of the arrow keys says what they do in the views that have keys of their own.
const arrows = document.getElementById('shortcut-arrows');
arrows.textContent = [arrows.textContent, ...VIEWS.flatMap((view) => view.arrowKeys ?? [])].join('; ');

// Elements where keys are text: every input but boxes and buttons, text areas, selects.
function isTyping(target) {
  if (!(target instanceof Element)) return false;
  if (target.isContentEditable || target.matches('textarea, select')) return true;
  return target.matches('input') && !['checkbox', 'radio', 'button', 'submit', 'reset', 'range', 'color'].includes(target.type);
}

export function openShortcuts() {
  if (!dialog.open) dialog.showModal();
}

// Rows for the keys: the current view's windowed list, else the focusable rows in `root` (the
// month's day list).
function domRows(root) {
  const rows = [...root.querySelectorAll('li[data-id][tabindex]')];
  return {
    focusedIndex: () => rows.findIndex((row) => row.contains(document.activeElement)),
    focusRow: (index) => {
      const row = rows[index];
      if (!row) return null;
      for (const other of rows) other.tabIndex = other === row ? 0 : -1;
      row.focus();
      return row;
    },
    count: rows.length,
  };
}

// The controls of a row the arrow keys go through: the row itself first, then its controls.
function stops(row) {
  return [row, ...row.querySelectorAll('[data-action]:not(:disabled)')];
}

// `app`: { view (the #view element), list() (the current windowed list or null), rowRoot() (where
// the rows are when there is no windowed list), newEntry(), focusSearch(), focusQuickAdd(),
// toggle(row), edit(row), remove(row) }.
export function useKeyboard(app) {
  const rows = () => {
    const list = app.list();
    if (list) return { focusedIndex: () => list.focusedIndex(), focusRow: (i) => list.focusRow(i), count: list.items.length, list };
    return domRows(app.rowRoot());
  };

  // Moves to the next (or previous) entry from the one focused, skipping headings.
  function move(step, { from } = {}) {
    const found = rows();
    if (!found.count) return;
    let index = from ?? found.focusedIndex();
    if (index === -1) index = step > 0 ? -1 : found.count;
    for (let i = index + step; i >= 0 && i < found.count; i += step) {
      const item = found.list?.items[i];
      if (item?.heading) continue;
      if (found.focusRow(i)) return;
    }
  }

  document.addEventListener('keydown', (event) => {
    if (event.defaultPrevented || event.ctrlKey || event.metaKey || event.altKey) return;
    if (isTyping(event.target) || document.querySelector('dialog[open]')) return;
    const row = event.target instanceof Element ? event.target.closest('#view li[data-id]') : null;
    const key = event.key;
    let handled = true;
    switch (key) {
      case 'n':
        app.newEntry();
        break;
      case '/':
        app.focusSearch();
        break;
      case 'q':
        app.focusQuickAdd();
        break;
      case '?':
        openShortcuts();
        break;
      case 'j':
      case 'k':
        move(key === 'j' ? 1 : -1);
        break;
      case 'ArrowDown':
      case 'ArrowUp':
        if (!row) handled = false;
        else move(key === 'ArrowDown' ? 1 : -1);
        break;
      case 'Home':
      case 'End':
        if (!row) handled = false;
        else move(key === 'Home' ? 1 : -1, { from: key === 'Home' ? -1 : rows().count });
        break;
      case 'ArrowLeft':
      case 'ArrowRight': {
        if (!row) {
          handled = false;
          break;
        }
        const list = stops(row);
        const at = list.indexOf(event.target);
        const next = list[Math.max(0, Math.min(list.length - 1, at + (key === 'ArrowRight' ? 1 : -1)))];
        next?.focus();
        break;
      }
      case 'x':
        if (row) app.toggle(row);
        else handled = false;
        break;
      case 'e':
        if (row) app.edit(row);
        else handled = false;
        break;
      case 'Delete':
        if (row) app.remove(row);
        else handled = false;
        break;
      default:
        handled = false;
    }
    if (handled) event.preventDefault();
  });
}

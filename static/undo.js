// Taking back a delete, a done or a check-in for a few seconds after it. A delete hides the entry at
// once and is sent only when its offer ends, so that an undo restores the entry exactly as it
// was (its id and created_at included); a page that is closed or hidden first sends its deletes
// on the way out (fetch with keepalive). A done or a check-in is sent at once; its undo sends the
// edits that take it back, which conflict (and are not applied) when that field was changed
// elsewhere since.
import { ApiError } from './api.js';
import { inverseEdits, diffEdits } from './edits.js';
import * as messages from './messages.js';
import * as store from './store.js';
import { change, remove } from './sync.js';

export const OFFER_MS = 8000;
const deletes = new Map(); // id -> { title } of each delete on offer

const label = (title) => `“${title || 'Untitled'}”`;

// Hides the entry and offers to undo its delete; the DELETE is sent when the offer ends (or is
// dismissed).
export function deleteLater(entry, anchor) {
  const { id } = entry;
  if (deletes.has(id)) return;
  store.hide(id);
  deletes.set(id, { title: entry.title });
  messages.show(`delete:${id}`, `Deleted ${label(entry.title)}.`, {
    kind: 'info',
    anchor,
    timeout: OFFER_MS,
    onTimeout: () => sendDelete(id),
    onDismiss: () => sendDelete(id),
    actions: [{ label: 'Undo', name: `Undo the delete of ${label(entry.title)}`, run: () => undoDelete(id) }],
  });
  messages.announce(`Deleted ${label(entry.title)}. Undo is offered for a few seconds.`);
}

function undoDelete(id) {
  if (!deletes.delete(id)) return;
  store.unhide(id);
  messages.announce(`Restored ${label(store.get(id)?.title)}.`);
}

async function sendDelete(id) {
  const item = deletes.get(id);
  if (!item) return;
  deletes.delete(id);
  messages.clear(`delete:${id}`);
  try {
    await remove(id);
    messages.clear(`change:${id}`);
  } catch (error) {
    if (!(error instanceof ApiError)) throw error;
    store.unhide(id);
    messages.show(`change:${id}`, `${label(item.title)} was not deleted. ${error.message}`);
  }
}

// The page is being closed or hidden: the deletes still on offer go now, outliving the page.
export function sendDeletesNow() {
  for (const id of [...deletes.keys()]) {
    deletes.delete(id);
    messages.clear(`delete:${id}`);
    remove(id, { keepalive: true });
  }
}

// Sends a one-click change (shown at once) and, once the server has it, offers its undo.
// `what` is the message for the change made ("“Buy milk” marked done."). Failures are reported
// next to `anchor`.
export async function changeWithUndo(id, edits, what, anchor) {
  const key = `change:${id}`;
  const title = store.shown(id)?.title;
  try {
    const result = await change(id, edits, { optimistic: true });
    messages.clear(key);
    if (result.entry === result.before) return; // nothing to change: it was so already
    const back = inverseEdits(diffEdits(result.before, result.entry));
    messages.show(`undo:${id}`, what, {
      kind: 'info',
      anchor,
      timeout: OFFER_MS,
      actions: [{ label: 'Undo', name: `Undo: ${what}`, run: () => undoChange(id, back, title, anchor) }],
    });
    messages.announce(what);
  } catch (error) {
    if (!(error instanceof ApiError)) throw error;
    messages.show(key, `${label(title)} was not changed. ${error.message}`, { anchor });
  }
}

async function undoChange(id, edits, title, anchor) {
  const key = `change:${id}`;
  try {
    const result = await change(id, edits, { optimistic: true });
    if (result.conflicts) {
      messages.show(key, `${label(title)} was changed elsewhere since, so this was not taken back.`, { anchor });
      return;
    }
    messages.clear(key);
    messages.announce(`Taken back for ${label(title)}.`);
  } catch (error) {
    if (!(error instanceof ApiError)) throw error;
    messages.show(key, `${label(title)} was not changed back. ${error.message}`, { anchor });
  }
}

// Messages to the person: a region fixed within the viewport that shows each message next to where
// the person acted (below the control, or above it near the bottom edge), else at the bottom.
// Every message has a key naming its cause; showing a message with the same key replaces it, and
// clear(key) takes it away once the cause is gone. Also the polite announcements for screen
// readers (the status line).

const region = document.getElementById('messages');
const status = document.getElementById('status');
const shown = new Map(); // key -> { element, timer }
const GAP = 8; // px between the control and the message, and from the viewport's edges

// kind: 'error' (role alert: said at once), 'info' or 'offline' (said through announce() by the
// caller, where it should be). actions: [{ label, run, name }],
// each a button; a message closes once one of its buttons ran, unless the action returns false.
// dismiss: whether a Dismiss button is offered (not for a state the person cannot end), and
// onDismiss what it does besides closing.
// anchor: where the person acted: an element, a function that finds one when the message is
// placed (the row may have been rendered anew), or a box ({ top, bottom } in the viewport). timeout: ms until it closes by itself (with onTimeout).
export function show(key, text, { kind = 'error', actions = [], anchor = null, timeout = 0, onTimeout = null, dismiss = true, onDismiss = null } = {}) {
  clear(key);
  const element = document.createElement('div');
  element.className = `message message-${kind}`;
  if (kind === 'error') element.setAttribute('role', 'alert');
  element.dataset.key = key;
  const paragraph = document.createElement('p');
  paragraph.textContent = text;
  element.append(paragraph);
  const buttons = document.createElement('div');
  buttons.className = 'message-actions';
  const all = dismiss ? [...actions, { label: 'Dismiss', run: () => onDismiss?.(), quiet: true }] : actions;
  for (const action of all) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = action.label;
    if (action.name) button.setAttribute('aria-label', action.name);
    if (action.quiet) button.className = 'quiet';
    button.addEventListener('click', () => {
      if (action.run() !== false) close(key, element);
    });
    buttons.append(button);
  }
  element.append(buttons);
  const entry = { element, timer: 0 };
  if (timeout) {
    entry.timer = setTimeout(() => {
      close(key, element);
      onTimeout?.();
    }, timeout);
  }
  shown.set(key, entry);
  region.append(element);
  region.hidden = false;
  place(anchor);
  return element;
}

function close(key, element) {
  const entry = shown.get(key);
  if (!entry || entry.element !== element) return;
  clearTimeout(entry.timer);
  entry.element.remove();
  shown.delete(key);
  if (shown.size === 0) region.hidden = true;
}

// Takes away the message with this key, if it is shown (without running its time-out).
export function clear(key) {
  const entry = shown.get(key);
  if (entry) close(key, entry.element);
}

export function isShown(key) {
  return shown.has(key);
}

// Puts the region below the anchor when the anchor is on screen (above it when there is no room
// below), at the bottom of the viewport otherwise.
function place(anchor) {
  const found = typeof anchor === 'function' ? anchor() : anchor;
  const box = found instanceof Element ? (found.isConnected ? found.getBoundingClientRect() : null) : found;
  const height = region.offsetHeight;
  region.style.top = '';
  region.style.bottom = '';
  if (box && box.bottom > 0 && box.top < innerHeight) {
    const below = box.bottom + GAP;
    const top = below + height + GAP <= innerHeight ? below : box.top - GAP - height;
    region.style.top = `${Math.max(GAP, Math.min(top, innerHeight - height - GAP))}px`;
  } else {
    region.style.bottom = `${GAP}px`;
  }
}

// Says `text` to screen readers, politely.
export function announce(text) {
  status.textContent = text;
}

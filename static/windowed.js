// A windowed list: of a long list of rows, only those in and near the viewport are in the DOM,
// between two spacers that stand for the others, so that ten thousand rows cost what twenty do.
// Rows are kept by key: a row keeps its element across renders, scrolling and filtering for as
// long as it stays in or near sight, and a new copy of its item patches that element in place.
// Heights vary from row to row: each row is measured once it is in the DOM, an estimate (the mean
// of those measured) stands for the others, and the page scrolls by as much as a measure moves
// the rows in sight, so that what the person looks at stays put.
//
//   const rows = new WindowedList({ element: ul, render: (item) => liElement, estimate: 120 });
//   rows.set(items, keyOf, context);   // context: anything whose change re-renders every row
//
// The page scrolls as a whole (the window); the list's element may stand anywhere in it.

const OVERSCAN = 320; // px rendered beyond each edge of the viewport

export class WindowedList {
  constructor({ element, render, estimate = 100 }) {
    this.element = element;
    this.render = render;
    this.estimate = estimate;
    this.items = [];
    this.keys = [];
    this.context = undefined;
    this.heights = new Map(); // key -> measured height, margins included
    this.measured = { sum: 0, count: 0 };
    this.offsets = null; // Float64Array: offsets[i] = the top of row i; offsets[n] = the height of all
    this.rendered = new Map(); // key -> { item, element }
    this.pending = []; // indices of rows rendered but not measured yet
    this.width = 0;
    this.frame = 0;
    this.active = false;
    this.top = spacer();
    this.bottom = spacer();
    element.append(this.top, this.bottom);
    element.style.overflowAnchor = 'none'; // the list keeps its place itself, see update()
    this.margins = new Map(); // a row's class -> its bottom margin (rows have no top margin)
    this.onScroll = () => this.schedule();
    this.onResize = () => this.schedule();
  }

  // Starts following the window's scrolling (the list is in the page).
  activate() {
    if (this.active) return;
    this.active = true;
    addEventListener('scroll', this.onScroll, { passive: true });
    addEventListener('resize', this.onResize);
    this.update();
  }

  deactivate() {
    this.active = false;
    removeEventListener('scroll', this.onScroll);
    removeEventListener('resize', this.onResize);
    cancelAnimationFrame(this.frame);
    this.frame = 0;
  }

  // The rows to show, in order, each with its key; rendered at once. A row whose item is the
  // same object as before (and the context the same) keeps its element.
  set(items, keyOf, context) {
    const focus = this.focused();
    if (context !== this.context) {
      this.context = context;
      for (const row of this.rendered.values()) row.item = undefined;
    }
    // Most renders change a row or two: the heights' layout stands while the keys do.
    const before = this.items;
    let same = before.length === items.length;
    const keys = same ? this.keys.slice() : items.map(keyOf);
    if (same) {
      for (let i = 0; i < items.length; i++) {
        if (items[i] !== before[i]) {
          keys[i] = keyOf(items[i]);
          if (keys[i] !== this.keys[i]) same = false;
        }
      }
    }
    if (!same) {
      // Rows waiting to be measured are found again by key.
      const waiting = new Set(this.pending.map((i) => this.keys[i]));
      this.pending = waiting.size ? keys.flatMap((key, i) => (waiting.has(key) ? [i] : [])) : [];
      this.offsets = null;
    }
    this.items = items;
    this.keys = keys;
    if (this.active) this.update(focus);
  }

  schedule() {
    if (!this.frame) {
      this.frame = requestAnimationFrame(() => {
        this.frame = 0;
        if (this.active) this.update();
      });
    }
  }

  // The rows' offsets, made anew when the rows changed; the estimate for rows not measured yet is
  // fixed at that moment, so that a measure moves only the rows after the one measured.
  layout() {
    if (this.offsets) return this.offsets;
    const n = this.items.length;
    const offsets = new Float64Array(n + 1);
    const estimate = this.measured.count ? this.measured.sum / this.measured.count : this.estimate;
    this.estimateInUse = estimate;
    let y = 0;
    for (let i = 0; i < n; i++) {
      offsets[i] = y;
      y += this.heights.get(this.keys[i]) ?? estimate;
    }
    offsets[n] = y;
    this.offsets = offsets;
    return offsets;
  }

  // The first row whose bottom lies below `y` (list coordinates).
  rowAt(y) {
    const offsets = this.layout();
    let low = 0;
    let high = this.items.length;
    while (low < high) {
      const mid = (low + high) >> 1;
      if (offsets[mid + 1] <= y) low = mid + 1;
      else high = mid;
    }
    return low;
  }

  // Renders the rows in and near the viewport. Rows rendered anew are measured once the browser
  // has laid them out anyway (at the start of the next update, which is scheduled), except those
  // above the first row in sight: they are measured at once, and the page scrolls by as much as
  // they differ from what was assumed, so that what the person looks at stays where it was.
  update(focus = this.focused()) {
    if (this.element.clientWidth !== this.width) {
      // Another width wraps the texts otherwise: every height is measured again.
      this.width = this.element.clientWidth;
      this.heights.clear();
      this.margins.clear();
      this.measured = { sum: 0, count: 0 };
      this.offsets = null;
      // The rows in the page are laid out at the new width already.
      this.pending = [...this.rendered.keys()].map((key) => this.keys.indexOf(key)).filter((i) => i !== -1);
    }
    const offsets = this.layout();
    this.measure(this.pending);
    this.pending = [];
    const visibleTop = Math.max(0, -this.element.getBoundingClientRect().top);
    const first = this.rowAt(visibleTop - OVERSCAN);
    const last = Math.min(this.items.length, this.rowAt(visibleTop + innerHeight + OVERSCAN) + 1);
    const anchor = this.rowAt(visibleTop);
    const anchorBefore = offsets[anchor];

    const next = new Map();
    const above = [];
    let before = this.top;
    for (let i = first; i < last; i++) {
      const key = this.keys[i];
      const item = this.items[i];
      let row = this.rendered.get(key);
      let fresh = false;
      if (!row) {
        row = { item, element: this.render(item, i) };
        fresh = true;
      } else if (row.item !== item) {
        // The same row shows a new copy: its element is patched, so that the focus and whatever
        // did not change stay as they are.
        morph(row.element, this.render(item, i));
        row.item = item;
        fresh = true;
      }
      if (fresh) (i < anchor ? above : this.pending).push(i);
      next.set(key, row);
      if (before.nextSibling !== row.element) this.element.insertBefore(row.element, before.nextSibling);
      before = row.element;
    }
    for (const [key, row] of this.rendered) {
      if (next.get(key) !== row) row.element.remove();
    }
    if (before.nextSibling !== this.bottom) this.element.append(this.bottom);
    this.rendered = next;

    this.measure(above);
    this.top.style.height = `${offsets[first]}px`;
    this.bottom.style.height = `${offsets[this.items.length] - offsets[last]}px`;
    const shift = offsets[anchor] - anchorBefore;
    if (shift !== 0 && visibleTop > 0) scrollBy(0, shift);
    if (focus) this.restoreFocus(focus);
    if (this.pending.length) this.schedule();
  }

  // Measures the rendered rows at these indices, their bottom margins included, and moves the
  // rows after each by as much as its height changed. Rows are blocks, so that a spacer's change
  // moves the rows below without laying them out again.
  measure(indices) {
    if (!indices.length || !this.offsets) return;
    const offsets = this.offsets;
    for (const i of indices) {
      const key = this.keys[i];
      const row = this.rendered.get(key);
      if (!row) continue;
      const height = row.element.offsetHeight + this.marginOf(row.element);
      const known = this.heights.get(key);
      if (known === height) continue;
      if (known === undefined) {
        this.measured.sum += height;
        this.measured.count++;
      } else {
        this.measured.sum += height - known;
      }
      this.heights.set(key, height);
      const change = height - (known ?? this.estimateInUse);
      for (let j = i + 1; j < offsets.length; j++) offsets[j] += change;
    }
  }

  marginOf(element) {
    let margin = this.margins.get(element.className);
    if (margin === undefined) {
      margin = parseFloat(getComputedStyle(element).marginBottom) || 0;
      this.margins.set(element.className, margin);
    }
    return margin;
  }

  // Where the focus is, if in a row: the row's index and key and the control's.
  focused() {
    const active = document.activeElement;
    if (!active || !this.element.contains(active)) return null;
    for (const [key, row] of this.rendered) {
      if (row.element.contains(active)) return { key, index: this.keys.indexOf(key), control: controlKey(active) };
    }
    return null;
  }

  // After a render: the focus stays on the same control of the same row, or goes to the row that
  // took the place of one that left the list.
  restoreFocus({ key, index, control }) {
    // Only a focus the render took away is put back (it is on the body then).
    const active = document.activeElement;
    if (active && active !== document.body) return;
    let row = this.rendered.get(key);
    if (!row && this.items.length > 0) {
      const at = Math.min(index, this.items.length - 1);
      row = this.rendered.get(this.keys[at]);
    }
    if (!row) return;
    const controls = [...row.element.querySelectorAll('[data-action]')];
    const target = controls.find((candidate) => controlKey(candidate) === control) ?? controls[0];
    target?.focus({ preventScroll: true });
  }
}

function spacer() {
  const element = document.createElement('li');
  element.className = 'spacer';
  element.setAttribute('aria-hidden', 'true');
  element.setAttribute('role', 'none');
  return element;
}

// Which control an element is, so that a new render can find the same one.
function controlKey(control) {
  return `${control.dataset.action ?? ''}/${control.dataset.tag ?? ''}`;
}

// Makes `element` look like `model` (a freshly rendered row): attributes, texts and children are
// patched in place, child by child; an element of another kind is replaced.
function morph(element, model) {
  for (const { name } of [...element.attributes]) if (!model.hasAttribute(name)) element.removeAttribute(name);
  for (const { name, value } of model.attributes) if (element.getAttribute(name) !== value) element.setAttribute(name, value);
  if (element instanceof HTMLInputElement && element.checked !== model.checked) element.checked = model.checked;
  const from = element.childNodes;
  const to = [...model.childNodes];
  for (let i = 0; i < to.length; i++) {
    const old = from[i];
    const next = to[i];
    if (!old) element.append(next);
    else if (old.nodeType !== next.nodeType || old.nodeName !== next.nodeName) old.replaceWith(next);
    else if (old.nodeType === Node.ELEMENT_NODE) morph(old, next);
    else if (old.nodeValue !== next.nodeValue) old.nodeValue = next.nodeValue;
  }
  while (from.length > to.length) element.lastChild.remove();
}

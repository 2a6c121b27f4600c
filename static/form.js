// The entry form: a new entry from a template, or an edit of one. An edit sends only what the
// person changed: a field whose input still shows what it showed when the form opened is not
// touched, so that titles with line breaks, tags with commas and details of any shape go back
// exactly as the server holds them. Details a known template does not expect are shown read-only
// ("kept as it is"). When a field the person changed was also changed elsewhere meanwhile, the
// form shows both values and the person chooses.
import { connection, create, change, onConnection } from './sync.js';
import { now } from './clock.js';
import { localInputValue, timestampFromInput, formatTimestamp } from './dates.js';
import { diffEdits, markDone, setField } from './edits.js';
import { announce } from './messages.js';
import * as store from './store.js';
import { formatTags, parseTags } from './tags.js';
import { TEMPLATES, asObject, detailsInShape, isKnown, newDetails, template, templateLabel, withDetail } from './templates.js';

const $ = (id) => document.getElementById(id);
const dialog = $('entry-dialog');
const form = $('entry-form');
const saveButton = $('form-save');

let editing = null; // { id, base: the copy the form opened on, shown: the inputs' values then }
let conflicts = null; // the conflicts shown, with the edits they came from
let saving = false;

// The title's input: a text area when the title holds line breaks (an input would drop them).
function titleInput() {
  return $('f-title-lines').hidden ? $('f-title') : $('f-title-lines');
}

function useTitleLines(lines) {
  $('f-title').hidden = lines;
  $('f-title').required = !lines;
  $('f-title-lines').hidden = !lines;
  $('f-title-lines').required = lines;
  $('f-title-label').htmlFor = lines ? 'f-title-lines' : 'f-title';
}

function chosenTemplate() {
  return editing ? editing.base.template_type : form.elements.template.value;
}

function showFields() {
  const type = chosenTemplate();
  const { fields, date } = template(type);
  for (const element of form.querySelectorAll('[data-field]')) {
    const name = element.dataset.field;
    element.hidden = !fields.includes(name) || (name === 'done' && !editing);
  }
  $('f-date-label').textContent = date || 'Date';
  // A new event needs its date; an event another client stored without one can be edited as it is.
  $('f-date').required = type === 'event' && !editing;
}

// What each input shows, read back from the inputs (which may have normalised the text).
function inputValues() {
  return {
    title: titleInput().value,
    description: $('f-description').value,
    tags: $('f-tags').value,
    date: $('f-date').value,
    frequency: $('f-frequency').value,
    place: $('f-place').value,
    body: $('f-body').value,
    done: $('f-done').checked,
  };
}

function showError(text) {
  $('form-error').textContent = text;
  $('form-error').hidden = !text;
}

function showSaveState() {
  const offline = !connection.online;
  saveButton.disabled = offline;
  $('form-offline').hidden = !offline;
}


// Opens the form on `entry` (the copy shown), or for a new entry of template `type`.
export function openForm(entry, type = 'task') {
  form.reset();
  showError('');
  clearConflicts();
  $('template-field').hidden = entry !== null;
  const kept = $('f-kept-field');
  kept.hidden = true;
  if (entry) {
    editing = { id: entry.id, base: entry, shown: null };
    $('form-title').textContent = `Edit ${isKnown(entry.template_type) ? templateLabel(entry.template_type).toLowerCase() : 'entry'}`;
    useTitleLines(/[\r\n]/.test(entry.title));
    const details = asObject(entry.details);
    const inShape = detailsInShape(entry.template_type, entry.details);
    titleInput().value = entry.title;
    $('f-description').value = entry.description;
    $('f-tags').value = formatTags(entry.tags);
    $('f-date').value = localInputValue(entry.event_date);
    $('f-frequency').value = entry.frequency ?? '';
    $('f-place').value = inShape && typeof details.place === 'string' ? details.place : '';
    $('f-body').value = inShape && typeof details.body === 'string' ? details.body : '';
    $('f-done').checked = inShape && details.done === true;
    if (!inShape) {
      $('f-kept').value = JSON.stringify(entry.details, null, 2);
      kept.hidden = false;
    }
    editing.shown = inputValues();
  } else {
    editing = null;
    useTitleLines(false);
    $('form-title').textContent = 'New entry';
    form.elements.template.value = TEMPLATES[type] ? type : 'task';
    $('f-frequency').value = 'daily';
  }
  showFields();
  showSaveState();
  dialog.showModal();
  (entry ? titleInput() : form.querySelector('input[name=template]:checked')).focus();
}

form.addEventListener('change', (event) => {
  if (event.target.name === 'template') {
    showFields();
    if (event.target.value === 'habit' && !$('f-frequency').value) $('f-frequency').value = 'daily';
  }
});

// The edits of the fields whose inputs changed since the form opened.
function editsOf({ base, shown }) {
  const values = inputValues();
  const { fields } = template(base.template_type);
  const touched = (name) => values[name] !== shown[name];
  let after = base;
  const set = (field, value) => (after = { ...after, [field]: value });
  if (touched('title')) set('title', values.title);
  if (touched('description')) set('description', values.description);
  if (touched('tags')) set('tags', parseTags(values.tags));
  if (fields.includes('date') && touched('date')) set('event_date', timestampFromInput(values.date));
  if (fields.includes('frequency') && touched('frequency')) set('frequency', values.frequency.trim() || null);
  if (fields.includes('place') && touched('place')) set('details', withDetail(after.details, 'place', values.place));
  if (fields.includes('body') && touched('body')) set('details', withDetail(after.details, 'body', values.body));
  const edits = diffEdits(base, after);
  // Done merges onto the newest copy: marked done elsewhere too is no conflict.
  if (fields.includes('done') && touched('done')) edits.push(markDone(values.done, now()));
  return edits;
}

function newEntry() {
  const values = inputValues();
  const type = form.elements.template.value;
  const { fields } = template(type);
  return {
    template_type: type,
    title: values.title,
    description: values.description,
    tags: parseTags(values.tags),
    frequency: fields.includes('frequency') ? values.frequency.trim() || null : null,
    event_date: fields.includes('date') ? timestampFromInput(values.date) : null,
    details: newDetails(type, values),
  };
}

// ---- Conflicts

const LABELS = {
  title: 'Title',
  description: 'Description',
  tags: 'Tags',
  frequency: 'How often',
  event_date: 'Date',
  details: 'Details',
  'details.place': 'Place',
  'details.body': 'Body',
};

function describe(field, value) {
  if (value === undefined || value === null || value === '') return '(empty)';
  if (field === 'tags' && Array.isArray(value)) return formatTags(value) || '(none)';
  if (field === 'event_date') return formatTimestamp(value);
  return typeof value === 'string' ? value : JSON.stringify(value);
}

function clearConflicts() {
  conflicts = null;
  $('f-conflicts').hidden = true;
  $('f-conflict-list').replaceChildren();
}

function showConflicts(found, edits) {
  conflicts = { found, edits };
  const list = $('f-conflict-list');
  list.replaceChildren(
    ...found.map(({ edit, theirs }, i) => {
      const group = document.createElement('fieldset');
      group.className = 'conflict';
      const legend = document.createElement('legend');
      legend.textContent = LABELS[edit.field] ?? edit.field;
      group.append(legend);
      for (const [value, text, shownValue] of [
        ['theirs', 'Keep the one saved elsewhere: ', theirs],
        ['mine', 'Use mine: ', edit.to],
      ]) {
        const label = document.createElement('label');
        const radio = document.createElement('input');
        radio.type = 'radio';
        radio.name = `conflict-${i}`;
        radio.value = value;
        radio.required = true;
        const value_ = document.createElement('span');
        value_.className = 'conflict-value';
        value_.textContent = `“${describe(edit.field, shownValue)}”`;
        label.append(radio, ` ${text}`, value_);
        group.append(label);
      }
      return group;
    }),
  );
  $('f-conflicts').hidden = false;
  list.querySelector('input').focus();
}

// The edits once the person chose for every conflict: "mine" applies over what was saved
// elsewhere, "theirs" drops the edit.
function resolvedEdits() {
  const { found, edits } = conflicts;
  const choices = found.map((_, i) => form.elements[`conflict-${i}`].value);
  return edits.flatMap((edit) => {
    const at = found.findIndex((conflict) => conflict.edit === edit);
    if (at === -1) return [edit];
    return choices[at] === 'mine' ? [setField(edit.field, found[at].theirs, edit.to)] : [];
  });
}

// ---- Saving

form.addEventListener('submit', async (event) => {
  event.preventDefault();
  if (saving || !connection.online) return;
  saving = true;
  saveButton.setAttribute('aria-disabled', 'true');
  showError('');
  const title = titleInput().value;
  try {
    if (editing) {
      const edits = conflicts ? resolvedEdits() : editsOf(editing);
      clearConflicts();
      const result = edits.length ? await change(editing.id, edits) : { entry: editing.base };
      if (result.conflicts) {
        showConflicts(result.conflicts, edits);
        showError('Someone changed this entry elsewhere while you edited it. Choose which value to keep, then save again.');
        return;
      }
    } else {
      await create(newEntry());
    }
    dialog.close();
    announce(`Saved “${title}”.`);
    form.dispatchEvent(new CustomEvent('saved', { detail: { id: editing?.id } }));
  } catch (error) {
    if (!(error instanceof Error) || error.status === undefined) throw error;
    showError(error.message);
  } finally {
    saving = false;
    saveButton.removeAttribute('aria-disabled');
  }
});

$('form-cancel').addEventListener('click', () => dialog.close());
// Escape closes the form, but not while it waits for the server: the answer belongs in it.
dialog.addEventListener('cancel', (event) => {
  if (saving) event.preventDefault();
});
dialog.addEventListener('close', () => {
  editing = null;
  clearConflicts();
});

onConnection(showSaveState);

// The entry the form edits is gone from the server (deleted elsewhere): say so in the form.
store.subscribe(() => {
  if (editing && dialog.open && !store.get(editing.id)) {
    showError('This entry is no longer on the server: it was deleted, perhaps in another tab.');
  }
});

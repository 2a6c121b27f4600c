// The entry form: a new entry from a template, or an edit of one. An edit sends only what the
// person changed: a field whose input still shows what it showed when the form opened is not
// touched, so that titles with line breaks, tags with commas and details of any shape go back
// exactly as the server holds them. Details a known template does not expect are shown read-only
// ("kept as it is"). When a field the person changed was also changed elsewhere meanwhile, the
// form shows both values and the person chooses. A date is a day and, if given, a time: without
// one it is for the whole day (details.all_day names the day); quick picks set the day. An event
// may end (details.end); a task or an event may repeat (details.repeat: every N days, weeks on
// chosen weekdays, months on a day, the nth weekday or the last day, years; a task's again after
// done), the series counting from the date; a habit may have a target per period (details.target).
// Done on a repeating task ticks off the occurrence due, as the list's box does.
import { connection, create, change, onConnection } from './sync.js';
import { now } from './clock.js';
import { dateOfDay, dayKey, formatLongWeekday, formatTimestamp, isDayKey, localInputValues, nextWeekStart, startOfDay, timestampFromInputs, weekOf, weekdayName } from './dates.js';
import { dueOf, repeatOf } from './due.js';
import { complete, diffEdits, markDone, setField } from './edits.js';
import { WEEKDAYS, anchorText, monthlyChoices, readRepeat } from './repeats.js';
import { announce } from './messages.js';
import * as store from './store.js';
import { formatTags, parseTags } from './tags.js';
import { TEMPLATES, asObject, detailsInShape, isDone, isKnown, isPlainObject, newDetails, template, templateLabel, withDetail } from './templates.js';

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

// Whether the entry's details can take the keys this form sets (an object, or null): details
// kept as they are cannot, so a date then needs its time and a repeat cannot be set.
function detailsTakeKeys() {
  return !editing || detailsInShape(editing.base.template_type, editing.base.details);
}

function showFields() {
  const type = chosenTemplate();
  const { fields, date } = template(type);
  const takesKeys = detailsTakeKeys();
  for (const element of form.querySelectorAll('[data-field]')) {
    const name = element.dataset.field;
    element.hidden = !fields.includes(name) || (name === 'done' && !editing) || (['repeat', 'end'].includes(name) && !takesKeys);
  }
  $('f-date-label').textContent = date || 'Date';
  showRepeat();
  showTarget();
  // A new event needs its date; an event another client stored without one can be edited as it is.
  $('f-date').required = (type === 'event' && !editing) || ($('f-repeat-unit').value !== '' && fields.includes('repeat'));
  $('f-time').required = !takesKeys && $('f-date').value !== '';
  $('f-time-hint').textContent = $('f-time').required
    ? 'This entry keeps its details as they are, so its date needs a time.'
    : 'Without a time, it is for the whole day.';
  // An end needs a start, and an end time a start time.
  $('f-end-time').disabled = !$('f-time').value;
  $('f-done-hint').hidden = !(fields.includes('repeat') && $('f-repeat-unit').value !== '' && editing && !isDone(editing.base));
}

// The weekday boxes of a weekly repeat, in the order of the locale's week, made once.
function weekdayBoxes() {
  const list = $('f-repeat-day-list');
  if (list.childElementCount) return;
  const { firstDay } = weekOf();
  for (let i = 0; i < 7; i++) {
    const day = (firstDay + i) % 7;
    const label = document.createElement('label');
    label.className = 'check';
    label.innerHTML = `<input type="checkbox" name="repeat_day" value="${WEEKDAYS[day]}"> <abbr title="${weekdayName(day)}">${weekdayName(day, 'short')}</abbr>`;
    list.append(label);
  }
}

const ORDINAL_WORDS = ['', 'first', 'second', 'third', 'fourth', 'fifth'];

// The choices of a monthly or yearly repeat for the date shown: its day of the month, its weekday
// of the month ("the third Wednesday", "the last Wednesday"), the month's last day. The choice
// made stays when the date changes.
function showMonthChoices() {
  const select = $('f-repeat-on');
  const date = isDayKey($('f-date').value) ? dateOfDay($('f-date').value) : startOfDay(now());
  const { day, nth, weekday, lastWeekday } = monthlyChoices(date);
  const name = formatLongWeekday(date);
  const options = [['day', `day ${day}`], [`nth:${nth}`, `the ${ORDINAL_WORDS[nth]} ${name}`]];
  if (lastWeekday) options.push(['nth:-1', `the last ${name}`]);
  options.push(['last', 'the last day']);
  const current = select.value || select.dataset.wanted || 'day';
  select.replaceChildren(...options.map(([value, text]) => new Option(text, value)));
  select.value = options.some(([value]) => value === current) ? current : current.startsWith('nth') ? `nth:${nth}` : 'day';
}

function showRepeat() {
  const unit = $('f-repeat-unit').value;
  $('f-repeat-every-field').hidden = unit === '';
  const every = Number($('f-repeat-every').value) || 1;
  $('f-repeat-every-unit').textContent = unit ? `${unit}${every === 1 ? '' : 's'}` : '';
  const afterDone = unit !== '' && chosenTemplate() === 'task' && $('f-repeat-after').value === 'done';
  $('f-repeat-after-field').hidden = unit === '' || chosenTemplate() !== 'task';
  $('f-repeat-days').hidden = unit !== 'week' || afterDone;
  $('f-repeat-on-field').hidden = !(unit === 'month' || unit === 'year') || afterDone;
  if (!$('f-repeat-days').hidden) weekdayBoxes();
  if (!$('f-repeat-on-field').hidden) showMonthChoices();
}

// A daily habit may ask for many check-ins a day; a weekly one at most 7, a monthly one 28.
function showTarget() {
  const frequency = $('f-frequency').value.trim().toLowerCase();
  $('f-target').max = frequency === 'weekly' ? '7' : frequency === 'monthly' ? '28' : '99';
}

// What each input shows, read back from the inputs (which may have normalised the text).
function inputValues() {
  return {
    title: titleInput().value,
    description: $('f-description').value,
    tags: $('f-tags').value,
    date: $('f-date').value,
    time: $('f-time').value,
    repeatUnit: $('f-repeat-unit').value,
    repeatEvery: $('f-repeat-every').value,
    repeatDays: [...form.querySelectorAll('[name="repeat_day"]:checked')].map((box) => box.value).join(','),
    repeatOn: $('f-repeat-on-field').hidden ? '' : $('f-repeat-on').value,
    repeatAfter: $('f-repeat-after-field').hidden ? '' : $('f-repeat-after').value,
    endDate: $('f-end-date').value,
    endTime: $('f-end-time').disabled ? '' : $('f-end-time').value,
    frequency: $('f-frequency').value,
    target: $('f-target').value,
    place: $('f-place').value,
    body: $('f-body').value,
    done: $('f-done').checked,
  };
}

// The keys of details.repeat the form sets; others (written by another client) are kept.
const REPEAT_KEYS = ['every', 'unit', 'anchor', 'after', 'days', 'day', 'nth', 'weekday'];

// The repeat the inputs ask for, counting from the date they show, or null for "Never". `kept`
// is the repeat held so far, whose other keys stay.
function repeatValue(values, kept = null) {
  if (!values.repeatUnit || !isDayKey(values.date)) return null;
  const every = Math.max(1, Math.round(Number(values.repeatEvery) || 1));
  const repeat = Object.fromEntries(Object.entries(asObject(kept)).filter(([key]) => !REPEAT_KEYS.includes(key)));
  Object.assign(repeat, { every, unit: values.repeatUnit });
  const afterDone = values.repeatAfter === 'done';
  if (afterDone) repeat.after = 'done';
  else if (values.repeatUnit === 'week' && values.repeatDays) repeat.days = values.repeatDays.split(',');
  else if (values.repeatOn === 'last') repeat.day = 'last';
  else if (values.repeatOn.startsWith('nth:')) {
    repeat.nth = Number(values.repeatOn.slice(4));
    repeat.weekday = WEEKDAYS[dateOfDay(values.date).getDay()];
  }
  const start = timestampFromInputs(values.date, values.time);
  repeat.anchor = anchorText(values.time ? new Date(start) : dateOfDay(values.date), !values.time);
  return repeat;
}

// The end the inputs ask for: a day for a whole day (after its first), else a timestamp (an end
// time before the start time is on the next day); null without one. `error` when it is before
// the start.
function endValue(values) {
  if (!isDayKey(values.date) || (!values.endDate && !values.endTime)) return { end: null };
  if (!values.time) {
    if (!isDayKey(values.endDate) || values.endDate === values.date) return { end: null };
    return values.endDate > values.date ? { end: values.endDate } : { error: 'The end day comes before the first day.' };
  }
  const start = new Date(timestampFromInputs(values.date, values.time));
  let end;
  if (values.endDate && !values.endTime) end = startOfDay(dateOfDay(values.endDate), 1);
  else {
    end = new Date(timestampFromInputs(values.endDate || values.date, values.endTime));
    if (!values.endDate && end <= start) end = new Date(timestampFromInputs(dayKey(startOfDay(start, 1)), values.endTime));
  }
  return end > start ? { end: end.toISOString() } : { error: 'The end comes before the start.' };
}

function targetValue(values) {
  const target = Math.round(Number(values.target));
  return Number.isFinite(target) && target > 1 ? target : null;
}

// The body's direction, from its first letter, as dir="auto" would have it: set here because
// Chromium's dir="auto" reads the whole text on every change, seconds for a long one.
const RIGHT_TO_LEFT = /[\p{Script=Hebrew}\p{Script=Arabic}\p{Script=Syriac}\p{Script=Thaana}\p{Script=Nko}]/u;

function showBodyDirection() {
  const body = $('f-body');
  const letter = /\p{L}/u.exec(body.value.slice(0, 2000))?.[0];
  body.dir = letter && RIGHT_TO_LEFT.test(letter) ? 'rtl' : 'ltr';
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

// An end as the inputs show it: the last day of a whole day; the end's time, and its day when it
// is not the day of the start.
function showEnd(due) {
  const end = due?.end ?? null;
  $('f-end-date').value = end && (due.allDay || due.last !== due.day) ? due.last : '';
  $('f-end-time').value = end && !due.allDay ? localInputValues(end.toISOString()).time : '';
}

// A repeat's inputs; the weekdays of a weekly one.
function showRepeatValues(repeat) {
  $('f-repeat-unit').value = repeat?.unit ?? '';
  $('f-repeat-every').value = String(repeat?.every ?? 1);
  $('f-repeat-after').value = repeat?.afterDone ? 'done' : 'schedule';
  const on = repeat?.lastDay ? 'last' : repeat?.nth ? `nth:${repeat.nth}` : 'day';
  $('f-repeat-on').dataset.wanted = on;
  $('f-repeat-on').replaceChildren();
  weekdayBoxes();
  const days = new Set((repeat?.days ?? []).map((day) => WEEKDAYS[day]));
  for (const box of form.querySelectorAll('[name="repeat_day"]')) box.checked = days.has(box.value);
}

// Opens the form on `entry` (the copy shown), or for a new entry of template `type` (on `day`,
// "YYYY-MM-DD", when one is given).
export function openForm(entry, type = 'task', { day = null } = {}) {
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
    const due = dueOf(entry);
    const date = due?.allDay ? { date: due.day, time: '' } : localInputValues(entry.event_date);
    $('f-date').value = date.date;
    $('f-time').value = date.time;
    showEnd(due);
    const repeat = inShape ? readRepeat(details.repeat) : null;
    showRepeatValues(repeat);
    $('f-frequency').value = entry.frequency ?? '';
    $('f-target').value = inShape && Number.isInteger(details.target) ? String(details.target) : '1';
    $('f-place').value = inShape && typeof details.place === 'string' ? details.place : '';
    $('f-body').value = inShape && typeof details.body === 'string' ? details.body : '';
    $('f-done').checked = inShape && details.done === true;
    if (!inShape) {
      $('f-kept').value = JSON.stringify(entry.details, null, 2);
      kept.hidden = false;
    }
  } else {
    editing = null;
    useTitleLines(false);
    $('form-title').textContent = 'New entry';
    form.elements.template.value = TEMPLATES[type] ? type : 'task';
    $('f-frequency').value = 'daily';
    $('f-target').value = '1';
    showRepeatValues(null);
    if (isDayKey(day)) $('f-date').value = day;
  }
  showFields();
  // What the inputs show now, to tell later which of them the person changed.
  if (editing) editing.shown = inputValues();
  showBodyDirection();
  showSaveState();
  dialog.showModal();
  dialog.scrollTop = 0;
  titleInput().focus();
}

form.addEventListener('change', (event) => {
  if (event.target.name === 'template') {
    showFields();
    if (event.target.value === 'habit' && !$('f-frequency').value) $('f-frequency').value = 'daily';
  }
  if (['f-repeat-unit', 'f-date', 'f-time', 'f-repeat-after', 'f-frequency'].includes(event.target.id)) showFields();
  // A weekly repeat on no day chosen yet takes the weekday of the date.
  if (event.target.id === 'f-repeat-unit' && event.target.value === 'week' && isDayKey($('f-date').value)) {
    const boxes = [...form.querySelectorAll('[name="repeat_day"]')];
    if (!boxes.some((box) => box.checked)) {
      const mine = boxes.find((box) => box.value === WEEKDAYS[dateOfDay($('f-date').value).getDay()]);
      if (mine) mine.checked = true;
    }
  }
});
$('f-repeat-every').addEventListener('input', showRepeat);
$('f-body').addEventListener('input', showBodyDirection);

// Quick picks for the day: today, tomorrow, next week's first working day, no date. The time stays.
form.addEventListener('click', (event) => {
  const pick = event.target.closest('[data-pick]')?.dataset.pick;
  if (!pick) return;
  const today = startOfDay(now());
  const days = {
    today: () => today,
    tomorrow: () => startOfDay(today, 1),
    'next-week': () => nextWeekStart(today, weekOf()),
    none: () => null,
  };
  const day = days[pick]();
  $('f-date').value = day ? dayKey(day) : '';
  if (!day) $('f-time').value = '';
  showFields();
});

// The edits of the fields whose inputs changed since the form opened.
function editsOf({ base, shown }) {
  const values = inputValues();
  const { fields } = template(base.template_type);
  const touched = (name) => values[name] !== shown[name];
  let after = base;
  const set = (field, value) => (after = { ...after, [field]: value });
  const setDetail = (key, value) => set('details', withDetail(after.details, key, value));
  if (touched('title')) set('title', values.title);
  if (touched('description')) set('description', values.description);
  if (touched('tags')) set('tags', parseTags(values.tags));
  const dateTouched = touched('date') || touched('time');
  if (fields.includes('date') && dateTouched) {
    set('event_date', timestampFromInputs(values.date, values.time));
    // A whole day is named in details, where they can take it; a time takes the key away.
    if (isPlainObject(base.details) || base.details === null) {
      const allDay = Boolean(values.date && !values.time);
      if (allDay) setDetail('all_day', values.date);
      else if (Object.hasOwn(asObject(after.details), 'all_day')) setDetail('all_day', undefined);
    }
  }
  if (fields.includes('end') && detailsTakeKeys() && (dateTouched || touched('endDate') || touched('endTime'))) {
    const { end, error } = endValue(values);
    if (error) throw new FormError(error, 'f-end-date');
    if (end || Object.hasOwn(asObject(after.details), 'end')) setDetail('end', end ?? undefined);
  }
  // The repeat counts from the date: a new date is a new anchor.
  const repeatTouched = ['repeatUnit', 'repeatEvery', 'repeatDays', 'repeatOn', 'repeatAfter'].some(touched);
  if (fields.includes('repeat') && detailsTakeKeys() && (repeatTouched || (dateTouched && repeatOf(base)))) {
    setDetail('repeat', repeatValue(values, asObject(base.details).repeat) ?? undefined);
  }
  if (fields.includes('frequency') && touched('frequency')) set('frequency', values.frequency.trim() || null);
  if (fields.includes('target') && touched('target')) setDetail('target', targetValue(values) ?? undefined);
  if (fields.includes('place') && touched('place')) setDetail('place', values.place);
  if (fields.includes('body') && touched('body')) setDetail('body', values.body);
  // withDetail keeps a key set to undefined: it is taken out.
  if (isPlainObject(after.details)) {
    const details = { ...after.details };
    for (const key of Object.keys(details)) if (details[key] === undefined) delete details[key];
    after = { ...after, details };
  }
  const edits = diffEdits(base, after);
  // Done merges onto the newest copy: marked done elsewhere too is no conflict. On a repeating
  // task it ticks off the occurrence due, as the list's box does.
  if (fields.includes('done') && touched('done')) {
    if (values.done && repeatOf(after) && after.event_date !== null) edits.push(complete(after.event_date, now()));
    else edits.push(markDone(values.done, now()));
  }
  return edits;
}

// A value the form cannot save, said beside the input named.
class FormError extends Error {
  constructor(message, input) {
    super(message);
    this.input = input;
  }
}

function newEntry() {
  const values = inputValues();
  const type = form.elements.template.value;
  const { fields } = template(type);
  const dated = fields.includes('date');
  const { end, error } = fields.includes('end') ? endValue(values) : { end: null };
  if (error) throw new FormError(error, 'f-end-date');
  return {
    template_type: type,
    title: values.title,
    description: values.description,
    tags: parseTags(values.tags),
    frequency: fields.includes('frequency') ? values.frequency.trim() || null : null,
    event_date: dated ? timestampFromInputs(values.date, values.time) : null,
    details: newDetails(type, {
      ...values,
      day: dated && values.date && !values.time ? values.date : null,
      end,
      repeat: fields.includes('repeat') ? repeatValue(values) : null,
      target: fields.includes('target') ? targetValue(values) : null,
    }),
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
  'details.repeat': 'Repeats',
  'details.target': 'Target',
  'details.all_day': 'Whole day',
  'details.end': 'Ends',
};

function describe(field, value) {
  if (value === undefined || value === null || value === '') return '(empty)';
  if (field === 'tags' && Array.isArray(value)) return formatTags(value) || '(none)';
  if (field === 'event_date') return formatTimestamp(value, now());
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
        value_.dir = 'auto';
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
    if (error instanceof FormError) {
      showError(error.message);
      $(error.input).focus();
      return;
    }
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

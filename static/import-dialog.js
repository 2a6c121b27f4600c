// The import: a file chosen (orvanta's Export or an .ics), read and compared with the list before
// anything changes ("12 new, 3 already here and unchanged, 2 differ", what is left out and why,
// by index or line), the choice for entries that differ (keep mine, take theirs, both), then the
// changes one after the other with their progress, and at the end what the server refused, by
// index or line. Nothing is deleted. See import-plan.js for the plan itself.
import { ImportError, importSteps, planImport, planSummary, readImportFile } from './import-plan.js';
import * as messages from './messages.js';
import * as store from './store.js';
import { change, connection, create, load, refreshSoon } from './sync.js';

const $ = (id) => document.getElementById(id);
const dialog = $('import-dialog');
const picker = $('import-file');
const report = $('import-report');
const progress = $('import-progress');
const go = $('import-go');

let plan = null;
let running = false;
let stopped = false;

function listOf(items, className) {
  const list = document.createElement('ul');
  list.className = className;
  for (const { where, message } of items) {
    const item = document.createElement('li');
    const place = document.createElement('span');
    place.className = 'where';
    place.textContent = `${where[0].toUpperCase()}${where.slice(1)}: `;
    item.append(place, message);
    list.append(item);
  }
  return list;
}

function say(...parts) {
  report.replaceChildren(...parts.filter(Boolean).map((part) => (typeof part === 'string' ? Object.assign(document.createElement('p'), { textContent: part }) : part)));
}

export function openImport() {
  if (!connection.online) return;
  plan = null;
  picker.value = '';
  say('Choose a file from Export (.json) or a calendar file (.ics). Nothing changes before you confirm.');
  $('import-choice').hidden = true;
  progress.hidden = true;
  go.hidden = true;
  $('import-stop').hidden = true;
  $('import-close').textContent = 'Cancel';
  dialog.showModal();
  picker.focus();
}

picker.addEventListener('change', async () => {
  const file = picker.files[0];
  if (!file) return;
  plan = null;
  go.hidden = true;
  say(`Reading ${file.name}…`);
  try {
    const read = await readImportFile(await file.text());
    await load();
    plan = { ...(await planImport(read.items, store.list())), read, name: file.name };
  } catch (error) {
    if (!(error instanceof ImportError) && error.status === undefined) throw error;
    say(`Nothing can be imported from ${file.name}. ${error.message}`);
    return;
  }
  showPlan();
});

function showPlan() {
  const { read, differ } = plan;
  const notes = read.items.flatMap((item) => item.notes);
  const left = read.left;
  const differList = differ.slice(0, 20).map(({ item, fields }) => ({ where: item.where, message: `“${item.entry.title}” differs in ${fields.join(', ')}` }));
  say(
    `${plan.name}: ${planSummary(plan)}.`,
    left.length && `${left.length} left out:`,
    left.length && listOf(left, 'import-left'),
    notes.length && `${notes.length} to know:`,
    notes.length && listOf(notes, 'import-notes'),
    differ.length && listOf(differList, 'import-differ'),
    differ.length > 20 && `and ${differ.length - 20} more that differ.`,
  );
  $('import-choice').hidden = differ.length === 0;
  const steps = plan.fresh.length + differ.length;
  go.hidden = steps === 0;
  go.textContent = 'Import';
  if (steps === 0) report.append(Object.assign(document.createElement('p'), { textContent: 'There is nothing to import: the list holds all of it already.' }));
}

go.addEventListener('click', async () => {
  if (!plan || running) return;
  running = true;
  stopped = false;
  go.hidden = true;
  picker.disabled = true;
  $('import-stop').hidden = false;
  const choice = dialog.querySelector('[name="import-choice"]:checked')?.value ?? 'mine';
  const steps = await importSteps(plan, choice);
  const failed = [];
  let done = 0;
  progress.max = steps.length;
  progress.value = 0;
  progress.hidden = false;
  const tell = () => {
    $('import-progress-text').textContent = `${done.toLocaleString()} of ${steps.length.toLocaleString()} done`;
    progress.value = done;
  };
  tell();
  for (const step of steps) {
    if (stopped) break;
    try {
      if (step.kind === 'create') await create(step.entry);
      else {
        const result = await change(step.id, step.edits);
        if (result.conflicts) failed.push({ where: step.item.where, message: `“${step.item.entry.title}” was changed here meanwhile (${result.conflicts.map((c) => c.edit.field).join(', ')}): kept as it is` });
      }
      if (step.template) failed.push({ where: step.item.where, message: `“${step.item.entry.title}” keeps its template: an entry’s template cannot be changed` });
    } catch (error) {
      if (error.status === undefined) throw error;
      failed.push({ where: step.item.where, message: `“${step.item.entry.title}”: ${error.message}` });
      if (error.status === 0) break; // the server cannot be reached: the rest would fail too
    }
    done++;
    tell();
  }
  running = false;
  picker.disabled = false;
  $('import-stop').hidden = true;
  $('import-close').textContent = 'Close';
  refreshSoon(0);
  const what = `${done.toLocaleString()} of ${steps.length.toLocaleString()} changes made${stopped ? ' before you stopped it' : ''}.`;
  say(`Imported from ${plan.name}: ${what}`, failed.length && `${failed.length} not imported:`, failed.length && listOf(failed, 'import-failed'));
  messages.announce(`Import: ${what}`);
  plan = null;
});

$('import-stop').addEventListener('click', () => {
  stopped = true;
});
$('import-close').addEventListener('click', () => {
  if (running) stopped = true;
  else dialog.close();
});
dialog.addEventListener('cancel', (event) => {
  if (running) event.preventDefault();
});

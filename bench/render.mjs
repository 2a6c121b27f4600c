// Times the front-end in Debian's chromium against the real server, with COUNT generated entries
// (bench/gen_data.py), on a desktop (1280×800) and on a phone (360×740, the CPU slowed 4× through
// the DevTools protocol): the first entries painted, the longest task after that, scrolling, search
// keystrokes, a one-click done, switching view (the month view on its own too), and the DOM nodes
// and JavaScript heap in each view. The entries' dates are moved around today, and a fifth of the
// dated tasks and events repeat (aroundToday).
// Run by bench/render.sh, which gives it a private network namespace.
//
//   node bench/render.mjs ORVANTA_BINARY [--count N] [--loads N] [--before DIR] [--after DIR]
//                        [--profiles desktop,phone]
//
// --before DIR also measures the front-end in DIR (a static/ directory, e.g. an older commit's),
// and the table gives both; --after DIR measures DIR instead of static/. Every load after the first is a repeat visit in the same browser
// context, as a person opens the page again: whatever the page keeps (its service worker, the
// HTTP cache) serves it. The first load is reported on its own.
import { execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { BASE_URL, REPO, Server, launchBrowser } from '../tests/browser/harness.mjs';

const { values: options, positionals } = parseArgs({
  allowPositionals: true,
  options: {
    count: { type: 'string', default: '10000' },
    loads: { type: 'string', default: '5' },
    before: { type: 'string' },
    after: { type: 'string' },
    profiles: { type: 'string', default: 'desktop,phone' },
  },
});
const [binary] = positionals;
if (!binary) throw new Error('usage: node bench/render.mjs ORVANTA_BINARY [--count N] [--loads N] [--before DIR]');
process.env.ORVANTA_BINARY = resolve(binary);
const COUNT = Number(options.count);
const LOADS = Math.max(1, Number(options.loads));

const PROFILES = {
  desktop: { label: 'desktop', context: { viewport: { width: 1280, height: 800 } }, cpu: 1 },
  phone: {
    label: 'phone ×4',
    context: { viewport: { width: 360, height: 740 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true },
    cpu: 4,
  },
};
const profiles = options.profiles.split(',').map((name) => {
  if (!PROFILES[name]) throw new Error(`unknown profile ${name}`);
  return PROFILES[name];
});

// The figures, in the table's order: [key, label, unit, target desktop, target phone].
const METRICS = [
  ['firstPaint', 'First entries painted, from navigation start', 'ms', 400, 1200],
  ['firstVisit', 'the same on the first visit (nothing kept yet)', 'ms', null, null],
  ['longTask', 'Longest task in the 3 s after the first paint', 'ms', 100, 300],
  ['scrollP50', 'Scrolling 100 px a frame: p50 frame', 'ms', null, null],
  ['scrollP95', 'Scrolling 100 px a frame: p95 frame', 'ms', 20, 34],
  ['search', 'Search keystroke to its frame (the slowest of 12)', 'ms', 50, 150],
  ['doneShown', 'One-click done: shown', 'ms', 100, 100],
  ['doneSaved', 'One-click done: in data.json', 'ms', 300, 300],
  ['refreshTask', 'Longest task in the 2 s after the done', 'ms', null, null],
  ['switchView', 'Switching view (the slowest of list → agenda → month → habits → list)', 'ms', 100, 300],
  ['switchMonth', 'Switching to the month view', 'ms', 100, 300],
  ['nodes', 'DOM nodes, the most in any view', '', 5000, 5000],
  ['heap', 'JavaScript heap, the most in any view', 'MB', 30, 30],
];

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor((sorted.length - 1) / 2)];
};
const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// In the page, before its scripts: timing helpers. `afterFrame` resolves after the next frame is
// painted (a message posted from the frame's callback runs after its paint). `untilShown(check)`
// resolves at the first frame after which `check()` holds.
function instrument() {
  window.bench = { longTasks: [], firstPaint: null };
  new PerformanceObserver((list) => {
    for (const task of list.getEntries()) window.bench.longTasks.push({ start: task.startTime, duration: task.duration });
  }).observe({ type: 'longtask', buffered: true });
  const afterFrame = () =>
    new Promise((done) =>
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => done(performance.now());
        channel.port2.postMessage(0);
      }),
    );
  const untilShown = (check) =>
    new Promise((done) => {
      const poll = () =>
        requestAnimationFrame(() => {
          if (!check()) return poll();
          const channel = new MessageChannel();
          channel.port1.onmessage = () => done(performance.now());
          channel.port2.postMessage(0);
        });
      poll();
    });
  window.bench.afterFrame = afterFrame;
  window.bench.untilShown = untilShown;
  const rows = () => document.querySelectorAll('#view li[data-id]').length;
  untilShown(() => rows() > 0).then((time) => (window.bench.firstPaint = time));
  // Arms a measure of the next event of `type` (capture, before the page's own handlers): its
  // time stamp, and the first frame after which `check` holds; window.bench.measured resolves to
  // them.
  window.bench.measureNext = (type, check = () => true) => {
    window.bench.measured = new Promise((done) =>
      addEventListener(
        type,
        (event) => {
          const start = event.timeStamp;
          untilShown(check).then((end) => done({ start, end, duration: end - start, origin: performance.timeOrigin }));
        },
        { capture: true, once: true },
      ),
    );
  };
}

// The measure armed by measureNext(), or an error naming `what` when its frame has not come within
// a minute (a front-end that never shows what is waited for would hold the run for ever).
const MEASURE_LIMIT_MS = 60000;
async function measured(page, what) {
  let timer;
  const limit = new Promise((_, fail) => {
    timer = setTimeout(() => fail(new Error(`${what}: not shown within ${MEASURE_LIMIT_MS / 1000} s`)), MEASURE_LIMIT_MS);
  });
  try {
    return await Promise.race([page.evaluate(() => window.bench.measured), limit]);
  } finally {
    clearTimeout(timer);
  }
}

async function gcAndMetrics(cdp) {
  await cdp.send('HeapProfiler.collectGarbage');
  const { metrics } = await cdp.send('Performance.getMetrics');
  const get = (name) => metrics.find((metric) => metric.name === name)?.value ?? NaN;
  return { nodes: get('Nodes'), heap: get('JSHeapUsedSize') / 1e6 };
}

// The generated entries made to look like a person's list today: their dates moved by whole days
// so that they lie around today (from about a year ago to a year ahead: overdue tasks, this week,
// the coming months), and one habit in ten given check-ins over the last 90 days (a sixth of the
// generated entries are habits, more than a person keeps; check-ins for all of them would add a
// megabyte to the list). Times of day and every other byte stay as generated; the same seed gives
// the same list on the same day.
function aroundToday(entries) {
  let seed = 7;
  const random = () => {
    // mulberry32: a small generator that gives the same numbers for the same seed.
    seed = (seed + 0x6d2b79f5) | 0;
    let x = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    x = (x + Math.imul(x ^ (x >>> 7), 61 | x)) ^ x;
    return ((x ^ (x >>> 14)) >>> 0) / 2 ** 32;
  };
  const midpoint = Date.UTC(2023, 0, 1) + 360 * 86400000; // the middle of gen_data.py's dates
  const shift = Math.round((Date.now() - midpoint) / 86400000);
  const moved = (text) => {
    const day = new Date(`${text.slice(0, 10)}T00:00:00Z`);
    day.setUTCDate(day.getUTCDate() + shift);
    return `${day.toISOString().slice(0, 10)}${text.slice(10)}`;
  };
  const today = new Date();
  // Repeats for a fifth of the dated tasks not done and of the dated events (those also end 90
  // minutes later), so that the agenda and the month show their later occurrences.
  const RULES = [
    { every: 1, unit: 'day' },
    { every: 1, unit: 'week', days: ['mon', 'wed', 'fri'] },
    { every: 2, unit: 'week' },
    { every: 1, unit: 'month' },
    { every: 1, unit: 'month', nth: -1, weekday: 'fri' },
  ];
  let repeats = 0;
  return entries.map((entry) => {
    const changed = { ...entry };
    if (entry.event_date) changed.event_date = moved(entry.event_date);
    const repeating = (entry.template_type === 'task' && !entry.details.done) || entry.template_type === 'event';
    if (entry.event_date && repeating && random() < 0.2) {
      const repeat = RULES[repeats++ % RULES.length];
      changed.details = { ...entry.details, repeat, ...(entry.template_type === 'task' ? { completions: [] } : {}) };
      if (entry.template_type === 'event') changed.details.end = new Date(Date.parse(changed.event_date) + 90 * 60000).toISOString();
    }
    if (entry.template_type === 'habit' && random() < 0.1) {
      const share = 0.3 + 0.6 * random();
      const checkins = [];
      for (let back = 89; back >= 1; back--) {
        if (random() < share) checkins.push(new Date(today.getFullYear(), today.getMonth(), today.getDate() - back).toLocaleDateString('sv'));
      }
      changed.details = { ...entry.details, checkins };
    }
    return changed;
  });
}

// One page load and the interactions after it. Returns the figures of METRICS for this load.
async function measureLoad(page, cdp, dir) {
  const figures = {};
  const navigation = page.goto(BASE_URL);
  await navigation;
  await page.waitForFunction(() => window.bench.firstPaint !== null, null, { timeout: 60000 });
  figures.firstPaint = await page.evaluate(() => window.bench.firstPaint);
  await sleep(3000);
  figures.longTask = await page.evaluate(() => {
    const after = window.bench.longTasks.filter((task) => task.start >= window.bench.firstPaint && task.start < window.bench.firstPaint + 3000);
    return Math.max(0, ...after.map((task) => task.duration));
  });

  // Scrolling: 100 px in each of 80 frames; the frame times are the gaps between frames.
  const frames = await page.evaluate(
    () =>
      new Promise((done) => {
        scrollTo(0, 0);
        const times = [];
        const step = (time) => {
          times.push(time);
          if (times.length > 80) return done(times.slice(1).map((t, i) => t - times[i]));
          scrollBy(0, 100);
          requestAnimationFrame(step);
        };
        requestAnimationFrame(() => requestAnimationFrame(step));
      }),
  );
  figures.scrollP50 = percentile(frames.slice(1), 50);
  figures.scrollP95 = percentile(frames.slice(1), 95);
  await page.evaluate(() => scrollTo(0, 0));
  await page.evaluate(() => window.bench.afterFrame());

  // Search: "garden" typed one key at a time, then taken back with Backspace (on a phone whose
  // filters fold into a button, after opening them).
  const filterToggle = page.locator('#filter-toggle');
  if ((await filterToggle.count()) > 0 && (await filterToggle.isVisible())) await filterToggle.click();
  await page.locator('#filter-q').focus();
  const keys = [...'garden', ...Array(6).fill('Backspace')];
  let slowest = 0;
  for (const key of keys) {
    await page.evaluate(() => window.bench.measureNext('input'));
    await page.keyboard.press(key);
    slowest = Math.max(slowest, (await measured(page, `the search's key ${key}`)).duration);
  }
  figures.search = slowest;
  await page.locator('#filter-q').blur();
  if ((await filterToggle.count()) > 0 && (await filterToggle.isVisible())) await filterToggle.click();
  await page.evaluate(() => window.bench.afterFrame());

  // One-click done on the first task of the list not done yet that does not repeat (scrolled to,
  // as a windowed list has only the rows in sight).
  const box = page.locator('#view input[data-action="done"]:not(:checked):not([data-repeat])').first();
  for (let tries = 0; (await box.count()) === 0 && tries < 100; tries++) {
    await page.evaluate(() => scrollBy(0, innerHeight / 2));
    await page.evaluate(() => window.bench.afterFrame());
  }
  await box.scrollIntoViewIfNeeded();
  await page.evaluate(() => window.bench.afterFrame());
  const id = await box.evaluate((input) => input.closest('li[data-id]').dataset.id);
  const dataFile = join(dir, 'data.json');
  const before = statSync(dataFile).mtimeMs;
  await page.evaluate(
    (id) => window.bench.measureNext('click', () => document.querySelector(`#view li[data-id="${id}"]`)?.classList.contains('is-done')),
    id,
  );
  await box.click();
  let savedAt = null;
  for (const deadline = Date.now() + 10000; Date.now() < deadline; await sleep(2)) {
    if (statSync(dataFile).mtimeMs !== before) {
      savedAt = Date.now();
      break;
    }
  }
  const click = await measured(page, 'the done row');
  figures.doneShown = click.duration;
  figures.doneSaved = savedAt === null ? NaN : savedAt - (click.origin + click.start);
  const stored = JSON.parse(readFileSync(dataFile, 'utf8')).find((entry) => entry.id === id);
  if (stored?.details?.done !== true) throw new Error(`the done of ${id} is not in data.json`);
  await sleep(2000);
  figures.refreshTask = await page.evaluate((start) => {
    const after = window.bench.longTasks.filter((task) => task.start >= start);
    return Math.max(0, ...after.map((task) => task.duration));
  }, click.start);

  // Switching view by the navigation links, and the nodes and heap in each view once it is idle.
  // A front-end without a month view skips it. A view is shown once its title and its rows (or a
  // month cell's entries) are.
  const memory = [await gcAndMetrics(cdp)];
  let switchSlowest = 0;
  const hasMonth = (await page.getByRole('link', { name: 'Month', exact: true }).count()) > 0;
  const views = [['Agenda', 'Agenda'], ...(hasMonth ? [['Month', null]] : []), ['Habits', 'Habits'], ['List', 'Entries']];
  for (const [link, title] of views) {
    await page.evaluate(
      (title) =>
        window.bench.measureNext(
          'click',
          () =>
            (title === null ? document.getElementById('view').dataset.view === 'month' : document.getElementById('view-title').textContent === title) &&
            document.querySelector('#view li[data-id], #view .cell-entry'),
        ),
      title,
    );
    await page.getByRole('link', { name: link, exact: true }).click();
    const { duration } = await measured(page, `the ${link} view`);
    switchSlowest = Math.max(switchSlowest, duration);
    if (link === 'Month') figures.switchMonth = duration;
    await sleep(500);
    memory.push(await gcAndMetrics(cdp));
  }
  figures.switchView = switchSlowest;
  figures.switchMonth ??= NaN;
  figures.nodes = Math.max(...memory.map((m) => m.nodes));
  figures.heap = Math.max(...memory.map((m) => m.heap));
  return figures;
}

// All loads of one front-end in one profile: the first visit, then LOADS repeat visits.
async function measureProfile(browser, staticDir, profile) {
  const dir = mkdtempSync(join(tmpdir(), 'orvanta-render-'));
  cpSync(staticDir, join(dir, 'static'), { recursive: true });
  execFileSync('python3', [join(REPO, 'bench/gen_data.py'), String(COUNT), dir]);
  rmSync(join(dir, 'db.json'));
  writeFileSync(join(dir, 'data.json'), JSON.stringify(aroundToday(JSON.parse(readFileSync(join(dir, 'data.json'), 'utf8'))), null, 2));
  const pristine = readFileSync(join(dir, 'data.json'));
  const server = new Server(dir);
  await server.start();
  const context = await browser.newContext(profile.context);
  try {
    const page = await context.newPage();
    page.on('pageerror', (error) => console.error(`page error: ${error.message}`));
    await page.addInitScript(instrument);
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    if (profile.cpu > 1) await cdp.send('Emulation.setCPUThrottlingRate', { rate: profile.cpu });
    const loads = [];
    for (let load = 0; load <= LOADS; load++) {
      const figures = await measureLoad(page, cdp, dir);
      console.error(
        `${profile.label}, load ${load}: ${Object.entries(figures)
          .map(([key, value]) => `${key} ${value.toFixed(1)}`)
          .join(', ')}`,
      );
      loads.push(figures);
      // The next load starts from the same entries (the done is taken back on the server).
      await server.stop();
      writeFileSync(join(dir, 'data.json'), pristine);
      await server.start();
    }
    const [first, ...repeats] = loads;
    const result = { firstVisit: first.firstPaint };
    for (const [key] of METRICS) if (key !== 'firstVisit') result[key] = median(repeats.map((figures) => figures[key]));
    return result;
  } finally {
    await context.close();
    await server.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}

const fronts = [];
if (options.before) fronts.push(['before', resolve(options.before)]);
fronts.push(['after', resolve(options.after ?? join(REPO, 'static'))]);

const browser = await launchBrowser();
const results = {}; // front -> profile label -> figures
try {
  for (const [front, staticDir] of fronts) {
    results[front] = {};
    for (const profile of profiles) results[front][profile.label] = await measureProfile(browser, staticDir, profile);
  }
} finally {
  await browser.close();
}

const version = execFileSync(process.env.ORVANTA_CHROMIUM ?? 'chromium', ['--version'], { stdio: ['ignore', 'pipe', 'ignore'] })
  .toString()
  .trim();
const format = (value, unit) => {
  if (!Number.isFinite(value)) return '–';
  const text = value >= 1000 ? Math.round(value).toLocaleString('en-US') : value.toFixed(unit === 'MB' ? 1 : value < 100 ? 1 : 0);
  return unit ? `${text} ${unit}` : text;
};
console.log(
  `${COUNT.toLocaleString('en-US')} generated entries; ${version}; load average ${loadavg()
    .map((n) => n.toFixed(1))
    .join(' ')} on ${cpus().length} CPUs; median of ${LOADS} repeat visits after a first one`,
);
console.log('');
const header = ['Figure'];
for (const profile of profiles) {
  for (const [front] of fronts) header.push(`${profile.label}${fronts.length > 1 ? `, ${front}` : ''}`);
  header.push(`${profile.label} target`);
}
console.log(`| ${header.join(' | ')} |`);
console.log(`|${header.map(() => '---').join('|')}|`);
for (const [key, label, unit, targetDesktop, targetPhone] of METRICS) {
  const cells = [label];
  for (const profile of profiles) {
    for (const [front] of fronts) cells.push(format(results[front][profile.label][key], unit));
    const target = profile.cpu > 1 ? targetPhone : targetDesktop;
    if (target === null) cells.push('–');
    else {
      const met = results.after[profile.label][key] <= target;
      cells.push(`≤ ${format(target, unit).replace(".0 ", " ")}${met ? '' : ' (**not met**)'}`);
    }
  }
  console.log(`| ${cells.join(' | ')} |`);
}

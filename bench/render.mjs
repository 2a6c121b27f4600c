// Times the front-end in Debian's chromium against the real server: the first render of a list of
// COUNT generated entries after a page load, and searches in it, and sizes what the page loads.
// Run by bench/render.sh.
//
//   node bench/render.mjs ORVANTA_BINARY [COUNT ...]      (default counts: 1000 10000)
import { execFileSync } from 'node:child_process';
import { readdirSync, statSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { BASE_URL, REPO, Server, launchBrowser, makeAppDir, removeAppDir } from '../tests/browser/harness.mjs';

const [binary, ...countArgs] = process.argv.slice(2);
if (!binary) throw new Error('usage: node bench/render.mjs ORVANTA_BINARY [COUNT ...]');
process.env.ORVANTA_BINARY = binary;
const counts = countArgs.length ? countArgs.map(Number) : [1000, 10000];
const LOADS = 7;
const SEARCHES = 10;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const max = (values) => Math.max(...values);
const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;

function staticSize() {
  const dir = join(REPO, 'static');
  return readdirSync(dir).reduce((sum, name) => sum + statSync(join(dir, name)).size, 0);
}

// In the page, before its scripts: collect the page's render measures, and note when the list
// first shows entries and when it holds all `count` of them, and the next frame after each, with
// its style and layout.
function watchRenders(count) {
  // In the frame's own callback, with the style and layout it is about to do done now.
  const laidOut = () => {
    void document.body.offsetHeight;
    return performance.now();
  };
  window.renders = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) if (entry.name === 'render') window.renders.push(entry);
  }).observe({ type: 'measure' });
  new MutationObserver((_, observer) => {
    const shown = document.querySelectorAll('#view li.entry').length;
    if (shown > 0 && !window.firstShown) {
      window.firstShown = performance.now();
      requestAnimationFrame(() => (window.firstPainted = laidOut()));
    }
    if (shown !== count) return;
    observer.disconnect();
    window.allShown = performance.now();
    requestAnimationFrame(() => (window.painted = laidOut()));
  }).observe(document, { childList: true, subtree: true });
}

// Times from the start of the first render that showed entries.
function firstRender() {
  const first = window.renders.filter((r) => r.startTime + r.duration <= window.firstShown).at(-1);
  return {
    first: first.duration,
    firstPainted: window.firstPainted - first.startTime,
    all: window.allShown - first.startTime,
    painted: window.painted - first.startTime,
  };
}

// Typing a search that keeps a part of the entries, then clearing it; each with the style and
// layout it forces.
function timeSearches(times) {
  const input = document.getElementById('filter-q');
  const spent = { narrow: [], clear: [], kept: 0 };
  for (let i = 0; i < times; i++) {
    for (const [kind, value] of [['narrow', 'garden'], ['clear', '']]) {
      const start = performance.now();
      input.value = value;
      input.dispatchEvent(new Event('input'));
      void document.body.offsetHeight;
      spent[kind].push(performance.now() - start);
      if (kind === 'narrow') spent.kept = document.querySelectorAll('#view li.entry').length;
    }
  }
  return spent;
}

const browser = await launchBrowser();
const rows = [];
let loadedBytes = 0;
let loadedFiles = [];
try {
  for (const count of counts) {
    const dir = makeAppDir();
    execFileSync('python3', [join(REPO, 'bench/gen_data.py'), String(count), dir]);
    const server = new Server(dir);
    await server.start();
    try {
      const firsts = { first: [], firstPainted: [], all: [], painted: [] };
      const searches = { narrow: [], clear: [] };
      let kept = 0;
      for (let load = 0; load < LOADS; load++) {
        const page = await browser.newPage({ viewport: { width: 1280, height: 860 } });
        const files = new Map();
        page.on('response', async (response) => {
          if (!response.url().includes('/api/')) files.set(response.url(), (await response.body()).length);
        });
        await page.addInitScript(watchRenders, count);
        await page.goto(BASE_URL);
        await page.waitForFunction(() => window.painted);
        const first = await page.evaluate(firstRender);
        for (const key of Object.keys(firsts)) firsts[key].push(first[key]);
        console.error(
          `${count} entries, load ${load + 1}: first render ${first.first.toFixed(1)} ms, painted after ${first.firstPainted.toFixed(1)} ms; all in the page after ${first.all.toFixed(1)} ms, painted after ${first.painted.toFixed(1)} ms`,
        );
        const spent = await page.evaluate(timeSearches, SEARCHES);
        kept = spent.kept;
        searches.narrow.push(...spent.narrow);
        searches.clear.push(...spent.clear);
        loadedBytes = [...files.values()].reduce((a, b) => a + b, 0);
        loadedFiles = [...files.keys()].map((url) => new URL(url).pathname);
        await page.close();
      }
      rows.push([`${count} (search keeps ${kept})`, firsts.first, firsts.firstPainted, firsts.all, firsts.painted, searches.narrow, searches.clear]);
    } finally {
      await server.stop();
      removeAppDir(dir);
    }
  }
} finally {
  await browser.close();
}

const version = execFileSync(process.env.ORVANTA_CHROMIUM ?? 'chromium', ['--version']).toString().trim();
console.log(`static/: ${kib(staticSize())} in all; a page load fetches ${loadedFiles.length} files, ${kib(loadedBytes)} (${loadedFiles.join(' ')})`);
console.log(`${version}; load average ${loadavg().map((n) => n.toFixed(1)).join(' ')} on ${cpus().length} CPUs`);
console.log(`${LOADS} page loads per count, ${SEARCHES} searches in each; ms, median (max); the load figures from the start of the first render\n`);
console.log('| Entries | First render: script and DOM | its frame laid out | All entries in the page | their frame laid out | Search \"garden\" | Search cleared |');
console.log('|---|---|---|---|---|---|---|');
const cell = (values) => `${median(values).toFixed(1)} (${max(values).toFixed(1)})`;
for (const [count, ...figures] of rows) console.log(`| ${count} | ${figures.map(cell).join(' | ')} |`);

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

// In the page, before its scripts: once the first entry is in the list, note the next frame
// (style, layout and paint done).
function watchFirstRender() {
  new MutationObserver((_, observer) => {
    if (!document.querySelector('#view li')) return;
    observer.disconnect();
    requestAnimationFrame(() => setTimeout(() => (window.painted = performance.now())));
  }).observe(document, { childList: true, subtree: true });
}

// The page times its renders (the measure "render"): the first with entries, and until the frame.
function firstRender() {
  const [render] = performance.getEntriesByName('render');
  return { inDom: render.duration, painted: window.painted - render.startTime, started: render.startTime };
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
      const firsts = { inDom: [], painted: [] };
      const searches = { narrow: [], clear: [] };
      let kept = 0;
      for (let load = 0; load < LOADS; load++) {
        const page = await browser.newPage({ viewport: { width: 1280, height: 860 } });
        const files = new Map();
        page.on('response', async (response) => {
          if (!response.url().includes('/api/')) files.set(response.url(), (await response.body()).length);
        });
        await page.addInitScript(watchFirstRender);
        await page.goto(BASE_URL);
        await page.waitForFunction((n) => window.painted && document.querySelectorAll('#view li.entry').length === n, count);
        const first = await page.evaluate(firstRender);
        firsts.inDom.push(first.inDom);
        firsts.painted.push(first.painted);
        console.error(`${count} entries, load ${load + 1}: render at ${first.started.toFixed(0)} ms took ${first.inDom.toFixed(1)} ms, painted ${first.painted.toFixed(1)} ms after its start`);
        const spent = await page.evaluate(timeSearches, SEARCHES);
        kept = spent.kept;
        searches.narrow.push(...spent.narrow);
        searches.clear.push(...spent.clear);
        loadedBytes = [...files.values()].reduce((a, b) => a + b, 0);
        loadedFiles = [...files.keys()].map((url) => new URL(url).pathname);
        await page.close();
      }
      rows.push([`${count} (search keeps ${kept})`, firsts.inDom, firsts.painted, searches.narrow, searches.clear]);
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
console.log(`${LOADS} page loads per count, ${SEARCHES} searches in each; median (max) in ms\n`);
console.log('| Entries | First render: script and DOM | to the next frame | Search \"garden\" | Search cleared |');
console.log('|---|---|---|---|---|');
const cell = (values) => `${median(values).toFixed(1)} (${max(values).toFixed(1)})`;
for (const [count, ...figures] of rows) console.log(`| ${count} | ${figures.map(cell).join(' | ')} |`);

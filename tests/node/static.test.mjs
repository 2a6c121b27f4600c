// The page's hand-kept lists of its own files and views: the service worker's FILES, index.html's
// module preloads and the header's links, each against what static/ and views.js hold.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { test } from 'node:test';
import { VIEWS } from '../../static/views.js';

const STATIC = new URL('../../static/', import.meta.url);
const read = (name) => readFileSync(new URL(name, STATIC), 'utf8');
const files = readdirSync(STATIC).sort();
const all = (text, pattern) => [...text.matchAll(pattern)].map((match) => match[1]);
const html = read('index.html');

test("the service worker keeps every file of static/ but itself, the page as ./ and the large icon", () => {
  const list = read('sw.js').match(/const FILES = \[([^\]]*)\]/);
  assert.ok(list, 'FILES in sw.js');
  const kept = all(list[1], /'([^']+)'/g);
  assert.equal(new Set(kept).size, kept.length, 'no file twice');
  // icon-512.png is only for installing the app, which needs the server.
  const expected = ['./', ...files.filter((name) => !['index.html', 'sw.js', 'icon-512.png'].includes(name))];
  assert.deepEqual(kept.sort(), expected.sort());
});

test('index.html preloads every module but the one it runs and the service worker', () => {
  assert.deepEqual(all(html, /<script type="module" src="([^"]+)">/g), ['app.js']);
  const preloaded = all(html, /<link rel="modulepreload" href="([^"]+)">/g);
  assert.equal(new Set(preloaded).size, preloaded.length, 'no module twice');
  assert.deepEqual(preloaded.sort(), files.filter((name) => name.endsWith('.js') && !['app.js', 'sw.js'].includes(name)));
});

test("the header links to every view of views.js, in its order", () => {
  const nav = html.match(/<nav aria-label="Views">([\s\S]*?)<\/nav>/)[1];
  const links = [...nav.matchAll(/<a href="([^"]*)" data-view="([^"]*)">/g)].map(([, href, name]) => ({ href, name }));
  assert.deepEqual(
    links,
    VIEWS.map(({ name }, i) => ({ href: i === 0 ? '?' : `?view=${name}`, name })),
  );
});

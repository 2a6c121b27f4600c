// What the browser tests do with the page: a server in a fresh directory with the page open on it
// (openApp), waiting for a condition, and reading what the views show. Each test file calls
// useBrowser() once.
import assert from 'node:assert/strict';
import { after, before } from 'node:test';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { BASE_URL, Server, launchBrowser, makeAppDir, readData, removeAppDir } from './harness.mjs';

// The page's clock for every test: Wednesday 16 January 2030, 10:00 in Berlin (UTC+1).
export const NOW = new Date('2030-01-16T09:00:00Z');
export const TIMEZONE = 'Europe/Berlin';
export const DESKTOP = { width: 1280, height: 860 };
export const PHONE = { width: 360, height: 740 };

let browser;

export function useBrowser() {
  before(async () => {
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
  });
}

// A server in a fresh directory (seeded with `entries`, or given the data file's text as
// `dataText`) and a page on it, in `timezoneId` (Berlin unless given), its clock fixed at `now`
// (NOW unless given): every time the page reads goes through clock.js's now(), which reads the
// browser's clock. openTab() opens another page (a second tab) in the same browser context;
// openElsewhere(timezoneId) a page in a context of its own in another time zone (another
// person's browser). Uncaught errors in the pages fail the test.
export async function openApp(t, options = {}) {
  const { entries, path = '', locale = 'en-US', viewport = DESKTOP, colorScheme = 'light', phone = false, now = NOW, timezoneId = TIMEZONE } = options;
  const dir = makeAppDir(entries);
  if (options.dataText) writeFileSync(join(dir, 'data.json'), options.dataText);
  const server = new Server(dir);
  const errors = [];
  const contexts = [];
  t.after(async () => {
    for (const context of contexts) await context.close();
    await server.stop();
    removeAppDir(dir);
    assert.deepEqual(errors, [], 'errors in the page');
  });
  await server.start();
  const newContext = async (zone) => {
    const made = await browser.newContext({ locale, timezoneId: zone, viewport, colorScheme, isMobile: phone, hasTouch: phone });
    made.setDefaultTimeout(5000);
    contexts.push(made);
    return made;
  };
  const openIn = async (context, tabPath) => {
    const page = await context.newPage();
    page.on('pageerror', (error) => errors.push(error.message));
    await page.clock.setFixedTime(now);
    await page.goto(BASE_URL + tabPath);
    await loaded(page);
    return page;
  };
  const context = await newContext(timezoneId);
  const openTab = (tabPath = path) => openIn(context, tabPath);
  const openElsewhere = async (zone, tabPath = path) => openIn(await newContext(zone), tabPath);
  const page = await openTab();
  return { page, dir, server, context, openTab, openElsewhere };
}

export async function loaded(page) {
  await page.waitForFunction(() => !document.querySelector('#view')?.textContent.includes('Loading'));
}

// Retries `check` (which throws while its condition does not hold) for up to five seconds.
export async function until(check) {
  const deadline = Date.now() + 5000;
  for (;;) {
    try {
      return await check();
    } catch (error) {
      if (Date.now() > deadline) throw error;
      await new Promise((done) => setTimeout(done, 25));
    }
  }
}

// The data file's entry with this id.
export function stored(dir, id) {
  return (readData(dir) ?? []).find((e) => e.id === id);
}

// The titles the current view shows, in order.
export function titles(page) {
  return page.locator('#view .entry-title').evaluateAll((nodes) => nodes.map((node) => node.firstChild?.textContent ?? ''));
}

export function item(page, title) {
  return page.locator('#view li[data-id]').filter({ has: page.locator('.entry-title', { hasText: title }) });
}

export function dataTitles(dir) {
  return (readData(dir) ?? []).map((stored) => stored.title).sort();
}

export async function openNewForm(page, template) {
  await page.getByRole('button', { name: 'New entry' }).click();
  const dialog = page.getByRole('dialog', { name: 'New entry' });
  await dialog.getByRole('radio', { name: template }).check();
  return dialog;
}

export async function save(dialog) {
  await dialog.getByRole('button', { name: 'Save' }).click();
  await dialog.waitFor({ state: 'hidden' });
}


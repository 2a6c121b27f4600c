// Imported first by the tests of modules that read local time: the time zone of the browser tests
// (Berlin, UTC+1, daylight saving time from the last Sunday of March), whatever the machine's,
// unless the run is one of inZones' below. Node takes a change of TZ at once for Date; an Intl
// format keeps the zone it was made in, so texts of dates are tested in a process per zone.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

process.env.TZ = process.env.ORVANTA_TEST_ZONE ?? 'Europe/Berlin';

// The browser tests' clock: Wednesday 16 January 2030, 10:00 in Berlin.
export const NOW = new Date('2030-01-16T09:00:00Z');

// Runs `check` with the process in another time zone, then back in Berlin.
export function inZone(zone, check) {
  process.env.TZ = zone;
  try {
    return check();
  } finally {
    process.env.TZ = 'Europe/Berlin';
  }
}

// Two timestamp texts for the same instant (the server writes "Z" where the page writes ".000Z").
export const instant = (text) => (text === null ? null : new Date(text).getTime());

// Four zones far apart: Berlin and Auckland twelve hours apart, two in the Americas.
export const ZONES = ['Europe/Berlin', 'America/Sao_Paulo', 'America/Los_Angeles', 'Pacific/Auckland'];

// Runs a test file once per time zone, in American English (the texts of dates): the file calls
// inZones(zones, import.meta.url, body); run by `node --test`, it starts itself again for each
// zone, and in each of those runs body(zone) declares the tests.
export function inZones(zones, url, body) {
  const zone = process.env.ORVANTA_TEST_ZONE;
  if (zone) {
    body(zone);
    return;
  }
  for (const each of zones) {
    test(`in ${each}`, () => {
      // Without the test runner's own variable, which would make the run report to this one
      // in its protocol rather than in text with an exit status.
      const { NODE_TEST_CONTEXT, ...env } = process.env;
      const run = spawnSync(process.execPath, [...process.execArgv, '--test', '--test-reporter=tap', fileURLToPath(url)], {
        env: { ...env, TZ: each, ORVANTA_TEST_ZONE: each, LC_ALL: 'en_US.UTF-8' },
        encoding: 'utf8',
      });
      // The report of each failed test: from its "not ok" line to the end of its details.
      const failed = run.stdout.match(/^\s*not ok [^]*?^\s*\.\.\.$/gm) ?? [];
      assert.equal(run.status, 0, `${failed.join('\n')}\n${run.stderr}`);
    });
  }
}

// The local midnight starting a day ("2030-01-20") in this process's zone.
export function midnight(day) {
  const [year, month, date] = day.split('-').map(Number);
  return new Date(year, month - 1, date);
}

// The local day of a Date, "YYYY-MM-DD".
export function dayOf(date) {
  return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;
}

// Runs a test file once per time zone: the file calls inZones(zones, import.meta.url, body); run
// by `node --test`, it starts itself again for each zone with TZ set (a process reads its zone
// once) and in American English (the texts of dates), and in each of those runs body(zone)
// declares the tests.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

export const ZONES = ['Europe/Berlin', 'America/Sao_Paulo', 'America/Los_Angeles', 'Pacific/Auckland'];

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
      const run = spawnSync(process.execPath, ['--test', '--test-reporter=tap', fileURLToPath(url)], {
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

// Imported first by the tests of modules that read local time: the time zone of the browser tests
// (Berlin, UTC+1, daylight saving time from the last Sunday of March), whatever the machine's.
// Node takes a change of TZ at once for Date; an Intl format keeps the zone it was made in.
process.env.TZ = 'Europe/Berlin';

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

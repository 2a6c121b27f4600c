// The page's clock: every part of the page that needs the current time asks now(), so that there is
// one place that decides what "now" is (the browser tests fix it through the browser's clock).
import { dayKey } from './dates.js';

export function now() {
  return new Date();
}

// Today as the person's calendar counts it, "YYYY-MM-DD" in local time.
export function today() {
  return dayKey(now());
}

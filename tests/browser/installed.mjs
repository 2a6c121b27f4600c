// Exits 0 when node_modules holds exactly the packages that package-lock.json pins.
import { readFileSync } from 'node:fs';

const read = (path) => JSON.parse(readFileSync(new URL(path, import.meta.url), 'utf8'));
const versions = (lock) =>
  Object.entries(lock.packages)
    .filter(([path]) => path !== '')
    .map(([path, info]) => `${path}@${info.version}`)
    .sort()
    .join('\n');
try {
  process.exit(versions(read('package-lock.json')) === versions(read('node_modules/.package-lock.json')) ? 0 : 1);
} catch {
  process.exit(1);
}

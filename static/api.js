// The entries API as the page uses it: listing, creating, changing and deleting entries, with the
// entity tags that make a change apply only to the copy it was made on. Every failure becomes an
// ApiError whose message can be shown to the person as it stands. No DOM here.

const BASE = 'api/entries';
const LIMIT = '2 MiB'; // the largest request body the server accepts

export class ApiError extends Error {
  constructor(message, status, serverText = '') {
    super(message);
    this.status = status; // 0 when the server could not be reached
    this.serverText = serverText;
  }
}

// An entry's entity tag, as the server compares it in If-Match: its updated_at, or its created_at
// while it was never changed, in double quotes.
export function entityTag(entry) {
  return `"${entry.updated_at ?? entry.created_at}"`;
}

// The texts of numbers that JavaScript would write back differently from the server: "2.0", "1e16",
// integers too long for a double. In the server's compact form a number follows ":", "," or "[";
// a match inside a string only costs the slower reading below.
const INEXACT_NUMBER = /[:,[]-?\d+(?:\.\d*0(?=[,\]}])|(?:\.\d+)?[eE])|[:,[]-?\d{16,}/;

// Reads the server's JSON text. Numbers are read as JavaScript numbers, except those it would write
// back differently, which are kept as their own text (JSON.rawJSON), so that a value nobody
// changed goes back to the server byte for byte.
export function readJson(text) {
  if (!INEXACT_NUMBER.test(text)) return JSON.parse(text);
  return JSON.parse(text, (key, value, context) =>
    typeof value === 'number' && context?.source !== undefined && JSON.stringify(value) !== context.source
      ? JSON.rawJSON(context.source)
      : value,
  );
}

function describeFailure(status, statusText, text) {
  switch (status) {
    case 404:
      return 'This entry is no longer on the server: it was deleted, perhaps in another tab.';
    case 413:
      return `This entry is larger than the ${LIMIT} the server accepts.${text ? ` The server said: “${text}”` : ''}`;
    case 412:
      return 'This entry was changed elsewhere in the meantime.';
    default:
      return text || `The server answered ${status} ${statusText}`.trim() + '.';
  }
}

async function call(method, path, { body, ifMatch, keepalive = false } = {}) {
  const init = { method, keepalive, headers: {} };
  if (body !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  if (ifMatch) init.headers['If-Match'] = ifMatch;
  let response;
  try {
    response = await fetch(path, init);
  } catch {
    const what = method === 'GET' ? 'The entries could not be loaded' : 'Nothing was saved';
    throw new ApiError(`The server could not be reached. ${what}; try again once it runs.`, 0);
  }
  if (!response.ok) {
    const text = (await response.text().catch(() => '')).trim();
    throw new ApiError(describeFailure(response.status, response.statusText, text), response.status, text);
  }
  return response;
}

// The list, newest first. `fromCache` tells that the server could not be reached and the service
// worker answered with the last list it kept; `loadedAt` is when the server sent that list.
export async function listEntries() {
  const response = await call('GET', BASE);
  const text = await response.text();
  let entries;
  try {
    entries = readJson(text);
  } catch {
    throw new ApiError('The server sent a list of entries that could not be read.', response.status);
  }
  if (!Array.isArray(entries)) throw new ApiError('The server sent something other than a list of entries.', response.status);
  const date = new Date(response.headers.get('date') ?? NaN);
  return {
    entries,
    fromCache: response.headers.get('x-orvanta-from-cache') === '1',
    loadedAt: Number.isNaN(date.getTime()) ? null : date,
  };
}

// The list exactly as the server sends it, for an export.
export async function listText() {
  const response = await call('GET', BASE);
  return { text: await response.text(), fromCache: response.headers.get('x-orvanta-from-cache') === '1' };
}

// Creates an entry; the answer is the entry as stored.
export async function createEntry(entry) {
  const response = await call('POST', BASE, { body: entry });
  return readJson(await response.text());
}

// Replaces the entry's fields with `entry`'s if the server still holds the copy tagged `tag`.
// Returns the new updated_at, from the answer's entity tag (null when the server sent none).
export async function updateEntry(entry, tag) {
  const response = await call('PUT', `${BASE}/${encodeURIComponent(entry.id)}`, { body: entry, ifMatch: tag });
  const etag = response.headers.get('etag');
  return etag && /^"[^"]*"$/.test(etag) ? etag.slice(1, -1) : null;
}

// Deletes every entry with this id if the first of them is still the copy tagged `tag`.
// `keepalive` lets the request outlive the page (sent as it closes).
export async function deleteEntry(id, tag, { keepalive = false } = {}) {
  await call('DELETE', `${BASE}/${encodeURIComponent(id)}`, { ifMatch: tag, keepalive });
}

// An id in the forms the server reads ("0a1b…-…", in braces, after "urn:uuid:", or 32 digits
// alone, in either case) as the server writes it, or null for a text that is no id.
export function canonicalId(text) {
  if (typeof text !== 'string') return null;
  const inner = /^\{(.*)\}$/.exec(text)?.[1] ?? (text.startsWith('urn:uuid:') ? text.slice(9) : text);
  const match = /^([0-9a-f]{8})-?([0-9a-f]{4})-?([0-9a-f]{4})-?([0-9a-f]{4})-?([0-9a-f]{12})$/i.exec(inner);
  if (!match || (inner.includes('-') ? inner.length !== 36 : inner.length !== 32 || inner !== text)) return null;
  return match.slice(1).join('-').toLowerCase();
}

// The entries API as the page uses it. Every failure becomes an ApiError whose message can be shown
// to the person as it stands: the server's own plain-text answer when it gave one.

const BASE = 'api/entries';

export class ApiError extends Error {
  constructor(message, status) {
    super(message);
    this.status = status; // 0 when the server could not be reached
  }
}

async function call(method, path, body) {
  const init = { method };
  if (body !== undefined) {
    init.headers = { 'Content-Type': 'application/json' };
    init.body = JSON.stringify(body);
  }
  let response;
  try {
    response = await fetch(path, init);
  } catch {
    const what = method === 'GET' ? 'The entries could not be loaded' : 'Nothing was saved';
    throw new ApiError(`The server could not be reached. ${what}; try again once it runs.`, 0);
  }
  if (!response.ok) {
    const text = await response.text().catch(() => '');
    throw new ApiError(text.trim() || describeStatus(response), response.status);
  }
  return response;
}

function describeStatus(response) {
  if (response.status === 404) {
    return 'This entry is no longer on the server: it was deleted, perhaps in another tab.';
  }
  return `The server answered ${response.status} ${response.statusText}`.trim() + '.';
}

export async function listEntries() {
  const response = await call('GET', BASE);
  try {
    return await response.json();
  } catch {
    throw new ApiError('The server sent a list of entries that could not be read.', response.status);
  }
}

export async function createEntry(entry) {
  await call('POST', BASE, entry);
}

// Sends the whole entry: fields left out of a PUT would be reset on the server.
export async function updateEntry(entry) {
  await call('PUT', `${BASE}/${encodeURIComponent(entry.id)}`, entry);
}

export async function deleteEntry(id) {
  await call('DELETE', `${BASE}/${encodeURIComponent(id)}`);
}

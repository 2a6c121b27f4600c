// The server's JSON read so that a value nobody changed goes back byte for byte: numbers that
// JavaScript would write otherwise are kept as their own text. (JSON.rawJSON: Node 21 and later,
// or Node 20 with --harmony-json-parse-with-source, as scripts/browser_test.sh runs it.)
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { readJson } from '../../static/api.js';

test('numbers JavaScript would write otherwise come back as the server wrote them; the others are numbers', () => {
  assert.equal(typeof JSON.rawJSON, 'function', 'JSON.rawJSON is missing: run node with --harmony-json-parse-with-source');
  for (const text of [
    '[{"ratio":1.0,"big":12345678901234567890,"n":3,"half":0.5,"e":1e16,"tail":2.50,"zero":-0.0}]',
    '{"list":[1.0,[1E2,-7]],"text":"a:1.0, [12345678901234567890","exact":1.5e-7}',
    '[1,2.5,"1.0",9007199254740991]',
  ]) {
    const value = readJson(text);
    assert.equal(JSON.stringify(value), text, text);
  }
  const [entry] = readJson('[{"ratio":1.0,"n":3,"half":0.5,"big":123456789012345678}]');
  assert.deepEqual([entry.n, entry.half], [3, 0.5]);
  assert.ok(JSON.isRawJSON(entry.ratio) && JSON.isRawJSON(entry.big));
  assert.deepEqual(readJson('{"s":"x,1.0"}'), { s: 'x,1.0' });
});

// The pieces of a row that keep long texts short: a long description is clamped with "more" (and
// only its start is in the page), a long row of tags shows the first few and "+N", the tag
// filtered by among them; what the person opened stays open.
import './zone.mjs';
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { descriptionPart, tagList, toggleOpened } from '../../static/parts.js';

test('a long description is clamped with "more", and shown whole once opened', () => {
  assert.equal(descriptionPart({ id: 'a', description: 'Semi-skimmed' }), '<p class="description" dir="auto">Semi-skimmed</p>');
  assert.equal(descriptionPart({ id: 'a', description: '' }), '');
  const long = { id: 'b', description: 'x'.repeat(1_000_000) };
  const clamped = descriptionPart(long);
  assert.match(clamped, /class="description clamped"/);
  assert.match(clamped, /aria-expanded="false"[^>]*>more</);
  assert.ok(clamped.length < 2000, 'only the start of a long text is in the page');
  // Four short lines are long too: three show.
  assert.match(descriptionPart({ id: 'c', description: 'a\nb\nc\nd' }), /clamped/);
  assert.equal(toggleOpened('description', 'b'), true);
  const open = descriptionPart(long);
  assert.match(open, /aria-expanded="true"[^>]*>less</);
  assert.ok(open.length > 1_000_000);
  assert.equal(toggleOpened('description', 'b'), false);
});

test('a long row of tags shows the first six and "+N", keeping the one filtered by', () => {
  const tags = Array.from({ length: 200 }, (_, i) => `tag${i}`);
  const shown = (html) => [...html.matchAll(/data-tag="([^"]+)"/g)].map((match) => match[1]);
  assert.deepEqual(shown(tagList(tags, '', 'a')), tags.slice(0, 6));
  assert.match(tagList(tags, '', 'a'), />\+194</);
  assert.deepEqual(shown(tagList(tags, 'tag150', 'a')), [...tags.slice(0, 5), 'tag150']);
  // Seven tags are shown as they are: "+1" would hide only one.
  assert.deepEqual(shown(tagList(tags.slice(0, 7), '', 'a')), tags.slice(0, 7));
  toggleOpened('tags', 'a');
  assert.equal(shown(tagList(tags, '', 'a')).length, 200);
  assert.match(tagList(tags, '', 'a'), />Fewer</);
});

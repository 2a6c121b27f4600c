// Tags as the form shows and reads them.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { formatTags, parseTags } from '../../static/tags.js';

test('tags read from the text the form shows, trimmed, without empties or repeats', () => {
  for (const [text, tags] of [
    [' home, errands ,home,', ['home', 'errands']],
    ['"a, b", home', ['a, b', 'home']],
    ['"say ""hi""", x', ['say "hi"', 'x']],
    ['"a, b" c, d', ['a, b c', 'd']], // what follows the closing quote belongs to the tag
    ['"open, end', ['open, end']],
    [' , ,', []],
  ]) {
    assert.deepEqual(parseTags(text), tags, text);
  }
});

test('every list of tags is written so that it reads back the same', () => {
  for (const tags of [['home', 'errands'], ['a,b', 'home'], ['"quoted"', 'say "hi"'], [' padded ', 'x'], []]) {
    assert.deepEqual(parseTags(formatTags(tags)), tags, JSON.stringify(tags));
  }
  assert.equal(formatTags(['a,b', 'home']), '"a,b", home');
});

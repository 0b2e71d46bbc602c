// The page's pure parts without a browser: selection ranges and the gestures' journal text; the quoting
// of an edit text is checked against the journal parser through `qelhost replay`.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { editGesture, selectGesture } from '../../app/web/src/gesture.js';
import { contains, count, toggled, withRange } from '../../app/web/src/selection.js';
import { example, replay } from './support.mjs';

test('ranges: adding, toggling, looking up', () => {
  const cases = [
    // [ranges, first, last, expected]
    [[], 3, 3, [[3, 3]]],
    [[[1, 2]], 3, 4, [[1, 4]]],
    [[[1, 2]], 4, 5, [[1, 2], [4, 5]]],
    [[[5, 6]], 3, 4, [[3, 6]]],
    [[[1, 2], [8, 9]], 4, 5, [[1, 2], [4, 5], [8, 9]]],
    [[[1, 2], [6, 9]], 9, 3, [[1, 9]]],
    [[[0, 0], [4, 4], [8, 8]], 2, 6, [[0, 0], [2, 6], [8, 8]]],
    [[[0, 10]], 2, 6, [[0, 10]]],
  ];
  for (const [ranges, first, last, expected] of cases) {
    assert.deepEqual(withRange(ranges, first, last), expected, `${JSON.stringify(ranges)} + ${first}..${last}`);
  }
  const toggles = [
    [[], 4, [[4, 4]]],
    [[[4, 4]], 4, []],
    [[[2, 6]], 4, [[2, 3], [5, 6]]],
    [[[2, 6]], 2, [[3, 6]]],
    [[[2, 6]], 6, [[2, 5]]],
    [[[2, 3], [5, 6]], 4, [[2, 6]]],
    [[[0, 0], [9, 9]], 5, [[0, 0], [5, 5], [9, 9]]],
  ];
  for (const [ranges, line, expected] of toggles) {
    assert.deepEqual(toggled(ranges, line), expected, `${JSON.stringify(ranges)} toggling ${line}`);
  }
  const ranges = [[0, 0], [3, 5], [9, 12]];
  assert.deepEqual([-1, 0, 1, 2, 3, 5, 6, 8, 9, 12, 13].map((line) => contains(ranges, line)),
    [false, true, false, false, true, true, false, false, true, true, false]);
  assert.equal(count(ranges), 8);
});

test('select names the ranges as ranges, which the journal reads back as the same lines', () => {
  assert.equal(selectGesture([]), 'select');
  assert.equal(selectGesture([[7, 7], [13, 16]]), 'select 7 13-16');
  assert.equal(selectGesture([[0, 89999]]), 'select 0-89999');
  // Every line of a 1,000,000-line list, every other line of 10,000: well inside a request's 64 KiB.
  assert.ok(selectGesture([[0, 999999]]).length < 20);
  const alternate = Array.from({ length: 5000 }, (_, i) => [2 * i, 2 * i]);
  assert.ok(JSON.stringify({ gesture: selectGesture(alternate) }).length < 64 * 1024);
  // What the session selects for it is what the ranges name.
  const { transcript } = replay(example, `${selectGesture([[2, 4], [9, 9], [13, 14]])}\n`);
  assert.match(transcript, /^> select 2-4 9 13-14$/m);
  assert.match(transcript, /selection=\{2,3,4,9,13,14\}/);
});

test('an edit text survives the journal whatever it holds', () => {
  const texts = ['Ø12 H7 ⌀ ±0.05', '  blanks at both ends  ', 'a "quoted" name', 'back\\slash\\', '# not a comment',
    '"', 'tab\there', 'x'];
  // Each text through the journal parser, read back from the saved document.
  for (const text of texts) {
    const one = JSON.parse(replay(example, `select 13\nactivate 2\n${editGesture(text)}\nok\n`).saved.toString('utf8'));
    assert.equal(one.connections[0].annotations.find((a) => a.id === 'journal-diameter').name, text, JSON.stringify(text));
  }
  assert.equal(editGesture('two\nlines'), 'edit "two lines"');
});

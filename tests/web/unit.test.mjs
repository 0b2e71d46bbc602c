// The page's pure parts without a browser: what a line of the list is, selection ranges, the gestures' journal text, and what the page
// counts of the work Cancel would lose; the quoting of an edit text is checked against the journal parser
// through `qelhost replay`.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { editGesture, selectGesture } from '../../app/web/src/gesture.js';
import { isAnnotationLine } from '../../app/web/src/lines.js';
import { contains, count, toggled, withRange } from '../../app/web/src/selection.js';
import { lostText, SessionWork } from '../../app/web/src/work.js';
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

test('what Cancel would lose, in words', () => {
  const cases = [
    [{}, ''],
    [{ removals: 1 }, '1 removal'],
    [{ renames: 2 }, '2 renames'],
    [{ removals: 2, renames: 1 }, '2 removals and 1 rename'],
    [{ generations: 1 }, '1 generation of dimensions'],
    [{ removals: 2, renames: 1, generations: 2, elsewhere: true }, '2 removals, 1 rename, 2 generations of dimensions and other changes to the list'],
    [{ elsewhere: true }, 'changes to the list'],
  ];
  for (const [stake, words] of cases) assert.equal(lostText(stake), words, JSON.stringify(stake));
});

// A page state with what the count reads of it.
const state = ({ lines = 0, removals = 0, pick = false, ended = null } = {}) => ({
  window: ended ? null : { type: 'Window', children: [{ type: 'TabPage', children: [{ type: 'MultiList', linesRevision: lines, children: [] }] }] },
  state: { awaitsPick: pick },
  removals: { count: removals },
  ended,
});

class MemoryStorage {
  constructor() {
    this.items = new Map();
  }

  getItem(key) {
    return this.items.has(key) ? this.items.get(key) : null;
  }

  setItem(key, value) {
    this.items.set(key, String(value));
  }
}

test('the work at stake as the states come: what this page did, what came from elsewhere, what a reload keeps', () => {
  // Each case: the states in turn, with what brought each ([state, how]), then the stake.
  const open = { source: 'open' };
  const elsewhere = { source: 'elsewhere' };
  const gesture = (line) => ({ source: 'gesture', gesture: line });
  const cases = [
    ['opened as the command opened', [[state(), open]], {}],
    ['a removal of its own', [[state(), open], [state({ lines: 5, removals: 1 }), gesture('click TPSMCXEditionRemove')]], { removals: 1 }],
    ['a commit of its own, counted by renamed()', [[state(), open], [state({ lines: 1 }), gesture('edit "X"')]], {}],
    ['a removal elsewhere', [[state(), open], [state({ lines: 3, removals: 1 }), elsewhere]], { removals: 1 }],
    ['the lines changed elsewhere', [[state(), open], [state({ lines: 1 }), elsewhere]], { elsewhere: true }],
    ['the lines changed by a gesture that is no edit', [[state(), open], [state({ lines: 1 }), gesture('select 2')]], { elsewhere: true }],
    ['a selection elsewhere', [[state(), open], [state(), elsewhere]], {}],
    ['a part picked', [[state(), open], [state({ pick: true }), gesture('click TPSMCXEditionGenerate')], [state(), gesture('pick P')]], { generations: 1 }],
    ['a part picked in another tab', [[state({ pick: true }), open], [state(), elsewhere]], { generations: 1 }],
    ['still picking', [[state(), open], [state({ pick: true }), gesture('click TPSMCXEditionGenerate')], [state({ pick: true }), gesture('pick P')]], {}],
    ['the lines changed before it opened', [[state({ lines: 4 }), open]], { elsewhere: true }],
    ['removals before it opened', [[state({ lines: 4, removals: 1 }), open]], { removals: 1 }],
  ];
  for (const [name, states, expected] of cases) {
    const work = new SessionWork(null, 'k');
    let previous = null;
    for (const [next, how] of states) {
      work.observe(previous, next, how);
      previous = next;
    }
    assert.deepEqual(work.stake(previous), { removals: 0, renames: 0, generations: 0, elsewhere: false, ...expected }, name);
  }

  // What the page counted comes back on a reload of the tab; lines changed meanwhile are said as such.
  const storage = new MemoryStorage();
  const first = new SessionWork(storage, 'session-1');
  first.observe(null, state(), { source: 'open' });
  first.observe(state(), state({ lines: 1 }), gesture('edit "X"'));
  first.renamed();
  first.observe(state({ lines: 1 }), state({ lines: 1, pick: true }), gesture('click TPSMCXEditionGenerate'));
  first.observe(state({ lines: 1, pick: true }), state({ lines: 1 }), gesture('pick P'));
  const reloaded = (key, now) => {
    const work = new SessionWork(storage, key);
    work.observe(null, now, { source: 'open' });
    return work.stake(now);
  };
  assert.deepEqual(reloaded('session-1', state({ lines: 1 })), { removals: 0, renames: 1, generations: 1, elsewhere: false });
  assert.deepEqual(reloaded('session-1', state({ lines: 2 })), { removals: 0, renames: 1, generations: 1, elsewhere: true });
  assert.deepEqual(reloaded('session-2', state({ lines: 1 })), { removals: 0, renames: 0, generations: 0, elsewhere: true });
  // A storage that refuses leaves the count to the page.
  const refusing = new SessionWork({ getItem: () => '{', setItem: () => { throw new Error('full'); } }, 'k');
  refusing.observe(null, state(), { source: 'open' });
  refusing.renamed();
  assert.deepEqual(refusing.stake(state()), { removals: 0, renames: 1, generations: 0, elsewhere: false });
});

test('lines: an annotation line is told from a geometry line whatever its name and kind', () => {
  const cell = (text, icon = '') => ({ text, icon });
  const line = (cells, geometry) => Object.assign(cells, geometry ? { geometry } : {});
  const cases = [
    // [what, cells, annotation line]
    ['a named annotation', line([cell(''), cell('', 'I_TPSStfPosition'), cell('⌖ 0.2 |A|'), cell('', 'I_McxPlanar')]), true],
    ['an annotation with no name and no alias', line([cell(''), cell('', 'I_D3M_StfDatum.bmp'), cell(''), cell('', 'I_McxPlanar')]), true],
    ['an annotation of a kind with no icon', line([cell(''), cell(''), cell('Thread'), cell('', 'I_McxCylindrical')]), true],
    ['an unnamed annotation of a kind with no icon', line([cell(''), cell(''), cell(''), cell('', 'I_McxCylindrical')]), true],
    ['an outdated annotation', line([cell(''), cell('', 'I_D3M_StfBasicDim.bmp'), cell(''), cell('Outdated - update required')]), true],
    ['a geometry line', line([cell(''), cell(''), cell(''), cell('Bearing bore', 'I_McxCylindrical')]), false],
    ['a geometry line the server names', line([cell(''), cell(''), cell(''), cell('Plane', 'I_McxPlanar')], ['face-12']), false],
    ['a line not read yet', null, false],
  ];
  for (const [what, cells, expected] of cases) assert.equal(isAnnotationLine(cells), expected, what);
});

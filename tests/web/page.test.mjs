// The page as a person uses it: headless Chromium on `qelhost serve` of the example document, each
// outcome compared with what `qelhost replay` of the same gestures gives.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import {
  clickLine,
  clickMenuItem,
  copyInto,
  doubleClickLine,
  example,
  goldenDir,
  idle,
  launchBrowser,
  listNode,
  openPage,
  pageState,
  replay,
  run,
  scratch,
  serve,
  shot,
  transcriptColumns,
  transcriptHighlight,
  transcriptLines,
  typeInEditor,
  withSession,
} from './support.mjs';

const TIMEOUT = 180000;
const fixturesDir = path.join(path.dirname(new URL(import.meta.url).pathname), 'fixtures');
const documentJson = JSON.parse(fs.readFileSync(example, 'utf8'));
const geometryIds = new Set(documentJson.geometry.map((g) => g.id));

// The geometry a transcript's highlighted paths end in: what the 3D view must light.
const litFromTranscript = (transcript) =>
  [...new Set(transcriptHighlight(transcript).map((p) => p[p.length - 1]))].filter((id) => geometryIds.has(id)).sort();

async function litGeometry(page) {
  return (await page.evaluate(() => window.qelTest.litGeometry())).sort();
}

test('the list shows the lines, icons and columns of the transcript', { timeout: TIMEOUT }, withSession(async ({ browser, server }) => {
  const { transcript } = replay(example, '');
  const expected = transcriptLines(transcript);
  assert.equal(expected.length, 22);
  const page = await openPage(browser, server, { height: 1000 });
  await shot(page, '01-listing');

  const shown = await page.evaluate(() => window.qelTest.shownLines());
  assert.deepEqual(
    shown.map(({ line, cells }) => ({ line, cells })),
    expected,
  );
  // Each icon the cells name is drawn, in the column shown, as a known symbol.
  const drawn = await page.$$eval('.list-row', (rows) =>
    rows
      .map((row) => ({
        line: Number(row.dataset.line),
        cells: [...row.querySelectorAll('.cell')].map((cell) => ({
          column: Number(cell.dataset.column),
          text: cell.querySelector('.cell-text') ? cell.querySelector('.cell-text').textContent : '',
          icon: cell.querySelector('.icon-box') ? cell.querySelector('.icon-box').dataset.icon : '',
          known: !cell.querySelector('.icon-unknown'),
          svg: Boolean(cell.querySelector('svg')),
          warning: cell.classList.contains('warning'),
        })),
      }))
      .sort((a, b) => a.line - b.line),
  );
  const columns = transcriptColumns(transcript);
  const shownColumns = columns.filter((c) => c.visibility === 1).map((c) => c.column);
  assert.deepEqual(shownColumns, [1, 2, 3]);
  assert.equal(drawn.length, expected.length);
  for (const row of drawn) {
    const cells = expected[row.line].cells;
    assert.deepEqual(row.cells.map((c) => c.column), shownColumns, `columns of line ${row.line}`);
    for (const cell of row.cells) {
      assert.equal(cell.text, cells[cell.column].text, `text of ${row.line}:${cell.column}`);
      assert.equal(cell.icon, cells[cell.column].icon, `icon of ${row.line}:${cell.column}`);
      assert.equal(cell.svg, cells[cell.column].icon !== '', `drawn icon of ${row.line}:${cell.column}`);
      assert.ok(cell.known, `icon ${cell.icon} of ${row.line}:${cell.column} is drawn as a symbol`);
    }
  }
  // The outdated annotation's text is shown as a warning, and it alone.
  const warnings = drawn.flatMap((row) => row.cells.filter((c) => c.warning).map((c) => `${row.line}:${c.column}`));
  assert.deepEqual(warnings, ['19:3']);
  // The column titles, as the state gives them.
  const titles = await page.$$eval('.column-title', (cells) => cells.map((cell) => cell.textContent));
  assert.deepEqual(titles, shownColumns.map((c) => columns[c].title));
  assert.deepEqual(await page.$eval('.tab', (tab) => tab.textContent), 'Annotations');
  assert.deepEqual(page.problems, []);
}));

test('selecting lines lights the geometry of the highlight set', { timeout: TIMEOUT }, withSession(async ({ browser, server }) => {
  const page = await openPage(browser, server);
  assert.deepEqual(await litGeometry(page), []);

  await clickLine(page, 7);
  const one = replay(example, 'select 7\n').transcript;
  let state = await pageState(page);
  assert.deepEqual(listNode(state).selection, [[7, 7]]);
  assert.deepEqual(await litGeometry(page), litFromTranscript(one));
  assert.ok((await litGeometry(page)).length > 0);
  assert.deepEqual(await litGeometry(page), [...state.highlighted.targets].filter((id) => geometryIds.has(id)).sort());
  await shot(page, '02-selection-highlighted');

  // Ctrl-click adds a line; Shift-click selects from the last clicked line, Ctrl-Shift-click adds that
  // range to the selection: one select gesture each.
  await clickLine(page, 13, { modifiers: ['Control'] });
  assert.deepEqual(listNode(await pageState(page)).selection, [[7, 7], [13, 13]]);
  await clickLine(page, 16, { modifiers: ['Shift'] });
  assert.deepEqual(listNode(await pageState(page)).selection, [[13, 16]]);
  await clickLine(page, 7, { modifiers: ['Control'] });
  await clickLine(page, 9, { modifiers: ['Control', 'Shift'] });
  state = await pageState(page);
  assert.deepEqual(listNode(state).selection, [[7, 9], [13, 16]]);
  const several = replay(example, 'select 7 8 9 13 14 15 16\n').transcript;
  assert.deepEqual(await litGeometry(page), litFromTranscript(several));
  await shot(page, '03-selection-extended');

  // Ctrl-click on a selected line takes it out; a plain click selects that line alone.
  await clickLine(page, 7, { modifiers: ['Control'] });
  assert.deepEqual(listNode(await pageState(page)).selection, [[8, 9], [13, 16]]);
  await clickLine(page, 3);
  assert.deepEqual(listNode(await pageState(page)).selection, [[3, 3]]);
  assert.deepEqual(await litGeometry(page), litFromTranscript(replay(example, 'select 3\n').transcript));
  // Ctrl-click on the only selected line clears the selection (an empty select): the 3D view goes out.
  await clickLine(page, 3, { modifiers: ['Control'] });
  assert.deepEqual(listNode(await pageState(page)).selection, []);
  assert.deepEqual(await litGeometry(page), []);
  assert.deepEqual(page.problems, []);
}));

test('right-click, Remove and OK save what the journal saves', { timeout: TIMEOUT }, withSession(async ({ browser, server, doc }) => {
  const page = await openPage(browser, server);
  await clickLine(page, 19, { button: 'right' });
  const items = await page.$$eval('.contextual-menu .menu-item', (buttons) =>
    buttons.map((b) => ({ name: b.dataset.name, text: b.textContent.trim() })),
  );
  assert.deepEqual(items, [{ name: 'TPSMCXEditionRemove', text: 'Remove' }]);
  assert.equal(listNode(await pageState(page)).contextualLine, 19);
  await shot(page, '04-contextual-menu', 'page-menu.png');
  await clickMenuItem(page, 'TPSMCXEditionRemove');
  assert.equal(await page.locator('.contextual-menu').count(), 0);
  // A geometry line offers nothing.
  await clickLine(page, 3, { button: 'right' });
  assert.equal(await page.locator('.contextual-menu .menu-item').count(), 0);
  await page.keyboard.press('Escape');
  await idle(page);
  assert.equal(await page.locator('.contextual-menu').count(), 0);

  await clickLine(page, 2, { button: 'right' });
  await clickMenuItem(page, 'TPSMCXEditionRemove');
  await shot(page, '05-removed');
  await page.click('#ok');
  await idle(page);
  const state = await pageState(page);
  assert.equal(state.ended.by, 'OK');
  assert.match(await page.textContent('#ended'), /ended with OK/);
  assert.match(await page.textContent('#ended'), /Saved /);
  await shot(page, '06-ended-ok');
  assert.deepEqual(fs.readFileSync(doc), fs.readFileSync(path.join(goldenDir, 'remove-two-ok.json')));
  const { code } = await server.exited;
  assert.equal(code, 0);
}));

test('a double-click renames in place; Escape cancels; any text survives', { timeout: TIMEOUT }, withSession(async ({ browser, server, doc }) => {
  const page = await openPage(browser, server);
  await clickLine(page, 13);
  await doubleClickLine(page, 13);
  assert.deepEqual(listNode(await pageState(page)).editing, { line: 13, column: 2 });
  await page.locator('.cell-editor').fill('Ø12 H7 ⌀ ±0.05');
  await shot(page, '07-editing');

  // Escape: the old name stays.
  await page.locator('.cell-editor').press('Escape');
  await idle(page);
  assert.equal(listNode(await pageState(page)).editing, null);
  let shown = await page.evaluate(() => window.qelTest.shownLines());
  assert.equal(shown[13].cells[2].text, 'Ø12 h6');

  // Blanks at the ends, quotes, a backslash and '#': the journal's quoting keeps them.
  const awkward = '  a "name" \\ # 1 ';
  await doubleClickLine(page, 13);
  await typeInEditor(page, awkward, 'Enter');
  shown = await page.evaluate(() => window.qelTest.shownLines());
  assert.equal(shown[13].cells[2].text, awkward);

  await doubleClickLine(page, 13);
  await typeInEditor(page, 'Ø12 H7 ⌀ ±0.05', 'Enter');
  shown = await page.evaluate(() => window.qelTest.shownLines());
  assert.equal(shown[13].cells[2].text, 'Ø12 H7 ⌀ ±0.05');
  await page.click('#ok');
  await idle(page);
  const expected = replay(example, fs.readFileSync(path.join(goldenDir, 'rename-non-ascii-ok.journal'), 'utf8')).saved;
  assert.deepEqual(fs.readFileSync(doc), expected);
}));

// A task panel's field commits what was typed when the person clicks elsewhere: on another line (which
// is then selected) or beside the list.
test('clicking away from the name being edited commits it', { timeout: TIMEOUT }, withSession(async ({ browser, server, dir }) => {
  const page = await openPage(browser, server);
  await clickLine(page, 13);
  await doubleClickLine(page, 13);
  await page.locator('.cell-editor').fill('Ø12 H8');
  await clickLine(page, 15);
  let state = await pageState(page);
  assert.equal(listNode(state).editing, null);
  assert.deepEqual(listNode(state).selection, [[15, 15]]);
  assert.equal((await page.evaluate(() => window.qelTest.shownLines()))[13].cells[2].text, 'Ø12 H8');
  await doubleClickLine(page, 15);
  await page.locator('.cell-editor').fill('Chamfer 30°');
  await page.click('#status');
  await idle(page);
  state = await pageState(page);
  assert.equal(listNode(state).editing, null);
  assert.equal((await page.evaluate(() => window.qelTest.shownLines()))[15].cells[2].text, 'Chamfer 30°');
  const recorded = fs.readFileSync(path.join(dir, 'session.journal'), 'utf8').split('\n').filter((l) => l && !l.startsWith('#'));
  assert.deepEqual(recorded, ['select 13', 'activate 2', 'edit Ø12 H8', 'select 15', 'activate 2', 'edit Chamfer 30°']);
}, { args: (dir) => ['--record', path.join(dir, 'session.journal')] }));

// The list fetches lines by blocks of 128: scrolled so that the last line drawn (overscan included) is the
// first of a block, that block is fetched and the line drawn.
test('the block whose first line is the last line drawn is fetched', { timeout: TIMEOUT }, async () => {
  const folder = scratch();
  const browser = await launchBrowser();
  let server;
  try {
    const doc = path.join(folder.dir, 'twenty.json');
    assert.equal(run(['generate', '--annotations', '20', '--out', doc]).code, 0);
    const expected = transcriptLines(replay(doc, '').transcript);
    assert.ok(expected.length > 140, `${expected.length} lines`);
    server = await serve(doc);
    const page = await openPage(browser, server);
    for (const boundary of [128]) {
      const range = await page.evaluate((b) => {
        const viewport = document.querySelector('.list-viewport');
        // The last line drawn is ceil((top + height) / 22) + 8.
        viewport.scrollTop = (b - 8) * 22 - viewport.clientHeight;
        return window.qelTest.drawnRange();
      }, boundary);
      assert.equal(range[1], boundary, `scrolled to draw up to line ${boundary}`);
      await idle(page);
      const shown = await page.evaluate(() => window.qelTest.shownLines());
      const last = shown.find((line) => line.line === boundary);
      assert.ok(last, `line ${boundary} is drawn`);
      assert.deepEqual(last.cells, expected[boundary].cells);
      assert.equal(await page.locator(`.list-row[data-line="${boundary}"].loading`).count(), 0);
      assert.deepEqual(shown.map((line) => line.line), Array.from({ length: range[1] - range[0] + 1 }, (_, i) => range[0] + i));
    }
  } finally {
    await browser.close();
    if (server) await server.stop();
    folder.remove();
  }
});

test('Cancel leaves the document byte for byte', { timeout: TIMEOUT }, withSession(async ({ browser, server, doc }) => {
  const before = fs.readFileSync(doc);
  const page = await openPage(browser, server);
  await clickLine(page, 19, { button: 'right' });
  await clickMenuItem(page, 'TPSMCXEditionRemove');
  await clickLine(page, 0);
  await doubleClickLine(page, 0);
  await typeInEditor(page, 'Datum A', 'Enter');
  await page.click('#cancel');
  await idle(page);
  const state = await pageState(page);
  assert.equal(state.ended.by, 'Cancel');
  assert.equal(state.ended.saved, null);
  assert.match(await page.textContent('#ended'), /Nothing was saved/);
  assert.equal(await page.textContent('#status-message'), 'The command ended with Cancel');
  await shot(page, '08-ended-cancel');
  assert.equal((await server.exited).code, 0);
  assert.deepEqual(fs.readFileSync(doc), before);
}));

test('Generate waits for a part picked in 3D', { timeout: TIMEOUT }, withSession(async ({ browser, server, doc, dir }) => {
  const page = await openPage(browser, server);
  await clickLine(page, 13);
  await clickLine(page, 15, { button: 'right' });
  const items = await page.$$eval('.contextual-menu .menu-item', (buttons) =>
    buttons.map((b) => ({ name: b.dataset.name, icon: b.querySelector('.icon-box').dataset.icon })),
  );
  assert.deepEqual(items, [
    { name: 'TPSMCXEditionRemove', icon: '' },
    { name: 'TPSMCXEditionGenerate', icon: 'I_GenerateDimensions' },
  ]);
  await shot(page, '09-generate-menu');
  await clickMenuItem(page, 'TPSMCXEditionGenerate');
  let state = await pageState(page);
  // The window is insensitive and the page asks for a part.
  assert.ok(await page.locator('#panel.insensitive').count());
  assert.ok(await page.isVisible('#prompt'));
  assert.equal(await page.textContent('#prompt-text'), state.state.message);
  // The 3D view, where the pick is made, is marked and says what to pick.
  assert.ok(await page.locator('#viewer.awaiting-pick').count());
  assert.ok((await page.textContent('#viewer-hint')).startsWith(state.state.message));
  await shot(page, '10-generate-pick', 'page-pick.png');

  const point = await page.evaluate(() => window.qelTest.screenPointOfPart('HousingBody'));
  assert.ok(point, 'HousingBody is on the screen');
  await page.mouse.click(point.x, point.y);
  await idle(page);
  state = await pageState(page);
  assert.equal(await page.locator('#panel.insensitive').count(), 0);
  assert.equal(await page.locator('#viewer.awaiting-pick').count(), 0);
  await shot(page, '11-generated');
  await page.click('#ok');
  await idle(page);
  const journal = 'select 13\nmenu 15\nclick TPSMCXEditionGenerate\npick HousingBody\nok\n';
  assert.deepEqual(fs.readFileSync(doc), replay(example, journal, ['--generate']).saved);
  // The recorded journal replays to the same document.
  const recorded = fs.readFileSync(path.join(dir, 'session.journal'), 'utf8');
  assert.deepEqual(replay(example, recorded, ['--generate']).saved, fs.readFileSync(doc));
}, { args: (dir) => ['--generate', '--record', path.join(dir, 'session.journal')] }));

// The example with meshes made by hand (tests/web/fixtures/make_mesh.mjs): the faces are lit in the
// mesh itself, and a click on a part's mesh picks it.
test('the mesh of a document: lit faces and picks', { timeout: TIMEOUT }, async () => {
  const folder = scratch();
  const browser = await launchBrowser();
  let server;
  try {
    const withMesh = { ...documentJson, display: { mesh: 'shaft-in-housing.glb' } };
    const doc = path.join(folder.dir, 'shaft-in-housing.json');
    fs.writeFileSync(doc, `${JSON.stringify(withMesh, null, 2)}\n`);
    copyInto(folder.dir, path.join(fixturesDir, 'shaft-in-housing.glb'));
    server = await serve(doc, ['--generate']);
    const page = await openPage(browser, server);
    assert.equal(await page.evaluate(() => window.qelTest.sceneMode), 'mesh');
    await clickLine(page, 7);
    assert.deepEqual(await litGeometry(page), litFromTranscript(replay(example, 'select 7\n').transcript));
    await shot(page, '12-mesh-selection', 'page-selection.png');
    await clickLine(page, 2);
    assert.deepEqual(await litGeometry(page), litFromTranscript(replay(example, 'select 2\n').transcript));

    await clickLine(page, 15, { button: 'right' });
    await clickMenuItem(page, 'TPSMCXEditionGenerate');
    assert.ok(await page.locator('#panel.insensitive').count());
    const point = await page.evaluate(() => window.qelTest.screenPointOfPart('ShaftBody'));
    assert.ok(point, 'ShaftBody is on the screen');
    await page.mouse.click(point.x, point.y);
    await idle(page);
    assert.equal(await page.locator('#panel.insensitive').count(), 0);
    assert.ok((await pageState(page)).messages.some((m) => m.includes('ShaftBody')), 'the pick named the part');
    assert.deepEqual(page.problems, []);
  } finally {
    await browser.close();
    if (server) await server.stop();
    folder.remove();
  }
});

// The task panel from the keyboard, on the example: the focused line and the selection, the keys of the
// list, the contextual menu that keeps the focus, Escape in every state, and what assistive technology
// reads (a grid of rows with column headers, the 3D view named, datums told apart). Every key goes
// through the journal's own gestures: the recorded journal replays to the same document.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import {
  clickLine,
  example,
  focusList,
  idle,
  listNode,
  openPage,
  pageState,
  press,
  recordedGestures,
  replay,
  shot,
  shownText,
  withSession,
} from './support.mjs';

const TIMEOUT = 180000;
const record = (dir) => ['--record', path.join(dir, 'session.journal')];
const selection = async (page) => listNode(await pageState(page)).selection;
const focusLine = (page) => page.evaluate(() => window.qelTest.focusLine());
const activeIn = (page, selector) => page.evaluate((s) => Boolean(document.activeElement && document.activeElement.closest(s)), selector);

test('the arrows, Home, End and the page keys move the selection; Shift extends it, Ctrl moves the focus alone', { timeout: TIMEOUT }, withSession(async ({ browser, server, dir }) => {
  const page = await openPage(browser, server, { width: 900, height: 600 });
  await focusList(page);
  await press(page, 'ArrowDown');
  assert.deepEqual(await selection(page), [[0, 0]]);
  await press(page, 'ArrowDown');
  await press(page, 'ArrowDown');
  assert.deepEqual(await selection(page), [[2, 2]]);
  await press(page, 'Shift+ArrowDown');
  await press(page, 'Shift+ArrowDown');
  assert.deepEqual(await selection(page), [[2, 4]]);
  // Ctrl moves the focused line alone: drawn apart from the selection.
  await press(page, 'Control+ArrowDown');
  assert.equal(await focusLine(page), 5);
  assert.deepEqual(await selection(page), [[2, 4]]);
  const rows = await page.$$eval('.list-row', (elements) =>
    Object.fromEntries(
      elements.map((row) => [row.dataset.line, { focused: row.classList.contains('focused'), selected: row.getAttribute('aria-selected') === 'true', outline: getComputedStyle(row).outlineStyle, background: getComputedStyle(row).backgroundColor }]),
    ),
  );
  assert.deepEqual([rows[5].focused, rows[5].selected, rows[4].focused, rows[4].selected], [true, false, false, true]);
  assert.equal(rows[5].outline, 'solid', 'the focused line has a ring');
  assert.notEqual(rows[4].background, rows[5].background, 'the selection is filled, the focused line not');
  assert.equal(rows[4].outline, 'none');
  assert.equal(await page.getAttribute('.multilist', 'aria-activedescendant'), await page.getAttribute('.list-row[data-line="5"]', 'id'));
  await shot(page, 'keyboard-01-focus-apart-from-selection');
  await press(page, 'Control+Space');
  assert.deepEqual(await selection(page), [[2, 5]]);
  await press(page, 'End');
  assert.deepEqual(await selection(page), [[21, 21]]);
  await press(page, 'Home');
  assert.deepEqual(await selection(page), [[0, 0]]);
  const pageStep = await page.evaluate(() => Math.floor(document.querySelector('.list-viewport').clientHeight / 22) - 1);
  await press(page, 'PageDown');
  assert.deepEqual(await selection(page), [[pageStep, pageStep]]);
  await press(page, 'Shift+PageUp');
  assert.deepEqual(await selection(page), [[0, pageStep]]);
  await press(page, 'Control+a');
  assert.deepEqual(await selection(page), [[0, 21]]);
  await press(page, 'Escape');
  assert.deepEqual(await selection(page), []);
  assert.equal(await shownText(page, '#feedback'), 'Escape cleared the selection.');
  assert.deepEqual(recordedGestures(path.join(dir, 'session.journal')), [
    'select 0', 'select 1', 'select 2', 'select 2-3', 'select 2-4', 'select 2-5', 'select 21', 'select 0',
    `select ${pageStep}`, `select 0-${pageStep}`, 'select 0-21', 'select',
  ]);
  assert.deepEqual(page.problems, []);
}, { args: record }));

test('F2 and Enter rename; Delete removes through the menu\'s Remove; the journal replays', { timeout: TIMEOUT }, withSession(async ({ browser, server, doc, dir }) => {
  const page = await openPage(browser, server);
  await clickLine(page, 13);
  await press(page, 'F2');
  assert.deepEqual(listNode(await pageState(page)).editing, { line: 13, column: 2 });
  await page.locator('.cell-editor').fill('Ø12 H7');
  await press(page, 'Enter');
  assert.equal(listNode(await pageState(page)).editing, null);
  assert.ok(await activeIn(page, '.multilist'), 'the keyboard is back in the list');
  // Enter on a line not selected: it is selected, then opened.
  await press(page, 'Control+ArrowDown');
  await press(page, 'Control+ArrowDown');
  await press(page, 'Enter');
  assert.deepEqual(listNode(await pageState(page)).editing, { line: 15, column: 2 });
  await press(page, 'Escape');
  assert.equal(listNode(await pageState(page)).editing, null);
  assert.equal((await page.evaluate(() => window.qelTest.shownLines()))[15].cells[2].text, 'Chamfer 45°');
  // Delete: the menu on the line, its Remove.
  await clickLine(page, 2);
  await press(page, 'Delete');
  assert.equal(listNode(await pageState(page)).lineCount, 20);
  assert.equal(await page.locator('.contextual-menu').count(), 0);
  assert.match(await shownText(page, '#status-removals'), /^1 annotation will be removed/);
  // On a geometry line alone the menu offers no Remove: nothing is removed, and the page says why.
  await clickLine(page, 1);
  await press(page, 'Delete');
  assert.equal(listNode(await pageState(page)).lineCount, 20);
  assert.match(await shownText(page, '#feedback'), /^Delete: line 1 is no annotation line/);
  await shot(page, 'keyboard-02-delete-on-a-geometry-line');
  await page.click('#ok');
  await idle(page);
  const journal = recordedGestures(path.join(dir, 'session.journal'));
  assert.deepEqual(journal, [
    'select 13', 'activate 2', 'edit Ø12 H7', 'select 15', 'activate 2', 'cancel-edit',
    'select 2', 'menu 2', 'click TPSMCXEditionRemove', 'select 1', 'menu 1', 'close-menu', 'ok',
  ]);
  assert.deepEqual(fs.readFileSync(doc), replay(example, `${journal.join('\n')}\n`).saved);
}, { args: record }));

// Delete on a geometry line of a selection that holds an annotation line opens the menu on that annotation
// line, whose Remove takes the selection: the page does not refuse what the selection allows.
test('Delete with the focus on a geometry line removes the selected annotations', { timeout: TIMEOUT }, withSession(async ({ browser, server, doc, dir }) => {
  const page = await openPage(browser, server);
  await clickLine(page, 9);
  await clickLine(page, 8, { modifiers: ['Shift'] });
  assert.deepEqual(listNode(await pageState(page)).selection, [[8, 9]]);
  await press(page, 'Delete');
  assert.equal(listNode(await pageState(page)).lineCount, 20);
  assert.match(await shownText(page, '#status-removals'), /^1 annotation will be removed/);
  await page.click('#ok');
  await idle(page);
  const journal = recordedGestures(path.join(dir, 'session.journal'));
  assert.deepEqual(journal, ['select 9', 'select 8-9', 'menu 9', 'click TPSMCXEditionRemove', 'ok']);
  assert.deepEqual(fs.readFileSync(doc), replay(example, `${journal.join('\n')}\n`).saved);
}, { args: record }));

test('the menu key and Shift+F10 open the menu; its keys work and the focus stays in it', { timeout: TIMEOUT }, withSession(async ({ browser, server }) => {
  const page = await openPage(browser, server);
  await clickLine(page, 15);
  await press(page, 'Shift+F10');
  assert.equal(listNode(await pageState(page)).contextualLine, 15);
  const focused = () => page.evaluate(() => (document.activeElement.closest('.contextual-menu') ? document.activeElement.dataset.name || 'menu' : 'outside'));
  assert.equal(await focused(), 'TPSMCXEditionRemove');
  await press(page, 'ArrowDown');
  assert.equal(await focused(), 'TPSMCXEditionGenerate');
  await press(page, 'ArrowDown');
  assert.equal(await focused(), 'TPSMCXEditionRemove', 'round to the first');
  await press(page, 'End');
  assert.equal(await focused(), 'TPSMCXEditionGenerate');
  await press(page, 'Home');
  assert.equal(await focused(), 'TPSMCXEditionRemove');
  for (const key of ['Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab']) {
    await press(page, key);
    assert.notEqual(await focused(), 'outside', `after ${key}`);
  }
  await shot(page, 'keyboard-03-menu-from-the-keyboard', 'page-keyboard-menu.png');
  await press(page, 'Escape');
  assert.equal(listNode(await pageState(page)).contextualLine, -1);
  assert.equal(await page.locator('.contextual-menu').count(), 0);
  assert.ok(await activeIn(page, '.multilist'), 'the keyboard is back in the list');
  await press(page, 'ContextMenu');
  assert.equal(listNode(await pageState(page)).contextualLine, 15);
  await press(page, 'ArrowDown');
  await press(page, 'Enter');
  assert.equal((await pageState(page)).state.awaitsPick, true, 'Enter took Generate');
  assert.deepEqual(page.problems, []);
}, { args: ['--generate'] }));

test('the list is a grid of rows with column headers; the 3D view is named; datums are told apart', { timeout: TIMEOUT }, withSession(async ({ browser, server }) => {
  const page = await openPage(browser, server, { height: 1000 });
  await clickLine(page, 2);
  const grid = await page.$eval('.multilist', (element) => ({
    role: element.getAttribute('role'),
    multiselectable: element.getAttribute('aria-multiselectable'),
    rows: element.getAttribute('aria-rowcount'),
    columns: element.getAttribute('aria-colcount'),
    headers: [...element.querySelectorAll('[role="columnheader"]')].map((header) => header.textContent),
    headerRow: element.querySelector('[role="columnheader"]').parentElement.getAttribute('role'),
  }));
  assert.deepEqual(grid, { role: 'grid', multiselectable: 'true', rows: '23', columns: '3', headers: ['Type', 'Name', 'Link'], headerRow: 'row' });
  const rows = await page.$$eval('.list-row', (elements) =>
    elements.map((row) => ({
      line: Number(row.dataset.line),
      role: row.getAttribute('role'),
      index: Number(row.getAttribute('aria-rowindex')),
      selected: row.getAttribute('aria-selected'),
      cells: [...row.children].map((cell) => cell.getAttribute('role')),
    })),
  );
  assert.equal(rows.length, 22);
  for (const row of rows) {
    assert.equal(row.role, 'row');
    assert.equal(row.index, row.line + 2);
    assert.equal(row.selected, String(row.line === 2));
    assert.deepEqual(row.cells, ['gridcell', 'gridcell', 'gridcell']);
  }
  assert.equal(await page.getAttribute('#viewer', 'aria-label'), '3D view of the model');
  const typeIcon = (line) => page.$eval(`.list-row[data-line="${line}"] .cell[data-column="1"] svg`, (svg) => svg.getAttribute('aria-label'));
  assert.equal(await typeIcon(0), 'Datum A');
  assert.equal(await typeIcon(2), 'Datum B');
  assert.equal(await typeIcon(7), 'Position');
  // The roles as the browser's accessibility tree has them.
  assert.equal(await page.getByRole('grid').count(), 1);
  assert.equal(await page.getByRole('row', { selected: true }).count(), 1);
  assert.equal(await page.getByRole('img', { name: 'Datum B' }).count(), 1);
  assert.equal(await page.getByRole('region', { name: '3D view of the model' }).count(), 1);
}));

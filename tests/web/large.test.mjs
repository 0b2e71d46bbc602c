// A connection of 10,000 annotations (90,000 lines): the list keeps only the lines in view in the page,
// fetches them by range, and scrolls and selects anywhere in it.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { clickLine, idle, listNode, openPage, pageState, replay, run, scratch, serve, launchBrowser, shot, transcriptLines } from './support.mjs';

const TIMEOUT = 600000;

test('a 10,000-annotation connection scrolls and selects', { timeout: TIMEOUT }, async () => {
  const folder = scratch();
  const browser = await launchBrowser();
  let server;
  try {
    const doc = path.join(folder.dir, 'large.json');
    assert.equal(run(['generate', '--annotations', '10000', '--out', doc]).code, 0);
    const expected = transcriptLines(replay(doc, '').transcript);
    const journal = path.join(folder.dir, 'session.journal');
    server = await serve(doc, ['--record', journal]);
    const page = await openPage(browser, server);
    const list = listNode(await pageState(page));
    assert.equal(list.lineCount, expected.length);
    assert.ok(list.lineCount > 80000, `${list.lineCount} lines`);

    const shownMatch = async () => {
      const shown = await page.evaluate(() => window.qelTest.shownLines());
      assert.ok(shown.length > 0 && shown.length < 120, `${shown.length} lines shown`);
      for (const { line, cells } of shown) assert.deepEqual(cells, expected[line].cells, `line ${line}`);
      assert.ok((await page.locator('.list-row').count()) < 120, 'only the lines in view are in the page');
      return shown;
    };
    await shownMatch();

    // The far end, then the middle: the lines there are fetched and drawn.
    for (const line of [expected.length - 1, 45000, 12345]) {
      await page.evaluate((l) => window.qelTest.scrollToLine(l), line);
      await idle(page);
      const shown = await shownMatch();
      assert.ok(shown.some((s) => s.line === line), `line ${line} is shown`);
    }

    // Click an annotation line near the end, Shift-click one further up: one range selected, lit in 3D.
    const annotationLines = expected.filter((l) => l.cells[2].text !== '').map((l) => l.line);
    const last = annotationLines[annotationLines.length - 3];
    const first = annotationLines[annotationLines.length - 40];
    await clickLine(page, last);
    await clickLine(page, first, { modifiers: ['Shift'] });
    const state = await pageState(page);
    await shot(page, '13-large-selection');
    assert.deepEqual(listNode(state).selection, [[first, last]]);
    const lit = await page.evaluate(() => window.qelTest.litGeometry());
    assert.ok(lit.length > 0);
    const targets = new Set(state.highlighted.targets);
    assert.ok(lit.every((id) => targets.has(id)));

    // Shift-click from line 9 to line 45,000, then Ctrl+A: each one gesture of ranges, far inside what a
    // request may carry, and recorded so.
    await clickLine(page, 9);
    await clickLine(page, 45000, { modifiers: ['Shift'] });
    assert.deepEqual(listNode(await pageState(page)).selection, [[9, 45000]]);
    await page.focus('.multilist');
    await page.keyboard.press('Control+a');
    await idle(page);
    const all = await pageState(page);
    assert.deepEqual(listNode(all).selection, [[0, list.lineCount - 1]]);
    assert.equal(all.highlighted.paths, null, 'more paths than the state lists');
    assert.equal(await page.textContent('#status-detail'), `${list.lineCount} lines · ${list.lineCount} selected`);
    assert.match((await page.evaluate(() => window.qelTest.viewerWords())).lit, /^\d+ (faces?|edges?|points?)(, \d+ \w+)*( and \d+ \w+)? lit$/);
    await shot(page, '14-large-everything-selected');
    const recorded = fs.readFileSync(journal, 'utf8').split('\n').filter((line) => line && !line.startsWith('#'));
    assert.deepEqual(recorded.slice(-3), ['select 9', 'select 9-45000', `select 0-${list.lineCount - 1}`]);
    assert.deepEqual(page.problems, []);
  } finally {
    await browser.close();
    if (server) await server.stop();
    folder.remove();
  }
});

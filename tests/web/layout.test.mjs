// The task panel's layout as a person sets it, on the example: the splitter and the columns, kept across
// a reload; the panel at 900x600 and at 2560x1440; the system's dark scheme.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { clickLine, idle, openPage, shot, withSession } from './support.mjs';

const TIMEOUT = 180000;
const width = (page, selector) => page.$eval(selector, (element) => Math.round(element.getBoundingClientRect().width));

async function drag(page, selector, dx) {
  const box = await page.locator(selector).boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + Math.min(box.height / 2, 10);
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx / 2, y, { steps: 3 });
  await page.mouse.move(x + dx, y, { steps: 3 });
  await page.mouse.up();
}

test('the splitter and the columns are resized by hand and kept across a reload', { timeout: TIMEOUT }, withSession(async ({ browser, server }) => {
  const page = await openPage(browser, server, { width: 1280, height: 760 });
  const panel = await width(page, '#panel');
  await drag(page, '#splitter', 200);
  assert.equal(await width(page, '#panel'), panel + 200);
  const name = await width(page, '.column-title[data-column="2"]');
  await drag(page, '.column-title[data-column="2"] .column-resizer', 60);
  assert.equal(await width(page, '.column-title[data-column="2"]'), name + 60);
  // The rows follow their titles.
  assert.equal(await width(page, '.list-row[data-line="0"] .cell[data-column="2"]'), name + 60);
  await shot(page, 'layout-01-resized');
  await page.reload();
  await page.waitForFunction(() => window.qelTest && window.qelTest.renderedRevision !== null);
  await idle(page);
  assert.equal(await width(page, '#panel'), panel + 200);
  assert.equal(await width(page, '.column-title[data-column="2"]'), name + 60);
  // From the keyboard; a double-click gives the panel its own width back.
  await page.focus('#splitter');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await width(page, '#panel'), panel + 184);
  assert.equal(await page.getAttribute('#splitter', 'aria-valuenow'), String(panel + 184));
  await page.dblclick('#splitter');
  assert.equal(await width(page, '#panel'), panel);
  // The 3D view keeps room whatever is asked.
  await drag(page, '#splitter', 2000);
  assert.ok((await width(page, '#viewer')) >= 230, 'the 3D view stays usable');
  assert.deepEqual(page.problems, []);
}));

for (const [w, h, least] of [[900, 600, 400], [2560, 1440, 700]]) {
  test(`at ${w}x${h} the panel is neither cramped nor a strip, and everything it says is in sight`, { timeout: TIMEOUT }, withSession(async ({ browser, server }) => {
    const page = await openPage(browser, server, { width: w, height: h });
    await clickLine(page, 7);
    const panel = await width(page, '#panel');
    assert.ok(panel >= least, `panel ${panel} px at ${w} px`);
    assert.ok((await width(page, '#viewer')) >= w / 2 - 20, 'the 3D view keeps the larger part');
    for (const selector of ['.list-row[data-line="7"]', '#status', '#ok', '#cancel']) {
      const box = await page.locator(selector).boundingBox();
      assert.ok(box && box.y >= 0 && box.y + box.height <= h && box.x + box.width <= panel + 1, `${selector} in sight`);
    }
    await shot(page, `layout-02-${w}x${h}`);
  }));
}

test('the system\'s dark scheme is honoured', { timeout: TIMEOUT }, withSession(async ({ browser, server }) => {
  const page = await openPage(browser, server);
  const luminance = (selector) =>
    page.$eval(selector, (element) => {
      const [r, g, b] = getComputedStyle(element).backgroundColor.match(/\d+/g).map(Number);
      return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
    });
  assert.ok((await luminance('body')) > 0.8);
  await page.emulateMedia({ colorScheme: 'dark' });
  await clickLine(page, 7);
  assert.ok((await luminance('body')) < 0.2, 'the panel is dark');
  assert.ok((await luminance('.multilist')) < 0.25, 'the list is dark');
  const ink = await page.$eval('.list-row[data-line="0"] .cell[data-column="2"]', (cell) => getComputedStyle(cell).color);
  const [r, g, b] = ink.match(/\d+/g).map(Number);
  assert.ok((0.2126 * r + 0.7152 * g + 0.0722 * b) / 255 > 0.7, 'its text is light');
  await shot(page, 'layout-03-dark', 'page-dark.png');
}));

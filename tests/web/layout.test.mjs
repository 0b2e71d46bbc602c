// The task panel's layout as a person sets it, on the example: the splitter and the columns, kept across
// a reload; the panel at 900x600 and at 2560x1440; the system's dark scheme, followed live by the panel
// and the 3D view, placeholders and mesh.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { clickLine, example, idle, openPage, pageState, press, shot, sourceDir, withSession } from './support.mjs';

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

// ---- The 3D view in either scheme ------------------------------------------------------------------------

const luminance = ([r, g, b]) => (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
const distance = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);

// The example with the hand-made meshes of tests/web/fixtures beside it, in `dir`.
function withMesh(dir) {
  const doc = path.join(dir, 'with-mesh.json');
  fs.writeFileSync(doc, `${JSON.stringify({ ...JSON.parse(fs.readFileSync(example, 'utf8')), display: { mesh: 'shaft-in-housing.glb' } }, null, 2)}\n`);
  fs.copyFileSync(path.join(sourceDir, 'tests/web/fixtures/shaft-in-housing.glb'), path.join(dir, 'shaft-in-housing.glb'));
  return doc;
}

// What the view draws, read back from frames drawn now: the background (a corner of the view, which the
// model never reaches as it starts), a part's own colour (nothing lit: the parts are then opaque), the
// pixels of the lit orange with line 7 selected, and what hovering a geometry object changes; and the
// colours of the view's words and tools.
async function viewColours(page, hovered) {
  if ((await pageState(page)).highlighted.count) await press(page, 'Escape');
  const view = await page.locator('#viewer canvas').boundingBox();
  const background = await page.evaluate(([x, y]) => window.qelTest.pixelAt(x, y), [view.x + 3, view.y + view.height - 3]);
  const partPoint = await page.evaluate(() => window.qelTest.screenPointOfPart('HousingBody'));
  const part = await page.evaluate(({ x, y }) => window.qelTest.pixelAt(x, y), partPoint);
  await clickLine(page, 7);
  const lit = await page.evaluate(() => window.qelTest.litPixels());
  await page.mouse.move(view.x + 2, view.y + 2);
  await page.waitForFunction(() => window.qelTest.viewerWords().tooltip === '');
  await page.evaluate(() => window.qelTest.keepFrame());
  const point = await page.evaluate((id) => window.qelTest.screenPointOfGeometry(id), hovered);
  await page.mouse.move(point.x, point.y);
  await page.waitForFunction(() => window.qelTest.viewerWords().tooltip !== '');
  const hover = await page.evaluate(() => window.qelTest.frameChange());
  await page.mouse.move(view.x + 2, view.y + 2);
  await page.waitForFunction(() => window.qelTest.viewerWords().tooltip === '');
  // The frame of the hover's end drawn, nothing more is due.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  const words = await page.$eval('.viewer-lit', (element) => [getComputedStyle(element).color, getComputedStyle(element).backgroundColor]);
  const tool = await page.$eval('.viewer-tool', (element) => getComputedStyle(element).backgroundColor);
  return { background, part, lit, hover, words, tool };
}

// A computed colour ("rgb(…)", "rgba(…)" or "color(srgb …)") as [r, g, b] of 0-255.
function rgb(css) {
  const srgb = css.match(/^color\(srgb ([\d.]+) ([\d.]+) ([\d.]+)/);
  if (srgb) return srgb.slice(1, 4).map((v) => Math.round(Number(v) * 255));
  return css.match(/[\d.]+/g).slice(0, 3).map(Number);
}

// The contrast ratio of two colours as WCAG measures it.
function contrast(a, b) {
  const linear = (v) => {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  const relative = ([r, g, b]) => 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
  const [light, dark] = [relative(a), relative(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

for (const mode of ['placeholders', 'mesh']) {
  test(`the 3D view follows the system's scheme, live (${mode})`, { timeout: TIMEOUT }, withSession(async ({ browser, server }) => {
    const page = await openPage(browser, server);
    assert.equal(await page.evaluate(() => window.qelTest.sceneMode), mode);
    const hovered = 'g-chamfer';
    const light = await viewColours(page, hovered);
    // The view draws itself anew when the scheme changes, with nothing else to make it.
    const frames = await page.evaluate(() => window.qelTest.frameCount);
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction((n) => window.qelTest.frameCount > n, frames, { timeout: 10000 });
    await idle(page);
    await shot(page, `layout-04-dark-3d-${mode}`);
    const dark = await viewColours(page, hovered);
    assert.ok(luminance(light.background) > 0.8, `light background ${light.background}`);
    assert.ok(luminance(dark.background) < 0.2, `dark background ${dark.background}`);
    for (const [scheme, seen] of [['light', light], ['dark', dark]]) {
      assert.ok(distance(seen.part, seen.background) > 60, `${scheme}: the part stands apart from the background`);
      assert.ok(seen.lit > 0.8 * light.lit && seen.lit > 100, `${scheme}: ${seen.lit} lit pixels`);
      assert.ok(seen.hover.count > 50, `${scheme}: the hover draws ${seen.hover.count} pixels`);
      // Its outline stays cyan, well apart from what it is drawn over.
      const [r, g, b] = seen.hover.after;
      assert.ok(g - r > 40 && b - r > 40 && distance(seen.hover.after, seen.hover.before) > 50, `${scheme}: the hover changes ${seen.hover.before} to ${seen.hover.after}`);
      assert.ok(contrast(...seen.words.map(rgb)) > 4.5, `${scheme}: the view's words ${seen.words}`);
    }
    assert.ok(luminance(dark.part) < luminance(light.part), 'the parts are darker in the dark');
    assert.ok(luminance(rgb(dark.tool)) < 0.3 && luminance(rgb(light.tool)) > 0.8, `the tools ${light.tool} ${dark.tool}`);
    // And back, as it was.
    await page.emulateMedia({ colorScheme: 'light' });
    await idle(page);
    const again = await viewColours(page, hovered);
    assert.deepEqual([again.background, again.part, again.lit], [light.background, light.part, light.lit]);
    assert.deepEqual(page.problems, []);
  }, { document: mode === 'mesh' ? withMesh : example }));
}

// The task panel's failures and states as a person meets them on the example: a refusal that stays said,
// a tab that missed a change, the server gone, the session ended in another tab, the server's alerts and
// a failed save, the removals waiting for OK, the way out of the pick (asked twice when work would be lost),
// what the status says, and the list drawn before the 3D view.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import {
  clickLine,
  clickMenuItem,
  doubleClickLine,
  example,
  idle,
  listNode,
  openPage,
  pageState,
  press,
  recordedGestures,
  replay,
  shot,
  shownText,
  typeInEditor,
  withSession,
} from './support.mjs';

const TIMEOUT = 180000;
const record = (dir) => ['--record', path.join(dir, 'session.journal')];
const poll = async (page) => {
  await page.evaluate(() => window.qelTest.poll());
  await idle(page);
};

test('a tab that missed a change acts on nothing; the refusal stays said until a gesture succeeds', { timeout: TIMEOUT }, withSession(async ({ browser, server, doc, dir }) => {
  const a = await openPage(browser, server);
  const b = await openPage(browser, server);
  await b.evaluate(() => window.qelTest.setPolling(false));
  // The first tab removes datum B (lines 2 and 3).
  await clickLine(a, 2, { button: 'right' });
  await clickMenuItem(a, 'TPSMCXEditionRemove');
  assert.equal(listNode(await pageState(a)).lineCount, 20);
  // The second still shows the list before: its menu on line 17 (the press fit there, the outdated span
  // now) is refused, and it draws the session as it is.
  assert.equal((await pageState(b)).revision, 0);
  await clickLine(b, 17, { button: 'right' });
  assert.match(await shownText(b, '#feedback.feedback-error'), /^refused: the page shows revision 0 but the session is at revision 2 \(changed in another tab or by another program\); nothing was done$/);
  const refreshed = await pageState(b);
  assert.equal(refreshed.revision, 2);
  assert.equal(listNode(refreshed).lineCount, 20);
  assert.equal(listNode(refreshed).contextualLine, -1);
  assert.equal(await b.locator('.contextual-menu').count(), 0);
  assert.equal((await b.evaluate(() => window.qelTest.shownLines()))[2].cells[2].text, '|A|B|');
  await shot(b, 'panel-01-stale-gesture-refused', 'page-refused.png');
  // It stays said while the tab polls and draws again.
  await b.evaluate(() => window.qelTest.setPolling(true));
  await poll(b);
  await b.waitForTimeout(1300);
  await idle(b);
  assert.match(await shownText(b, '#feedback'), /^refused: the page shows revision 0/);
  // Until a gesture of its own succeeds.
  await clickLine(b, 4);
  assert.equal(await shownText(b, '#feedback'), '');
  // The first tab learns of it and says so.
  await poll(a);
  assert.deepEqual(listNode(await pageState(a)).selection, [[4, 4]]);
  assert.match(await shownText(a, '#feedback'), /^Changed in another tab or by another program \(revision 2 → 3\)/);
  await shot(a, 'panel-02-changed-elsewhere');
  await a.click('#ok');
  await idle(a);
  assert.equal((await server.exited).code, 0);
  // What was removed is what the first tab removed, and only that.
  assert.deepEqual(recordedGestures(path.join(dir, 'session.journal')), ['menu 2', 'click TPSMCXEditionRemove', 'select 4', 'ok']);
  assert.deepEqual(fs.readFileSync(doc), replay(example, 'menu 2\nclick TPSMCXEditionRemove\nok\n').saved);
  assert.deepEqual([...a.problems, ...b.problems], []);
}, { args: record }));

test('the server gone: a lasting notice, and OK, Cancel and the list are disabled', { timeout: TIMEOUT }, withSession(async ({ browser, server }) => {
  const page = await openPage(browser, server, { width: 900, height: 600 });
  await clickLine(page, 7);
  await server.stop();
  // The next poll, or gesture, finds it gone.
  await page.waitForSelector('.notice-unreachable', { timeout: 10000 });
  assert.match(
    await shownText(page, '.notice-unreachable'),
    /^The server is not reachable: nothing was saved since \S.*, when it last answered\. Start qelhost serve again to go on\.$/,
  );
  assert.ok(await page.isDisabled('#ok'));
  assert.ok(await page.isDisabled('#cancel'));
  assert.ok(await page.evaluate(() => document.getElementById('dialog').inert), 'the list takes no gesture');
  assert.deepEqual(listNode(await pageState(page)).selection, [[7, 7]], 'the page shows the last state the server gave');
  await page.click('.list-row[data-line="9"] .cell[data-column="2"]', { force: true });
  await press(page, 'Escape');
  assert.deepEqual(listNode(await pageState(page)).selection, [[7, 7]]);
  await shot(page, 'panel-03-server-gone', 'page-server-gone.png');
  // It lasts: the next polls fail as well.
  await page.waitForTimeout(1500);
  assert.ok(await page.isVisible('.notice-unreachable'));
  assert.deepEqual(page.problems, []);
}));

test('a session ended in another tab says so in the others', { timeout: TIMEOUT }, withSession(async ({ browser, server }) => {
  const a = await openPage(browser, server);
  const b = await openPage(browser, server);
  await clickLine(a, 19, { button: 'right' });
  await clickMenuItem(a, 'TPSMCXEditionRemove');
  await a.click('#cancel');
  await idle(a);
  await b.waitForSelector('.notice-ended-elsewhere', { timeout: 10000 });
  await idle(b);
  assert.equal(await shownText(b, '.notice-ended-elsewhere'), 'This session was ended in another tab (with Cancel): this page can be closed.');
  assert.equal(await shownText(b, '#ended-title'), 'The command was ended with Cancel in another tab.');
  assert.ok(await b.isDisabled('#ok'));
  assert.ok(await b.isDisabled('#cancel'));
  await shot(b, 'panel-04-ended-in-another-tab');
  // The tab that ended it says how, and nothing more.
  assert.equal(await a.locator('#notices .notice').count(), 0);
  assert.equal(await shownText(a, '#ended-title'), 'The command ended with Cancel.');
  assert.equal((await server.exited).code, 0);
}));

test('the removals waiting for OK are said until OK or Cancel', { timeout: TIMEOUT }, withSession(async ({ browser, server }) => {
  const page = await openPage(browser, server);
  assert.equal(await shownText(page, '#status-removals'), '');
  await clickLine(page, 19, { button: 'right' });
  await clickMenuItem(page, 'TPSMCXEditionRemove');
  assert.equal(await shownText(page, '#status-removals'), '1 annotation will be removed when you press OK (Cancel keeps it)');
  await clickLine(page, 2, { button: 'right' });
  await clickMenuItem(page, 'TPSMCXEditionRemove');
  assert.equal(await shownText(page, '#status-removals'), '2 annotations will be removed when you press OK (Cancel keeps them)');
  assert.equal(await page.getAttribute('#status-removals', 'title'), 'B\nBearing span 40');
  // Other gestures leave it said.
  await clickLine(page, 4);
  assert.match(await shownText(page, '#status-removals'), /^2 annotations will be removed/);
  await shot(page, 'panel-05-removals-waiting', 'page-removals.png');
  await page.click('#cancel');
  await idle(page);
  assert.equal(await shownText(page, '#status-removals'), '');
}));

for (const way of ['Escape', 'the Cancel button']) {
  test(`${way} in the pick of a part ends the command, as the prompt says`, { timeout: TIMEOUT }, withSession(async ({ browser, server, doc, dir }) => {
    const before = fs.readFileSync(doc);
    const page = await openPage(browser, server, { width: 900, height: 600 });
    await clickLine(page, 13);
    await clickLine(page, 15, { button: 'right' });
    await clickMenuItem(page, 'TPSMCXEditionGenerate');
    assert.equal((await pageState(page)).state.awaitsPick, true);
    assert.match(await shownText(page, '#prompt'), /Esc or Cancel ends the command without saving\./);
    assert.match(await shownText(page, '#viewer-hint'), /\(Esc cancels the command\)$/);
    assert.ok(await page.isEnabled('#cancel'));
    // A click beside every part picks nothing, and the page says what would.
    const view = await page.locator('#viewer canvas').boundingBox();
    await page.mouse.click(view.x + view.width - 12, view.y + view.height - 40);
    await idle(page);
    assert.equal(await shownText(page, '#feedback'), 'Nothing to pick there: click a part in the 3D view, or press Escape to cancel the command.');
    assert.equal((await pageState(page)).state.awaitsPick, true);
    if (way === 'Escape') await press(page, 'Escape');
    else {
      await page.click('#cancel');
      await idle(page);
    }
    const state = await pageState(page);
    assert.deepEqual(state.ended, { by: 'Cancel', saved: null, bytes: 0 });
    assert.deepEqual(state.messages, ['the command took Cancel', 'the command ended with Cancel', 'nothing saved']);
    assert.equal(await shownText(page, '#ended-title'), way === 'Escape' ? 'Escape cancelled the command.' : 'The command ended with Cancel.');
    assert.equal(await shownText(page, '#ended-saved'), 'Nothing was saved.');
    assert.ok(!(await page.isVisible('#prompt')));
    await shot(page, `panel-06-pick-ended-by-${way === 'Escape' ? 'escape' : 'cancel'}`);
    assert.equal((await server.exited).code, 0);
    assert.deepEqual(fs.readFileSync(doc), before);
    assert.deepEqual(recordedGestures(path.join(dir, 'session.journal')), ['select 13', 'menu 15', 'click TPSMCXEditionGenerate', 'cancel']);
  }, { args: (dir) => ['--generate', ...record(dir)] }));
}

// With work that Cancel would lose, Escape in the pick asks first; a second Escape soon after cancels, a key
// held down does not, and the Cancel button, which is labelled, cancels at once. What the page counted is
// kept across a reload; a commit of the same name is no rename.
for (const way of ['Escape', 'the Cancel button']) {
  test(`with work to lose, ${way} in the pick of a part`, { timeout: TIMEOUT }, withSession(async ({ browser, server, doc, dir }) => {
    const before = fs.readFileSync(doc);
    let page = await openPage(browser, server, { width: 900, height: 600 });
    for (const line of [19, 2]) {
      await clickLine(page, line, { button: 'right' });
      await clickMenuItem(page, 'TPSMCXEditionRemove');
    }
    await clickLine(page, 17);
    await doubleClickLine(page, 17);
    await typeInEditor(page, 'Grease note', 'Enter');
    await clickLine(page, 9);
    await doubleClickLine(page, 9);
    await typeInEditor(page, 'Flatness 0.005', 'Enter');
    await page.reload();
    await page.waitForFunction(() => window.qelTest && window.qelTest.renderedRevision !== null);
    await idle(page);
    // A pick that generated dimensions, then Generate again.
    const generate = async () => {
      await clickLine(page, 11);
      await clickLine(page, 13, { button: 'right' });
      await clickMenuItem(page, 'TPSMCXEditionGenerate');
      assert.equal((await pageState(page)).state.awaitsPick, true);
    };
    await generate();
    const point = await page.evaluate(() => window.qelTest.screenPointOfPart('HousingBody'));
    await page.mouse.click(point.x, point.y);
    await idle(page);
    await generate();
    const lost = '2 removals, 1 rename and 1 generation of dimensions would be lost';
    assert.equal(await shownText(page, '.prompt-hint'), `Click the part in the 3D view. Esc twice or Cancel ends the command without saving: ${lost}.`);
    assert.match(await shownText(page, '#viewer-hint'), /\(Esc twice cancels the command\)$/);
    const warned = async () => {
      const state = await pageState(page);
      assert.equal(state.ended, null, 'the command goes on');
      assert.equal(state.state.awaitsPick, true);
      assert.equal(await shownText(page, '#feedback.feedback-warning'), `Press Esc again to cancel the command: ${lost}.`);
    };
    if (way === 'Escape') {
      // Held down, the key says it once and repeats nothing.
      await page.keyboard.down('Escape');
      await page.keyboard.down('Escape');
      await page.keyboard.up('Escape');
      await idle(page);
      await warned();
      await shot(page, 'panel-12-pick-escape-asks-again');
      // Once the moment has passed the warning goes, and the next Escape asks again.
      await page.waitForFunction(() => document.getElementById('feedback').hidden, null, { timeout: 10000 });
      await press(page, 'Escape');
      await warned();
      await press(page, 'Escape');
    } else {
      await page.click('#cancel');
      await idle(page);
    }
    const state = await pageState(page);
    assert.deepEqual(state.ended, { by: 'Cancel', saved: null, bytes: 0 });
    assert.equal(await shownText(page, '#ended-title'), way === 'Escape' ? 'Escape cancelled the command.' : 'The command ended with Cancel.');
    assert.equal((await server.exited).code, 0);
    assert.deepEqual(fs.readFileSync(doc), before);
    const gestures = recordedGestures(path.join(dir, 'session.journal'));
    assert.deepEqual(gestures.slice(gestures.lastIndexOf('click TPSMCXEditionGenerate')), ['click TPSMCXEditionGenerate', 'cancel']);
    assert.deepEqual(page.problems, []);
  }, { args: (dir) => ['--generate', ...record(dir)] }));
}

test('the status says the state\'s message and the counts, the 3D view what it lights; the messages show whole', { timeout: TIMEOUT }, withSession(async ({ browser, server }) => {
  const page = await openPage(browser, server, { width: 900, height: 600 });
  await clickLine(page, 13);
  await clickLine(page, 15, { button: 'right' });
  await clickMenuItem(page, 'TPSMCXEditionGenerate');
  const point = await page.evaluate(() => window.qelTest.screenPointOfPart('HousingBody'));
  await page.mouse.click(point.x, point.y);
  await idle(page);
  const state = await pageState(page);
  assert.equal(await shownText(page, '#status-message'), state.state.message);
  const detail = await shownText(page, '#status-detail');
  assert.doesNotMatch(detail, /TPSMCXEdition|highlighted/);
  assert.equal(detail, '22 lines · 1 selected');
  // What is lit the 3D view says itself, counting the geometry and not the annotation.
  const lit = await page.evaluate(() => window.qelTest.litGeometry());
  assert.ok(lit.length > 0);
  assert.equal((await page.evaluate(() => window.qelTest.viewerWords())).lit, `${lit.length} face${lit.length === 1 ? '' : 's'} lit`);
  // Each message whole: no line cut at the box's edge, no message scrolled out of it.
  const messages = await page.$$eval('#messages li', (items) => items.map((item) => item.textContent));
  assert.deepEqual(messages, state.messages);
  assert.ok(messages.some((m) => m.length > 50), 'a long message');
  const clipped = await page.evaluate(() => {
    const box = document.getElementById('messages');
    const cut = [...box.querySelectorAll('li')].filter((item) => item.scrollWidth > item.clientWidth + 1);
    return { cut: cut.length, hidden: box.scrollHeight - box.clientHeight };
  });
  assert.deepEqual(clipped, { cut: 0, hidden: 0 });
  await shot(page, 'panel-07-status-and-messages-900x600');
}, { args: ['--generate'] }));

// A double-click on a line where no name opens for editing (a geometry line) frames the selection in 3D.
test('a double-click that opens no name frames the selection', { timeout: TIMEOUT }, withSession(async ({ browser, server, dir }) => {
  const page = await openPage(browser, server);
  await clickLine(page, 14);
  assert.equal((await page.evaluate(() => window.qelTest.viewerWords())).note, '');
  await page.dblclick('.list-row[data-line="14"] .cell[data-column="3"]');
  await idle(page);
  assert.equal(listNode(await pageState(page)).editing, null);
  assert.match((await page.evaluate(() => window.qelTest.viewerWords())).note, /^Zoomed to /);
  await shot(page, 'panel-11-double-click-framed');
  // On a name it opens the name, and frames nothing.
  await clickLine(page, 13);
  await page.evaluate(() => window.qelTest.fitAll());
  await page.dblclick('.list-row[data-line="13"] .cell[data-column="2"]');
  await idle(page);
  assert.deepEqual(listNode(await pageState(page)).editing, { line: 13, column: 2 });
  assert.equal((await page.evaluate(() => window.qelTest.viewerWords())).note, '');
  assert.deepEqual(recordedGestures(path.join(dir, 'session.journal')), ['select 14', 'activate 3', 'select 13', 'activate 2']);
}, { args: record }));

// The server's lasting alerts come in the state, each shown until it goes: the document changed by another
// program since the session read it (found by a poll: no gesture), then a save that failed and waits for
// OK again, which OK, pressed again once the cause is mended, clears.
test('the server\'s alerts show until they go; after a failed save OK is pressed again', { timeout: TIMEOUT }, withSession(async ({ browser, server, doc, dir }) => {
  const target = path.join(dir, 'out', 'saved.json');
  const page = await openPage(browser, server);
  assert.equal(await page.locator('#notices .notice').count(), 0);
  // Another program writes the file OK saves over.
  fs.mkdirSync(path.dirname(target));
  fs.writeFileSync(target, '{}\n');
  await poll(page);
  assert.match(await shownText(page, '#notices .notice-conflict'), /was changed by another program since this session read it/);
  await shot(page, 'panel-08-alert-file-changed');
  // OK does not replace it: the result stays, OK is offered again.
  await page.click('#ok');
  await idle(page);
  let state = await pageState(page);
  assert.deepEqual([state.ended.by, state.ended.saved], ['OK', null]);
  assert.match(await shownText(page, '#notices .notice-conflict'), /^The document was not saved: .*OK again replaces it/);
  assert.ok(await page.isEnabled('#ok'), 'OK can be pressed again');
  assert.ok(await page.isDisabled('#cancel'));
  assert.equal(await shownText(page, '#ended-saved'), 'The document was not saved: mend what the notice says and press OK to save it again.');
  await shot(page, 'panel-09-save-refused', 'page-save-refused.png');
  assert.equal(fs.readFileSync(target, 'utf8'), '{}\n');
  // The other program's file goes, and so does the folder: OK fails to save.
  fs.rmSync(path.dirname(target), { recursive: true });
  await page.click('#ok');
  await idle(page);
  state = await pageState(page);
  assert.deepEqual([state.ended.by, state.ended.saved], ['OK', null]);
  assert.equal(await page.locator('#notices .notice').count(), 1);
  assert.match(await shownText(page, '#notices .notice'), /^The document was not saved: /);
  assert.ok(await page.isEnabled('#ok'));
  // Mended: OK saves, the alert goes, the server ends.
  fs.mkdirSync(path.dirname(target));
  await page.click('#ok');
  await idle(page);
  state = await pageState(page);
  assert.equal(state.ended.saved, target);
  assert.equal(await page.locator('#notices .notice').count(), 0);
  assert.match(await shownText(page, '#ended-saved'), /^Saved /);
  assert.ok(await page.isDisabled('#ok'));
  assert.equal((await server.exited).code, 0);
  assert.deepEqual(JSON.parse(fs.readFileSync(target, 'utf8')).connections, JSON.parse(fs.readFileSync(doc, 'utf8')).connections);
  assert.deepEqual(page.problems, []);
}, { args: (dir) => ['--out', path.join(dir, 'out', 'saved.json')] }));

// The list is drawn from the state and its lines, without waiting for the 3D view's scene and mesh.
test('the list is drawn before the 3D view; the assets come compressed, under names the browser keeps', { timeout: TIMEOUT }, withSession(async ({ browser, server }) => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 760 } });
  const assets = [];
  page.on('response', (response) => {
    if (new URL(response.url()).pathname.startsWith('/assets/') || new URL(response.url()).pathname === '/') assets.push(response);
  });
  let releaseScene;
  const sceneHeld = new Promise((resolve) => {
    releaseScene = resolve;
  });
  await page.route('**/api/scene', async (route) => {
    await sceneHeld;
    await route.continue();
  });
  await page.goto(server.url);
  await page.waitForFunction(() => window.qelTest && window.qelTest.shownLines().length > 0, null, { timeout: 120000 });
  assert.equal(await page.evaluate(() => window.qelTest.sceneLoaded), false, 'the scene is still on its way');
  assert.ok(await page.isVisible('#viewer-loading'), 'the 3D view says it is coming');
  assert.equal((await page.evaluate(() => window.qelTest.shownLines()))[0].cells[2].text, 'A');
  await shot(page, 'panel-10-list-before-3d');
  releaseScene();
  await idle(page);
  assert.equal(await page.evaluate(() => window.qelTest.sceneLoaded), true);
  assert.ok(!(await page.isVisible('#viewer-loading')));

  const byPath = new Map(assets.map((response) => [new URL(response.url()).pathname, response]));
  assert.equal(byPath.get('/').headers()['cache-control'], 'no-store');
  const built = [...byPath.keys()].filter((p) => /^\/assets\/app\.[0-9a-f]{16}\.(js|css)$/.test(p));
  assert.equal(built.length, 2, [...byPath.keys()].join(', '));
  for (const name of built) {
    const headers = byPath.get(name).headers();
    assert.match(headers['content-encoding'] || '', /^(br|gzip)$/, name);
    assert.equal(headers['cache-control'], 'public, max-age=31536000, immutable', name);
    assert.equal(headers.vary, 'Accept-Encoding', name);
  }
  await page.close();
}));

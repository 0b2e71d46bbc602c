// The page on real models: the NIST test cases imported from STEP at test time, served, and looked at
// as a CAD user does: the list against the transcript, tolerances lit in the imported mesh, a part
// picked in 3D for Generate.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  clickLine,
  clickMenuItem,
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
  sourceDir,
  transcriptHighlight,
  transcriptLines,
} from './support.mjs';

const TIMEOUT = 120000;
const nistDir = path.join(sourceDir, 'tests/data/nist');
const models = [
  { name: 'ctc01', step: 'nist_ctc_01_asme1_ap242.stp', lines: 76, pickPart: 'SOLID' },
  // CTC-02: its note Text.2 names two faces; datum D and the six frames that name it, D's face.
  { name: 'ctc02', step: 'nist_ctc_02_asme1_ap242.stp', lines: 217 },
];

// The symbols a feature control frame starts with: the name of every imported tolerance.
const TOLERANCE_SYMBOLS = '⌖⌓⌒⟂∥∠◎⌯↗⌰⏤⏥○⌭';
// What a name holds that the fonts of a browser often lack: the symbols and the circled modifiers.
const FONTLESS = new RegExp(`[${TOLERANCE_SYMBOLS}\u24b6-\u24cf]`, 'u');

const imported = scratch();
before(() => {
  for (const model of models) {
    const doc = path.join(imported.dir, `${model.name}.json`);
    const result = run(['import', path.join(nistDir, model.step), '--out', doc]);
    assert.equal(result.code, 0, `import of ${model.step}: ${result.err}${result.out}`);
    model.doc = doc;
    model.mesh = path.join(imported.dir, `${model.name}.glb`);
    model.json = JSON.parse(fs.readFileSync(doc, 'utf8'));
    assert.equal(model.json.display.mesh, `${model.name}.glb`);
    model.meshedGeometry = meshedGeometry(model.mesh);
    model.geometryIds = new Set(model.json.geometry.map((g) => g.id));
    model.transcript = afterShow(replay(doc, 'show\n').transcript);
  }
});
after(() => imported.remove());

// The geometry ids the glTF file has triangles for: its nodes `geometry:<id>` that carry a mesh, read
// from the file's own JSON chunk.
function meshedGeometry(file) {
  const bytes = fs.readFileSync(file);
  assert.equal(bytes.toString('latin1', 0, 4), 'glTF');
  const length = bytes.readUInt32LE(12);
  assert.equal(bytes.toString('latin1', 16, 20), 'JSON');
  const gltf = JSON.parse(bytes.toString('utf8', 20, 20 + length));
  return new Set(
    (gltf.nodes || [])
      .filter((node) => node.mesh !== undefined && (node.name || '').startsWith('geometry:'))
      .map((node) => node.name.slice('geometry:'.length)),
  );
}

// The transcript from the page `show` printed on.
function afterShow(transcript) {
  const at = transcript.indexOf('\n> show\n');
  assert.ok(at >= 0, 'the transcript shows the page');
  return transcript.slice(at + 1);
}

// What `qelhost replay` of the journal saves, into the folder of the imported model (a document saved
// into another folder names its model and mesh from there).
function replayBeside(model, journalText, args = []) {
  const journal = path.join(imported.dir, `${model.name}.journal`);
  const out = path.join(imported.dir, `${model.name}.replayed.json`);
  fs.writeFileSync(journal, journalText);
  const result = run(['replay', model.doc, journal, '--out', out, ...args]);
  assert.equal(result.code, 0, `replay: ${result.err}${result.out}`);
  const saved = fs.readFileSync(out);
  fs.rmSync(out);
  return saved;
}

// The geometry a transcript's highlight ends in that has a mesh: what the 3D view must light.
const litFromTranscript = (model, transcript) =>
  [...new Set(transcriptHighlight(transcript).map((p) => p[p.length - 1]))].filter((id) => model.meshedGeometry.has(id)).sort();

const litGeometry = async (page) => (await page.evaluate(() => window.qelTest.litGeometry())).sort();

// Pixels of the 3D view in the lit orange (far from the parts' grey and the faces' blue tint): lit faces
// that are hidden or drawn over would leave none. The page draws a frame and reads it before it is shown
// (the view keeps no drawing buffer once a frame is on the screen).
const litPixels = (page) => page.evaluate(() => window.qelTest.litPixels());

// The annotation lines of a transcript whose name is a feature control frame.
const toleranceLines = (lines) =>
  lines.filter(({ cells }) => cells[1].icon !== '' && TOLERANCE_SYMBOLS.includes([...cells[2].text][0])).map(({ line }) => line);

// The lines drawn in the list, cell by cell as the page shows them, scrolling through the whole list.
async function drawnLines(page, lineCount) {
  const drawn = new Map();
  for (let line = 0; line < lineCount; line += 10) {
    await page.evaluate((l) => window.qelTest.scrollToLine(l), line);
    await idle(page);
    const rows = await page.$$eval('.list-row', (elements) =>
      elements.map((row) => ({
        line: Number(row.dataset.line),
        cells: [...row.querySelectorAll('.cell')].map((cell) => ({
          column: Number(cell.dataset.column),
          text: cell.querySelector('.cell-text') ? cell.querySelector('.cell-text').textContent : '',
          icon: cell.querySelector('.icon-box') ? cell.querySelector('.icon-box').dataset.icon : '',
          known: !cell.querySelector('.icon-unknown'),
          // The text left to the fonts: without the characters the page draws as symbols.
          fontText: cell.querySelector('.cell-text')
            ? [...cell.querySelector('.cell-text').childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent).join('')
            : '',
        })),
      })),
    );
    for (const row of rows) drawn.set(row.line, row.cells);
  }
  return drawn;
}

// A session on a copy of an imported model (document and mesh) in a folder of its own.
function withModel(model, fn, args = () => []) {
  return async () => {
    const folder = scratch();
    const browser = await launchBrowser();
    let server;
    try {
      const doc = path.join(folder.dir, path.basename(model.doc));
      fs.copyFileSync(model.doc, doc);
      fs.copyFileSync(model.mesh, path.join(folder.dir, path.basename(model.mesh)));
      server = await serve(doc, args(folder.dir));
      const page = await openPage(browser, server, { width: 1400, height: 860 });
      assert.equal(await page.evaluate(() => window.qelTest.sceneMode), 'mesh', 'the imported mesh is shown');
      await fn({ page, server, doc, dir: folder.dir });
      assert.deepEqual(page.problems, []);
    } finally {
      await browser.close();
      if (server) await server.stop();
      folder.remove();
    }
  };
}

for (const model of models) {
  test(`${model.name}: the list shows the lines and icons of the transcript`, { timeout: TIMEOUT }, async () =>
    withModel(model, async ({ page }) => {
      const expected = transcriptLines(model.transcript);
      assert.equal(expected.length, model.lines);
      await shot(page, `nist-${model.name}-01-listing`);
      const drawn = await drawnLines(page, expected.length);
      assert.deepEqual([...drawn.keys()].sort((a, b) => a - b), expected.map(({ line }) => line));
      for (const { line, cells } of expected) {
        const shown = drawn.get(line);
        assert.deepEqual(shown.map((c) => c.column), [1, 2, 3], `columns of line ${line}`);
        for (const cell of shown) {
          assert.deepEqual({ text: cell.text, icon: cell.icon }, cells[cell.column], `line ${line}, column ${cell.column}`);
          assert.ok(cell.known, `icon ${cell.icon} of line ${line} is drawn as a symbol`);
          assert.doesNotMatch(cell.fontText, FONTLESS, `line ${line}: the symbols of "${cell.text}" are drawn by the page`);
        }
      }
    })());

  test(`${model.name}: each tolerance lights exactly the faces of its highlight set`, { timeout: TIMEOUT }, async () =>
    withModel(model, async ({ page }) => {
      const tolerances = toleranceLines(transcriptLines(model.transcript));
      assert.ok(tolerances.length >= 5, `${model.name} has tolerances (${tolerances})`);
      assert.deepEqual(await litGeometry(page), []);
      assert.equal(await litPixels(page), 0);
      for (const [index, line] of tolerances.entries()) {
        await clickLine(page, line);
        const state = await pageState(page);
        assert.deepEqual(listNode(state).selection, [[line, line]]);
        // The state's geometry targets all have faces in the mesh, and exactly those are lit: the faces
        // of the tolerance selected before are out.
        const targets = state.highlighted.targets.filter((id) => model.geometryIds.has(id));
        assert.ok(targets.length > 0, `line ${line} highlights geometry`);
        for (const id of targets) assert.ok(model.meshedGeometry.has(id), `${id} of line ${line} has faces in the mesh`);
        const lit = await litGeometry(page);
        assert.deepEqual(lit, [...targets].sort(), `lit for line ${line}`);
        assert.deepEqual(lit, litFromTranscript(model, replay(model.doc, `select ${line}\n`).transcript), `line ${line} against replay`);
        if (index < 2) await shot(page, `nist-${model.name}-02-tolerance-${line}`, model.name === 'ctc01' && index === 1 ? 'page-nist.png' : undefined);
        assert.ok((await litPixels(page)) > 0, `the lit faces of line ${line} show on the screen`);
      }
      // Ctrl-click takes the last one out: nothing lit, nothing orange on the screen.
      await clickLine(page, tolerances[tolerances.length - 1], { modifiers: ['Control'] });
      assert.deepEqual(await litGeometry(page), []);
      assert.equal(await litPixels(page), 0);
    })());
}

// Generate on the first tolerance, then a click on the part in the 3D view: the pick names that part,
// and what OK saves is what the journal of the same gestures saves.
const picked = models[0];
test(`${picked.name}: Generate, then a click on the part in 3D picks it`, { timeout: TIMEOUT }, async () =>
  withModel(
    picked,
    async ({ page, doc, dir }) => {
      const line = toleranceLines(transcriptLines(picked.transcript))[0];
      await clickLine(page, line);
      await clickLine(page, line, { button: 'right' });
      await clickMenuItem(page, 'TPSMCXEditionGenerate');
      let state = await pageState(page);
      assert.equal(state.state.awaitsPick, true);
      await shot(page, `nist-${picked.name}-03-generate-pick`);

      const point = await page.evaluate((id) => window.qelTest.screenPointOfPart(id), picked.pickPart);
      assert.ok(point, `${picked.pickPart} is on the screen`);
      await page.mouse.click(point.x, point.y);
      await idle(page);
      state = await pageState(page);
      assert.equal(state.state.awaitsPick, false);
      const partPath = [picked.json.products[0].id, picked.pickPart].join('/');
      assert.deepEqual(state.messages.filter((m) => m.includes('took the pick')), [`the command took the pick of Root/${partPath}`]);
      await shot(page, `nist-${picked.name}-04-picked`);

      await page.click('#ok');
      await idle(page);
      assert.equal((await pageState(page)).ended.by, 'OK');
      const journal = `select ${line}\nmenu ${line}\nclick TPSMCXEditionGenerate\npick ${picked.pickPart}\nok\n`;
      const saved = fs.readFileSync(doc);
      assert.deepEqual(saved, replayBeside(picked, journal, ['--generate']));
      assert.notDeepEqual(saved, fs.readFileSync(picked.doc), 'Generate changed the document');
      const recorded = fs.readFileSync(path.join(dir, 'session.journal'), 'utf8');
      assert.equal(recorded.replace(/^#.*\n/gm, ''), journal, 'the recorded gestures');
    },
    (dir) => ['--generate', '--record', path.join(dir, 'session.journal')],
  )());

// The task panel on a real model, from the keyboard and with a second tab: Ctrl+A (one gesture of
// ranges), Delete through the menu and the removal said, a tab that missed it refused, the menu key and
// Generate, then Escape out of the pick (twice: the removal would be lost): the command ends with Cancel and
// the document stays as it was.
test(`${picked.name}: the task panel's keys, a second tab and Escape out of the pick`, { timeout: TIMEOUT }, async () =>
  withModel(
    picked,
    async ({ page, server, doc, dir }) => {
      const before = fs.readFileSync(doc);
      const expected = transcriptLines(picked.transcript);
      const other = await openPage(page.context().browser(), server, { width: 900, height: 600 });
      await other.evaluate(() => window.qelTest.setPolling(false));
      assert.equal(await page.getAttribute('.multilist', 'aria-rowcount'), String(expected.length + 1));
      await page.focus('.multilist');
      await page.keyboard.press('Control+a');
      await idle(page);
      let state = await pageState(page);
      assert.deepEqual(listNode(state).selection, [[0, expected.length - 1]]);
      const lit = await litGeometry(page);
      assert.ok(lit.length > 10, `${lit.length} lit`);
      // The values are in the unit the STEP model gives, said once beside the counts.
      assert.equal(state.unit, 'mm');
      assert.equal(await page.textContent('#status-detail'), `${expected.length} lines · ${expected.length} selected · values in mm`);
      await page.keyboard.press('Escape');
      await idle(page);
      assert.deepEqual(listNode(await pageState(page)).selection, []);

      const [first, second] = toleranceLines(expected);
      // The tolerance's group: its line and its geometry lines, up to the next annotation line.
      const next = expected.find(({ line, cells }) => line > first && cells[2].text !== '');
      const group = (next ? next.line : expected.length) - first;
      await clickLine(page, first);
      await page.keyboard.press('Delete');
      await idle(page);
      state = await pageState(page);
      assert.equal(listNode(state).lineCount, expected.length - group);
      assert.equal(await page.textContent('#status-removals'), '1 annotation will be removed when you press OK (Cancel keeps it)');
      await shot(page, `nist-${picked.name}-05-removal-waiting`);
      // The other tab, which did not see the removal, acts on nothing.
      await clickLine(other, second, { button: 'right' });
      assert.match(await other.textContent('#feedback'), /^refused: the page shows revision 0 but the session is at revision /);
      assert.equal(listNode(await pageState(other)).lineCount, listNode(state).lineCount);
      await shot(other, `nist-${picked.name}-06-other-tab-refused`);

      // The menu key on the tolerance now in the first one's place, Generate, then Escape.
      await clickLine(page, first);
      await page.keyboard.press('ContextMenu');
      await idle(page);
      await page.keyboard.press('End');
      await page.keyboard.press('Enter');
      await idle(page);
      assert.equal((await pageState(page)).state.awaitsPick, true);
      // The removal would be lost: the first Escape says so, the second cancels.
      await page.keyboard.press('Escape');
      await idle(page);
      assert.equal((await pageState(page)).ended, null);
      assert.equal(await page.textContent('#feedback'), 'Press Esc again to cancel the command: 1 removal would be lost.');
      await page.keyboard.press('Escape');
      await idle(page);
      state = await pageState(page);
      assert.equal(state.ended.by, 'Cancel');
      assert.equal(await page.textContent('#ended-title'), 'Escape cancelled the command.');
      await shot(page, `nist-${picked.name}-07-pick-escaped`);
      assert.equal((await server.exited).code, 0);
      assert.deepEqual(fs.readFileSync(doc), before);
      const recorded = fs.readFileSync(path.join(dir, 'session.journal'), 'utf8').replace(/^#.*\n/gm, '');
      assert.equal(
        recorded,
        `select 0-${expected.length - 1}\nselect\nselect ${first}\nmenu ${first}\nclick TPSMCXEditionRemove\n` +
          `select ${first}\nmenu ${first}\nclick TPSMCXEditionGenerate\ncancel\n`,
      );
      assert.deepEqual(other.problems, []);
    },
    (dir) => ['--generate', '--record', path.join(dir, 'session.journal')],
  )());

// The 3D view as a CAD user works with it, on the example (placeholders) and on NIST models imported at
// test time (their mesh): a click on what lies in 3D selects the annotations that hold it, through the
// journal's own select; hovering names it; edges and points light; the view says what it lights and
// frames it; at 10,000 annotations the lit placeholders can be found; and a frame is drawn only when
// something changed.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  clickLine,
  clickMenuItem,
  example,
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
  transcriptLines,
  withSession,
} from './support.mjs';
import { drawnKind, hoverText, litSummary } from '../../app/web/src/viewer-words.js';

const TIMEOUT = 240000;
const exampleJson = JSON.parse(fs.readFileSync(example, 'utf8'));

// ---- What the document says, apart from the page and the server ------------------------------------------

// The geometry each annotation of the document reaches through its "TTRS", depth first.
function annotationGeometry(json) {
  const connection = json.connections[0];
  const aggregates = new Map(connection.aggregates.map((a) => [a.id, a]));
  const elements = new Map(connection.elements.map((e) => [e.id, e]));
  const reach = (id) => aggregates.get(id).children.flatMap((child) => (aggregates.has(child) ? reach(child) : [child]));
  return connection.annotations.map((annotation) => {
    const ttrs = annotation.TTRS == null ? [] : Array.isArray(annotation.TTRS) ? annotation.TTRS : [annotation.TTRS];
    return ttrs.flatMap(reach).flatMap((element) => elements.get(element).references);
  });
}

// The annotation lines (in the transcript's listing) of the annotations whose geometry holds `id`.
function linesHolding(json, listing, id) {
  const annotationLines = listing.filter((line) => line.cells[2].text !== '').map((line) => line.line);
  const geometry = annotationGeometry(json);
  assert.equal(annotationLines.length, geometry.length, 'one annotation line per annotation');
  return annotationLines.filter((line, i) => geometry[i].includes(id));
}

const linesOf = (ranges) => ranges.flatMap(([a, b]) => Array.from({ length: b - a + 1 }, (_, i) => a + i));
const selectedLines = async (page) => linesOf(listNode(await pageState(page)).selection);

// The lines a recorded `select` names, whether it lists lines or ranges of them.
const recordedLines = (gesture) =>
  gesture
    .split(/\s+/)
    .slice(1)
    .flatMap((word) => {
      const [a, b] = word.split('-').map(Number);
      return linesOf([[a, b ?? a]]);
    });

const words = (page) => page.evaluate(() => window.qelTest.viewerWords());
const litGeometry = async (page) => (await page.evaluate(() => window.qelTest.litGeometry())).sort();
const litPixels = (page) => page.evaluate(() => window.qelTest.litPixels());
const pointOf = (page, id) => page.evaluate((g) => window.qelTest.screenPointOfGeometry(g), id);
const pointOfPart = (page, id) => page.evaluate((p) => window.qelTest.screenPointOfPart(p), id);

// Where the geometry `id` is on the screen, after checking that it is in view and drawn in the lit orange.
async function assertDrawnLit(page, id, what) {
  const point = await pointOf(page, id);
  assert.ok(point, `${what} can be pointed at`);
  const [r, g, b] = await page.evaluate(({ x, y }) => window.qelTest.pixelAt(x, y), point);
  assert.ok(r > 150 && r - g > 50 && b < 120, `${what} is drawn orange there: ${r}, ${g}, ${b}`);
  return point;
}

async function clickAt(page, point, modifiers = []) {
  for (const key of modifiers) await page.keyboard.down(key);
  await page.mouse.click(point.x, point.y);
  for (const key of modifiers) await page.keyboard.up(key);
  await idle(page);
}

// A pointer at rest over a point: the tooltip and the hover drawn.
async function hover(page, point) {
  await page.mouse.move(point.x - 3, point.y - 3);
  await page.mouse.move(point.x, point.y);
  await page.waitForFunction(() => window.qelTest.viewerWords().tooltip !== '', null, { timeout: 5000 }).catch(() => {});
  await idle(page);
}

// The lit box on the screen lies inside the view, around its middle.
function assertFramed(onScreen, what) {
  assert.ok(onScreen && !onScreen.behind, `${what}: the lit geometry is in front of the camera`);
  const { view } = onScreen;
  for (const side of ['left', 'top']) assert.ok(onScreen[side] >= view[side] - 1, `${what}: lit ${side} ${onScreen[side]} in view ${view[side]}`);
  for (const side of ['right', 'bottom']) assert.ok(onScreen[side] <= view[side] + 1, `${what}: lit ${side} ${onScreen[side]} in view ${view[side]}`);
  const cx = (onScreen.left + onScreen.right) / 2;
  const cy = (onScreen.top + onScreen.bottom) / 2;
  assert.ok(Math.abs(cx - (view.left + view.right) / 2) < (view.right - view.left) * 0.1, `${what}: centred across`);
  assert.ok(Math.abs(cy - (view.top + view.bottom) / 2) < (view.bottom - view.top) * 0.1, `${what}: centred up and down`);
}
const extent = (box) => Math.max(box.right - box.left, box.bottom - box.top);

// ---- The words, without a browser -----------------------------------------------------------------------

test('the words of what is lit and of what is under the pointer', () => {
  const none = { face: 0, edge: 0, point: 0 };
  const cases = [
    [{ lit: none }, ''],
    [{ lit: { ...none, face: 1 }, selected: 1 }, '1 face lit'],
    [{ lit: { ...none, face: 3 }, selected: 2 }, '3 faces lit'],
    [{ lit: { face: 0, edge: 2, point: 1 }, selected: 1 }, '2 edges and 1 point lit'],
    [{ lit: { face: 4, edge: 1, point: 2 }, selected: 3 }, '4 faces, 1 edge and 2 points lit'],
    [{ lit: { ...none, face: 1 }, undrawn: ['edge-7'], selected: 1 }, '1 face lit; nothing drawn for edge-7'],
    [{ lit: none, selected: 1 }, 'nothing to show in 3D: this annotation has no geometry'],
    [{ lit: none, selected: 4 }, 'nothing to show in 3D: the selection has no geometry'],
    [{ lit: none, selected: 1, outdated: true }, 'nothing to show in 3D: this annotation is outdated (its data must be updated)'],
    [{ lit: none, undrawn: ['face-1', 'face-2', 'edge-3', 'edge-4'], geometryTargets: true, selected: 1 },
      'nothing to show in 3D: the mesh has no drawing for face-1, face-2, edge-3, …'],
  ];
  for (const [facts, expected] of cases) assert.equal(litSummary(facts), expected, JSON.stringify(facts));
  assert.deepEqual(['Plane', 'Cylinder', 'Line', 'Circle', 'Curve', 'Point', 'Surface', 'Torus'].map((k) => drawnKind([k])),
    ['face', 'face', 'edge', 'edge', 'edge', 'point', 'face', 'face']);
  assert.equal(hoverText({ geometry: { id: 'face-12', kinds: ['Plane'], alias: 'Top face', part: 'SOLID' } }), 'face-12 · face · Plane\n“Top face”\nin SOLID');
  assert.equal(hoverText({ geometry: { id: 'edge-3', kinds: ['Line'], alias: null, part: null } }), 'edge-3 · edge · Line');
  assert.equal(hoverText({ part: 'SOLID' }), 'part SOLID');
  assert.equal(hoverText({ part: 'SOLID', geometry: { id: 'face-12', kinds: ['Plane'] }, picking: true }), 'Pick SOLID');
  assert.equal(hoverText({ picking: true }), '');
});

// ---- The mesh's lines, without a browser ------------------------------------------------------------------

// A glTF binary of line nodes, each {name, mode, points}, as the mesh writer appends them.
function linesGlb(nodes) {
  const floats = nodes.flatMap((node) => node.points.flat());
  const gltf = { asset: { version: '2.0' }, scene: 0, scenes: [{ nodes: nodes.map((_, i) => i) }], nodes: [], meshes: [], accessors: [],
    bufferViews: [{ buffer: 0, byteOffset: 0, byteLength: floats.length * 4 }], buffers: [{ byteLength: floats.length * 4 }] };
  let offset = 0;
  nodes.forEach((node, i) => {
    const axis = (a, pick) => pick(...node.points.map((p) => p[a]));
    gltf.accessors.push({ bufferView: 0, byteOffset: offset, componentType: 5126, count: node.points.length, type: 'VEC3',
      min: [0, 1, 2].map((a) => axis(a, Math.min)), max: [0, 1, 2].map((a) => axis(a, Math.max)) });
    gltf.meshes.push({ primitives: [{ attributes: { POSITION: i }, mode: node.mode }] });
    gltf.nodes.push({ name: node.name, mesh: i });
    offset += node.points.length * 12;
  });
  const json = Buffer.from(JSON.stringify(gltf).padEnd(Math.ceil(JSON.stringify(gltf).length / 4) * 4, ' '));
  const binary = Buffer.from(new Float32Array(floats).buffer);
  const header = Buffer.alloc(12);
  header.write('glTF', 0);
  header.writeUInt32LE(2, 4);
  header.writeUInt32LE(12 + 8 + json.length + 8 + binary.length, 8);
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32LE(data.length, 0);
    head.write(type, 4, 'latin1');
    return Buffer.concat([head, data]);
  };
  const file = Buffer.concat([header, chunk('JSON', json), chunk('BIN\0', binary)]);
  return file.buffer.slice(file.byteOffset, file.byteOffset + file.byteLength);
}

test('an edge is drawn as its line strip, and a curve that breaks off as its segments, never bridged', async () => {
  const { MeshScene } = await import('../../app/web/src/viewer-mesh.js');
  const scene = await MeshScene.load(linesGlb([
    { name: 'geometry:edge-1', mode: 3, points: [[0, 1, 0], [1, 1, 0], [2, 2, 0]] },
    { name: 'geometry:edge-2', mode: 1, points: [[0, 0, 0], [1, 0, 0], [5, 0, 0], [6, 0, 0]] },
  ]), new Map());
  try {
    const pairs = (id) => {
      const { segments, line } = scene.edges.get(id);
      const found = [];
      for (let i = 0; i < segments.length; i += 6) found.push([segments.slice(i, i + 3), segments.slice(i + 3, i + 6)]);
      assert.equal(line.geometry.attributes.instanceStart.count, found.length, `${id}: drawn as its segments`);
      return found;
    };
    assert.deepEqual(pairs('edge-1'), [[[0, 1, 0], [1, 1, 0]], [[1, 1, 0], [2, 2, 0]]]);
    assert.deepEqual(pairs('edge-2'), [[[0, 0, 0], [1, 0, 0]], [[5, 0, 0], [6, 0, 0]]]);
    assert.equal(scene.kindOf('edge-2'), 'edge');
    const box = scene.boundsOf(['edge-2']);
    assert.deepEqual([box.min.toArray(), box.max.toArray()], [[0, 0, 0], [6, 0, 0]]);
  } finally {
    scene.dispose();
  }
});

// ---- The example: placeholders ---------------------------------------------------------------------------

const exampleListing = transcriptLines(replay(example, '').transcript);

test(
  'a click on a placeholder selects the annotations that hold it, Ctrl adds, a click beside clears',
  { timeout: TIMEOUT },
  withSession(
    async ({ browser, server, dir }) => {
      const page = await openPage(browser, server, { width: 1280, height: 800 });
      assert.equal(await page.evaluate(() => window.qelTest.sceneMode), 'placeholders');
      const face = linesHolding(exampleJson, exampleListing, 'g-face');
      assert.deepEqual(face, [2, 4, 11], 'B, |A|B| and the flatness hold the mounting face');
      await clickAt(page, await pointOf(page, 'g-face'));
      assert.deepEqual(await selectedLines(page), face);
      assert.ok((await litGeometry(page)).includes('g-face'));
      await shot(page, 'viewer-01-clicked-placeholder');

      // Ctrl adds the annotations of another placeholder to those selected.
      const journal = linesHolding(exampleJson, exampleListing, 'g-journal');
      await clickAt(page, await pointOf(page, 'g-journal'), ['Control']);
      assert.deepEqual(await selectedLines(page), [...new Set([...face, ...journal])].sort((a, b) => a - b));
      // A plain click replaces.
      await clickAt(page, await pointOf(page, 'g-chamfer'));
      assert.deepEqual(await selectedLines(page), linesHolding(exampleJson, exampleListing, 'g-chamfer'));

      // Beside the model: nothing is selected any more.
      const view = await page.locator('#viewer').boundingBox();
      await clickAt(page, { x: view.x + view.width - 30, y: view.y + view.height - 60 });
      assert.deepEqual(await selectedLines(page), []);
      assert.deepEqual(await litGeometry(page), []);

      // The session recorded the journal's own gestures: they replay to the same selection.
      const recorded = fs.readFileSync(path.join(dir, 'session.journal'), 'utf8').replace(/^#.*\n/gm, '').trim().split('\n');
      assert.deepEqual(recorded.map(recordedLines), [face, [...new Set([...face, ...journal])].sort((a, b) => a - b), [15], []]);
      assert.ok(recorded.every((line) => line.startsWith('select')), recorded.join(' / '));
      const replayed = replay(example, `${recorded.join('\n')}\n`).transcript;
      assert.match(replayed.split('\n> ').pop(), /selection=\{\}/);
      assert.deepEqual(page.problems, []);
    },
    { args: (dir) => ['--record', path.join(dir, 'session.journal')] },
  ),
);

test(
  'hovering names the geometry under the pointer; in the pick it shows the part a click would pick',
  { timeout: TIMEOUT },
  withSession(
    async ({ browser, server }) => {
      const page = await openPage(browser, server, { width: 1280, height: 800 });
      const bore = await pointOf(page, 'g-bore');
      await hover(page, bore);
      const text = (await words(page)).tooltip;
      for (const part of ['g-bore', 'face', 'Cylinder', 'Bearing bore', 'HousingBody']) assert.ok(text.includes(part), `${part} in ${JSON.stringify(text)}`);
      await shot(page, 'viewer-02-hover');

      // The pick: Generate on the position tolerance, then the pointer over a placeholder of the shaft
      // shows the whole part, and a click picks it.
      await clickLine(page, 7);
      await clickLine(page, 7, { button: 'right' });
      await clickMenuItem(page, 'TPSMCXEditionGenerate');
      assert.equal((await pageState(page)).state.awaitsPick, true);
      const journal = await pointOf(page, 'g-journal');
      await hover(page, journal);
      assert.equal((await words(page)).tooltip, 'Pick ShaftBody');
      // The slab beside the placeholder wears the hover's tint: the part is shown, not the placeholder.
      const slab = await pointOfPart(page, 'ShaftBody');
      const tinted = await page.evaluate(({ x, y }) => window.qelTest.pixelAt(x, y), slab);
      await page.mouse.move(10, 10);
      await idle(page);
      const plain = await page.evaluate(({ x, y }) => window.qelTest.pixelAt(x, y), slab);
      assert.ok(tinted[2] - tinted[0] > plain[2] - plain[0] + 15, `hover tint on the slab: ${tinted} against ${plain}`);
      await hover(page, journal);
      await shot(page, 'viewer-03-pick-hover', 'page-3d-pick.png');
      await clickAt(page, journal);
      const state = await pageState(page);
      assert.equal(state.state.awaitsPick, false);
      assert.ok(state.messages.some((m) => m.startsWith('the command took the pick of') && m.endsWith('/ShaftBody')), state.messages.join(' / '));
      assert.deepEqual(page.problems, []);
    },
    { args: ['--generate'] },
  ),
);

// The example with an annotation that has no geometry and an outdated one without any either.
function withoutGeometry(dir) {
  const json = JSON.parse(JSON.stringify(exampleJson));
  json.connections[0].annotations.push(
    { id: 'loose-note', kind: 'MCXTPSText', name: 'Loose note' },
    { id: 'old-note', kind: 'MCXTPSText', name: 'Old note', version: 63499 },
  );
  const file = path.join(dir, 'without-geometry.json');
  fs.writeFileSync(file, `${JSON.stringify(json, null, 2)}\n`);
  return file;
}

test('the view says what it lights, and why nothing when nothing', { timeout: TIMEOUT }, async () => {
  const folder = scratch();
  const browser = await launchBrowser();
  let server;
  try {
    const doc = withoutGeometry(folder.dir);
    server = await serve(doc);
    const page = await openPage(browser, server, { width: 1280, height: 800 });
    assert.equal((await words(page)).lit, '');
    const cases = [
      // [lines, words]: faces are surfaces, edges curves, points points (the placeholders' kinds)
      [[7], '1 face lit'],
      [[0, 4], '2 faces and 1 edge lit'],
      [[4, 7, 15], '3 faces and 1 edge lit'],
      [[19], '1 edge lit'], // outdated, yet its geometry is highlighted with it
      [[22], 'nothing to show in 3D: this annotation has no geometry'],
      [[23], 'nothing to show in 3D: this annotation is outdated (its data must be updated)'],
      [[22, 23], 'nothing to show in 3D: the selection has no geometry'],
    ];
    for (const [lines, expected] of cases) {
      await clickLine(page, lines[0]);
      for (const line of lines.slice(1)) await clickLine(page, line, { modifiers: ['Control'] });
      assert.deepEqual(await selectedLines(page), lines);
      assert.equal((await words(page)).lit, expected, `lines ${lines}`);
      if (lines[0] >= 22) await shot(page, `viewer-04-nothing-to-show-${lines.join('-')}`, lines.join() === '23' ? 'page-3d-nothing.png' : undefined);
    }
    assert.deepEqual(page.problems, []);
  } finally {
    await browser.close();
    if (server) await server.stop();
    folder.remove();
  }
});

test(
  'F and the view\'s buttons frame what is lit and fit the whole model',
  { timeout: TIMEOUT },
  withSession(async ({ browser, server }) => {
    const page = await openPage(browser, server, { width: 1280, height: 800 });
    await clickLine(page, 15);
    const before = await page.evaluate(() => window.qelTest.litOnScreen());
    await page.keyboard.press('f');
    await idle(page);
    const framed = await page.evaluate(() => window.qelTest.litOnScreen());
    assertFramed(framed, 'F');
    assert.ok(extent(framed) > 1.5 * extent(before), `zoomed in: ${extent(before)} -> ${extent(framed)}`);
    assert.ok((await litPixels(page)) > 0);
    await shot(page, 'viewer-05-framed');

    await page.click('.viewer-tool[data-action="fit-all"]');
    await idle(page);
    const whole = await page.evaluate(() => window.qelTest.litOnScreen());
    // Seen from where F left it, which is from where the view started: as large as at first.
    assert.ok(Math.abs(extent(whole) - extent(before)) < 0.1 * extent(before), `fit all: ${extent(before)} -> ${extent(whole)}`);
    for (const part of ['HousingBody', 'ShaftBody']) assert.ok(await pointOfPart(page, part), `${part} in view`);

    // The button does what F does.
    await page.click('.viewer-tool[data-action="frame-selection"]');
    await idle(page);
    assertFramed(await page.evaluate(() => window.qelTest.litOnScreen()), 'the button');

    // F typed into the name's editor is a letter of the name, not a zoom.
    await page.click('.viewer-tool[data-action="fit-all"]');
    await idle(page);
    const fitted = await page.evaluate(() => window.qelTest.litOnScreen());
    await page.dblclick('.list-row[data-line="15"] .cell[data-column="2"]');
    await page.locator('.cell-editor').waitFor();
    await page.keyboard.type('f');
    const rounded = (box) => ['left', 'top', 'right', 'bottom'].map((side) => box[side].toFixed(1));
    assert.deepEqual(rounded(await page.evaluate(() => window.qelTest.litOnScreen())), rounded(fitted));
    await page.keyboard.press('Escape');
    await idle(page);
    // So is an F typed into any text field of the page (one that lets its keys through, as a search box
    // would).
    await page.evaluate(() => {
      const field = document.createElement('input');
      field.id = 'test-field';
      field.style.cssText = 'position: fixed; left: 4px; bottom: 4px; width: 80px';
      document.body.append(field);
    });
    await page.focus('#test-field');
    await page.keyboard.type('f');
    assert.equal(await page.inputValue('#test-field'), 'f');
    assert.deepEqual(rounded(await page.evaluate(() => window.qelTest.litOnScreen())), rounded(fitted));
    assert.deepEqual(page.problems, []);
  }),
);

test(
  'the view draws only when something changed, without multisampling or a kept buffer, at its container\'s size',
  { timeout: TIMEOUT },
  withSession(async ({ browser, server }) => {
    const page = await openPage(browser, server, { width: 1280, height: 800 });
    const context = await page.evaluate(() => window.qelTest.viewerContext());
    assert.equal(context.antialias, false);
    assert.equal(context.preserveDrawingBuffer, false);
    const frames = () => page.evaluate(() => window.qelTest.frameCount);
    const settled = await frames();
    await page.waitForTimeout(300);
    assert.equal(await frames(), settled, 'no frame while nothing changes');
    // A gesture that changes nothing in 3D (the menu opened and closed) draws nothing.
    await clickLine(page, 7, { button: 'right' });
    await page.keyboard.press('Escape');
    await idle(page);
    assert.equal(await frames(), settled, 'no frame for the menu');
    await clickLine(page, 7);
    // A frame is drawn on the next animation frame after the change: wait for it, a bounded while.
    const drawnAfter = (count) =>
      page
        .waitForFunction((n) => window.qelTest.frameCount > n, count, { timeout: 10000 })
        .then(() => true, () => false);
    assert.ok(await drawnAfter(settled), 'a new highlight is drawn');
    await idle(page);
    const lit = await frames();
    // The panel may resize the view at any time: the drawing buffer follows.
    await page.evaluate(() => {
      document.getElementById('viewer').style.flex = '0 0 500px';
    });
    await page.waitForFunction(() => window.qelTest.viewerContext().width === Math.round(500 * window.qelTest.viewerContext().pixelRatio));
    assert.ok(await drawnAfter(lit), 'the resized view is drawn');
    await idle(page);
    assert.ok((await litPixels(page)) > 0);
    await shot(page, 'viewer-06-narrow');
    assert.deepEqual(page.problems, []);
  }),
);

// ---- NIST models: the mesh -------------------------------------------------------------------------------

const nistDir = path.join(sourceDir, 'tests/data/nist');
const models = {
  ctc01: { step: 'nist_ctc_01_asme1_ap242.stp' },
  ctc02: { step: 'nist_ctc_02_asme1_ap242.stp' },
  ftc06: { step: 'nist_ftc_06_asme1_ap242-e1.stp' },
};
const imported = scratch();
before(() => {
  for (const [name, model] of Object.entries(models)) {
    model.doc = path.join(imported.dir, `${name}.json`);
    const result = run(['import', path.join(nistDir, model.step), '--out', model.doc]);
    assert.equal(result.code, 0, `import of ${model.step}: ${result.err}${result.out}`);
    model.mesh = path.join(imported.dir, `${name}.glb`);
    model.json = JSON.parse(fs.readFileSync(model.doc, 'utf8'));
    model.listing = transcriptLines(replay(model.doc, '').transcript);
  }
});
after(() => imported.remove());

function withModel(model, fn, { width = 1400, height = 860 } = {}) {
  return async () => {
    const folder = scratch();
    const browser = await launchBrowser();
    let server;
    try {
      const doc = path.join(folder.dir, path.basename(model.doc));
      fs.copyFileSync(model.doc, doc);
      fs.copyFileSync(model.mesh, path.join(folder.dir, path.basename(model.mesh)));
      server = await serve(doc, ['--record', path.join(folder.dir, 'session.journal')]);
      const page = await openPage(browser, server, { width, height });
      assert.equal(await page.evaluate(() => window.qelTest.sceneMode), 'mesh');
      await fn({ page, dir: folder.dir });
      assert.deepEqual(page.problems, []);
    } finally {
      await browser.close();
      if (server) await server.stop();
      folder.remove();
    }
  };
}

// The first annotation line whose geometry is of the kind (id prefix) given, and that geometry.
function annotationWith(model, prefix) {
  const geometry = annotationGeometry(model.json);
  const annotationLines = model.listing.filter((line) => line.cells[2].text !== '').map((line) => line.line);
  const index = geometry.findIndex((ids) => ids.some((id) => id.startsWith(prefix)));
  assert.ok(index >= 0, `an annotation on ${prefix}`);
  return { line: annotationLines[index], ids: [...new Set(geometry[index])].sort() };
}

test(
  'ctc01: an annotation on an edge lights the edge, and a click on the edge selects it',
  { timeout: TIMEOUT },
  withModel(models.ctc01, async ({ page }) => {
    const { line, ids } = annotationWith(models.ctc01, 'edge-');
    await clickLine(page, line);
    const edge = ids.find((id) => id.startsWith('edge-'));
    // Its geometry line says "Line"; the tooltip tells which.
    const title = await page.getAttribute(`.list-row[data-line="${line + 1}"] .cell[data-column="3"]`, 'title');
    assert.equal(title, `Line — ${edge}`);
    assert.deepEqual(await litGeometry(page), ids);
    assert.equal((await words(page)).lit, '1 edge lit');
    assert.ok((await litPixels(page)) > 0, 'the lit edge shows in orange');
    await page.keyboard.press('f');
    await idle(page);
    assertFramed(await page.evaluate(() => window.qelTest.litOnScreen()), 'the edge');
    const point = await assertDrawnLit(page, edge, `the edge ${edge}`);
    await shot(page, 'viewer-07-nist-ctc01-edge', 'page-3d-edge.png');
    await hover(page, point);
    assert.ok((await words(page)).tooltip.startsWith(`${edge} · edge · Line`), (await words(page)).tooltip);

    // Another line first; then a click on the edge in 3D selects the annotations on it.
    await clickLine(page, 0);
    await clickAt(page, await pointOf(page, edge));
    assert.deepEqual(await selectedLines(page), linesHolding(models.ctc01.json, models.ctc01.listing, edge));
  }),
);

test(
  'ctc01: a click on a face selects the tolerances on it, Ctrl adds those of another',
  { timeout: TIMEOUT },
  withModel(models.ctc01, async ({ page, dir }) => {
    const geometry = annotationGeometry(models.ctc01.json);
    // Faces held by annotations, the one held by most first.
    const held = new Map();
    for (const ids of geometry) for (const id of new Set(ids)) if (id.startsWith('face-')) held.set(id, (held.get(id) || 0) + 1);
    const faces = [...held.keys()].sort((a, b) => held.get(b) - held.get(a));
    const reachable = [];
    for (const face of faces) {
      const point = await pointOf(page, face);
      if (point) reachable.push({ face, point });
      if (reachable.length === 2) break;
    }
    assert.equal(reachable.length, 2, 'two faces held by annotations can be clicked');
    const [first, second] = reachable;
    await hover(page, first.point);
    assert.ok((await words(page)).tooltip.startsWith(`${first.face} · face · `), (await words(page)).tooltip);
    await shot(page, 'viewer-08-nist-ctc01-face-hover', 'page-3d-hover.png');
    await clickAt(page, first.point);
    const expected = linesHolding(models.ctc01.json, models.ctc01.listing, first.face);
    assert.ok(expected.length >= 1);
    assert.deepEqual(await selectedLines(page), expected);
    assert.ok((await litGeometry(page)).includes(first.face));
    await clickAt(page, second.point, ['Control']);
    const both = [...new Set([...expected, ...linesHolding(models.ctc01.json, models.ctc01.listing, second.face)])].sort((a, b) => a - b);
    assert.deepEqual(await selectedLines(page), both);
    await shot(page, 'viewer-09-nist-ctc01-faces-selected');
    const recorded = fs.readFileSync(path.join(dir, 'session.journal'), 'utf8').replace(/^#.*\n/gm, '').trim().split('\n');
    assert.deepEqual(recorded.map(recordedLines), [expected, both]);
  }),
);

test(
  'ctc02: a reference frame on points lights its eight points, framed',
  { timeout: TIMEOUT },
  withModel(models.ctc02, async ({ page }) => {
    const geometry = annotationGeometry(models.ctc02.json);
    const annotationLines = models.ctc02.listing.filter((line) => line.cells[2].text !== '').map((line) => line.line);
    const index = geometry.findIndex((ids) => ids.length > 1 && ids.every((id) => id.startsWith('vertex-')));
    assert.ok(index >= 0, 'an annotation on points only');
    const ids = [...new Set(geometry[index])].sort();
    await clickLine(page, annotationLines[index]);
    assert.deepEqual(await litGeometry(page), ids);
    assert.equal((await words(page)).lit, `${ids.length} points lit`);
    assert.ok((await litPixels(page)) > 0);
    await page.click('.viewer-tool[data-action="frame-selection"]');
    await idle(page);
    assertFramed(await page.evaluate(() => window.qelTest.litOnScreen()), 'the points');
    for (const id of ids) {
      await assertDrawnLit(page, id, id);
    }
    await shot(page, 'viewer-10-nist-ctc02-points', 'page-3d-points.png');
  }),
);

test(
  'ftc06: a datum target on a circular line (a curve of two arcs) lights its circle, and a click on it selects the annotations on it',
  { timeout: TIMEOUT },
  withModel(models.ftc06, async ({ page }) => {
    // The geometry the file gives as composite curves.
    const text = fs.readFileSync(path.join(nistDir, models.ftc06.step), 'latin1');
    const composite = (origin) => new RegExp(`^${origin}\\s*=\\s*COMPOSITE_CURVE\\s*\\(`, 'm').test(text);
    const curves = models.ftc06.json.geometry.filter((g) => g.origin && composite(g.origin)).map((g) => g.id);
    assert.equal(curves.length, 2, 'the two circular lines');
    // A target on one curve alone.
    const geometry = annotationGeometry(models.ftc06.json);
    const annotationLines = models.ftc06.listing.filter((line) => line.cells[2].text !== '').map((line) => line.line);
    const index = geometry.findIndex((ids) => ids.length === 1 && curves.includes(ids[0]));
    assert.ok(index >= 0, 'an annotation on a composite curve alone');
    const curve = geometry[index][0];
    await clickLine(page, annotationLines[index]);
    assert.deepEqual(await litGeometry(page), [curve]);
    assert.equal((await words(page)).lit, '1 edge lit');
    await page.keyboard.press('f');
    await idle(page);
    assertFramed(await page.evaluate(() => window.qelTest.litOnScreen()), 'the curve');
    const point = await assertDrawnLit(page, curve, `the curve ${curve}`);
    await shot(page, 'viewer-13-nist-ftc06-circular-line');
    await hover(page, point);
    assert.ok((await words(page)).tooltip.startsWith(`${curve} · edge · Circle`), (await words(page)).tooltip);

    // Another line first; then a click on the curve in 3D selects the annotations on it: the target and the
    // frames that name its datum.
    await clickLine(page, 0);
    await clickAt(page, await pointOf(page, curve));
    const holding = linesHolding(models.ftc06.json, models.ftc06.listing, curve);
    assert.ok(holding.length > 1, 'the target and the frames on it');
    assert.deepEqual(await selectedLines(page), holding);
  }),
);

// ---- 10,000 annotations ----------------------------------------------------------------------------------

test('at 10,000 annotations the lit placeholders can be found and framed', { timeout: 600000 }, async () => {
  const folder = scratch();
  const browser = await launchBrowser();
  let server;
  try {
    const doc = path.join(folder.dir, 'large.json');
    assert.equal(run(['generate', '--annotations', '10000', '--out', doc]).code, 0);
    server = await serve(doc);
    const page = await openPage(browser, server, { width: 1280, height: 800 });
    const state = await pageState(page);
    // An annotation line near the end, with its geometry lines: its placeholders lie among 80,000.
    await page.evaluate((l) => window.qelTest.scrollToLine(l), listNode(state).lineCount - 30);
    await idle(page);
    const shown = await page.evaluate(() => window.qelTest.shownLines());
    const line = shown.find((s, i) => s.cells[2].text !== '' && shown[i + 1] && shown[i + 1].cells[2].text === '').line;
    await clickLine(page, line);
    const lit = await litGeometry(page);
    assert.ok(lit.length > 0, 'it lights placeholders');
    // Seen from afar each placeholder is a dot; the lit ones carry a marker that shows.
    assert.ok((await litPixels(page)) > 20, 'the lit placeholders show from afar');
    await shot(page, 'viewer-11-large-lit-from-afar', 'page-3d-large.png');
    await page.keyboard.press('f');
    await idle(page);
    assertFramed(await page.evaluate(() => window.qelTest.litOnScreen()), 'the lit placeholders');
    assert.ok((await litPixels(page)) > 100);
    await shot(page, 'viewer-12-large-framed');
    // A click on one of them selects the annotation that holds it.
    await clickAt(page, await pointOf(page, lit[0]));
    assert.ok((await selectedLines(page)).includes(line));
    assert.deepEqual(page.problems, []);
  } finally {
    await browser.close();
    if (server) await server.stop();
    folder.remove();
  }
});

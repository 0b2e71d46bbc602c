// The time a person waits in the browser: from a click on a line of the list to the page and the 3D view
// drawn again, at 100, 1,000 and 10,000 annotations (documents from `qelhost generate`), beside the same
// gesture's time in `qelhost replay` (the floor: the session alone, without HTTP, JSON or drawing); the
// 3D view's frames themselves (after the click, orbiting, zoomed in) with their drawing calls, beside the
// server's time for the clicks, there and on the mesh of NIST CTC-02; and the time from opening the page to
// its first row.
//
//   node bench/page/page_bench.mjs [--sizes 100,1000,10000] [--gestures 30] [--mesh no] [--out FILE]
//
// QEL_BINARY_DIR names the build (tools/bench --page uses build/bench). Each size gets its own server.

import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { performance } from 'node:perf_hooks';

import { binaryDir, launchBrowser, listNode, openPage, pageState, run, scratch, serve, sourceDir } from '../../tests/web/support.mjs';

function option(name, fallback) {
  const index = process.argv.indexOf(`--${name}`);
  return index >= 0 && index + 1 < process.argv.length ? process.argv[index + 1] : fallback;
}

const sizes = option('sizes', '100,1000,10000').split(',').map(Number);
const gestures = Number(option('gestures', '30'));
const out = option('out', '');
const FRAME_MS = 1000 / 60;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];

// The annotation lines of the list, read from the page: where the clicks go.
async function annotationLines(page, around, count) {
  const lines = [];
  for (let line = around; lines.length < count; line += 40) {
    await page.evaluate((l) => window.qelTest.scrollToLine(l), line);
    await page.evaluate(() => window.qelTest.idle());
    const shown = await page.evaluate(() => window.qelTest.shownLines());
    const found = shown.find((s) => s.cells[2].text !== '' && !lines.includes(s.line));
    if (found) lines.push(found.line);
  }
  return lines;
}

// One click on a line's name, timed in the page from the event to the state drawn (list and 3D view: the
// frame's drawing calls made), and to the frame finished by the GPU (a pixel read back).
async function timeClicks(page, lines) {
  const times = [];
  const finished = [];
  for (let i = 0; i < gestures; ++i) {
    const line = lines[i % lines.length];
    await page.evaluate((l) => window.qelTest.scrollToLine(l), line);
    await page.evaluate(() => window.qelTest.idle());
    const [drawnMs, finishedMs] = await page.evaluate(async (l) => {
      const cell = document.querySelector(`.list-row[data-line="${l}"] .cell[data-column="2"]`);
      const drawn = window.qelTest.nextRender();
      const start = performance.now();
      cell.dispatchEvent(new MouseEvent('click', { bubbles: true }));
      await drawn;
      const drawnAt = performance.now();
      window.qelTest.finishFrame();
      return [drawnAt - start, performance.now() - start];
    }, line);
    times.push(drawnMs);
    finished.push(finishedMs);
  }
  return { times, finished };
}

// The time to the page's first row: from the page asked for to the first lines of the list drawn (the
// list does not wait for the 3D view), in a fresh tab each time, median of `times`. The browser keeps
// the hashed assets between the tabs, as it does across reloads.
async function timeFirstRow(browser, server, times = 5) {
  const samples = [];
  for (let i = 0; i < times; ++i) {
    const page = await browser.newPage({ viewport: { width: 1280, height: 760 } });
    await page.goto(server.url);
    await page.waitForFunction(() => window.qelTest && window.qelTest.firstRowAt !== null, null, { timeout: 60000 });
    samples.push(await page.evaluate(() => window.qelTest.firstRowAt));
    await page.close();
  }
  return { firstMs: samples[0], medianMs: median(samples) };
}

// The 3D view's frames, each drawn at once and waited for until the GPU finished it (a pixel read back):
// the frame of the highlight the clicks left, frames of an orbit about the model as a whole (10° a
// frame), and of an orbit about the lit geometry once the view is zoomed to it (the placeholders near
// enough to be drawn as their shapes), with the drawing calls of each. Beside them, the server's time for
// the clicks' gestures as the browser saw it (the request sent to the answer read, from the Resource
// Timing of /api/gesture).
async function timeFrames(page) {
  return page.evaluate(() => {
    const highlight = [];
    for (let i = 0; i < 5; ++i) highlight.push(window.qelTest.timeFrame());
    const orbitOf = () => {
      const frames = [];
      for (let i = 0; i < 12; ++i) {
        window.qelTest.orbitBy(10);
        frames.push(window.qelTest.timeFrame());
      }
      return frames;
    };
    const orbit = orbitOf();
    window.qelTest.frameSelection();
    const zoomed = orbitOf();
    window.qelTest.fitAll();
    // Nearer and nearer the middle of the model, from the whole of it to a few placeholders: the worst
    // frame of the way.
    const approach = [];
    for (let i = 0; i < 12; ++i) {
      window.qelTest.zoomBy(1.4);
      approach.push(window.qelTest.timeFrame());
    }
    window.qelTest.fitAll();
    const gestures = performance
      .getEntriesByType('resource')
      .filter((entry) => new URL(entry.name).pathname === '/api/gesture')
      .map((entry) => entry.responseEnd - entry.requestStart);
    return { highlight, orbit, zoomed, approach, gestures };
  });
}

// The floor: one select gesture carried out by a session as `qelhost replay` carries it out, timed in
// process by serve_bench's Replay benchmark (built beside qelhost). Timing whole `qelhost replay` runs
// instead would bury a gesture of a few microseconds under the loading of the document.
function replayFloor(annotations) {
  const program = path.join(binaryDir, 'bin/serve_bench');
  if (!fs.existsSync(program)) throw new Error(`no ${program}: build the target serve_bench`);
  const result = spawnSync(
    program,
    [
      `--benchmark_filter=^Replay/${annotations}$`,
      '--benchmark_format=json',
      '--benchmark_repetitions=3',
      '--benchmark_report_aggregates_only=true',
    ],
    { encoding: 'utf8', maxBuffer: 1 << 26 },
  );
  if (result.status !== 0) throw new Error(`serve_bench failed: ${result.stderr}`);
  const median = JSON.parse(result.stdout).benchmarks.find((b) => b.aggregate_name === 'median');
  const scale = { ns: 1e-6, us: 1e-3, ms: 1, s: 1000 }[median.time_unit];
  return median.real_time * scale;
}

// The same frames on a real model's mesh: NIST CTC-02 (the largest of tests/data), imported for the run;
// the highlight of its reference frame on eight points, then the orbits.
async function meshFrames(browser) {
  const folder = scratch();
  let server;
  try {
    const doc = path.join(folder.dir, 'ctc02.json');
    const model = path.join(sourceDir, 'tests/data/nist/nist_ctc_02_asme1_ap242.stp');
    if (run(['import', model, '--out', doc]).code !== 0) throw new Error('the import of CTC-02 failed');
    server = await serve(doc);
    const page = await openPage(browser, server);
    const frames = await timeFrames(page);
    const median3 = (list) => median(list.map((f) => f.ms));
    const last = (list) => list[list.length - 1];
    const result = {
      model: 'NIST CTC-02',
      orbitFrameMedianMs: median3(frames.orbit),
      drawCalls: last(frames.orbit).calls,
      triangles: last(frames.orbit).triangles,
      approachWorstMs: Math.max(...frames.approach.map((f) => f.ms)),
    };
    console.log(
      `${result.model}: orbit ${result.orbitFrameMedianMs.toFixed(1)} ms a frame, ${result.drawCalls} drawing calls, ` +
        `${result.triangles} triangles; worst frame nearing the middle ${result.approachWorstMs.toFixed(1)} ms`,
    );
    return result;
  } finally {
    if (server) await server.stop();
    folder.remove();
  }
}

const results = [];
const browser = await launchBrowser();
try {
  for (const annotations of sizes) {
    const folder = scratch();
    let server;
    try {
      const doc = path.join(folder.dir, `generated-${annotations}.json`);
      if (run(['generate', '--annotations', String(annotations), '--out', doc]).code !== 0) throw new Error('generate failed');
      server = await serve(doc);
      const firstRow = await timeFirstRow(browser, server);
      const loadStart = performance.now();
      const page = await openPage(browser, server);
      const loadMs = performance.now() - loadStart;
      const lineCount = listNode(await pageState(page)).lineCount;
      const lines = await annotationLines(page, Math.floor(lineCount / 2), 4);
      await timeClicks(page, lines.slice(0, 2)); // warm up
      const { times, finished } = await timeClicks(page, lines);
      const frames = await timeFrames(page);
      await page.close();
      await server.stop();
      server = null;
      const floor = replayFloor(annotations);
      const result = {
        annotations,
        lines: lineCount,
        pageLoadMs: loadMs,
        gestureMedianMs: median(times),
        gestureP90Ms: percentile(times, 0.9),
        gestureFinishedMedianMs: median(finished),
        replayFloorMs: floor,
        budgetMs: 2 * floor + FRAME_MS,
        firstRowMs: firstRow.firstMs,
        firstRowMedianMs: firstRow.medianMs,
        highlightFrameMs: median(frames.highlight.map((f) => f.ms)),
        orbitFrameMedianMs: median(frames.orbit.map((f) => f.ms)),
        orbitFrameP90Ms: percentile(frames.orbit.map((f) => f.ms), 0.9),
        drawCalls: frames.orbit[frames.orbit.length - 1].calls,
        triangles: frames.orbit[frames.orbit.length - 1].triangles,
        zoomedFrameMedianMs: median(frames.zoomed.map((f) => f.ms)),
        zoomedFrameP90Ms: percentile(frames.zoomed.map((f) => f.ms), 0.9),
        zoomedDrawCalls: frames.zoomed[frames.zoomed.length - 1].calls,
        zoomedTriangles: frames.zoomed[frames.zoomed.length - 1].triangles,
        approachWorstMs: Math.max(...frames.approach.map((f) => f.ms)),
        approachWorst: frames.approach.reduce((worst, f) => (f.ms > worst.ms ? f : worst)),
        serverGestureMedianMs: median(frames.gestures),
      };
      results.push(result);
      console.log(
        `${String(annotations).padStart(6)} annotations ${String(lineCount).padStart(6)} lines: ` +
          `click to drawn ${result.gestureMedianMs.toFixed(1)} ms (p90 ${result.gestureP90Ms.toFixed(1)}; ` +
          `GPU done ${result.gestureFinishedMedianMs.toFixed(1)}), ` +
          `replay floor ${floor.toFixed(3)} ms, 2x floor + a frame ${result.budgetMs.toFixed(1)} ms, ` +
          `first page ${loadMs.toFixed(0)} ms, first row ${firstRow.firstMs.toFixed(0)} ms ` +
          `(then ${firstRow.medianMs.toFixed(0)} ms)`,
      );
      console.log(
        `${' '.repeat(26)}frame ${result.highlightFrameMs.toFixed(1)} ms after the click, orbit ` +
          `${result.orbitFrameMedianMs.toFixed(1)} ms (p90 ${result.orbitFrameP90Ms.toFixed(1)}), ` +
          `${result.drawCalls} drawing calls, ${result.triangles} triangles; zoomed to the lit: ` +
          `${result.zoomedFrameMedianMs.toFixed(1)} ms (p90 ${result.zoomedFrameP90Ms.toFixed(1)}), ` +
          `${result.zoomedDrawCalls} drawing calls, ${result.zoomedTriangles} triangles; worst frame nearing the ` +
          `middle ${result.approachWorstMs.toFixed(1)} ms (${result.approachWorst.prepareMs.toFixed(1)} ms choosing ` +
          `the forms, ${result.approachWorst.calls} drawing calls, ` +
          `${result.approachWorst.triangles} triangles); ` +
          `server ${result.serverGestureMedianMs.toFixed(1)} ms for the gesture`,
      );
    } finally {
      if (server) await server.stop();
      folder.remove();
    }
  }
  if (option('mesh', 'yes') !== 'no') results.push(await meshFrames(browser));
} finally {
  await browser.close();
}
if (out) fs.writeFileSync(out, `${JSON.stringify(results, null, 2)}\n`);

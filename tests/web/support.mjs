// What the browser tests share: a `qelhost serve` of their own on a copy of a document, headless
// Chromium driven by playwright-core, the transcript of `qelhost replay` to compare with, screenshots.

import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

import { listOf } from '../../app/web/src/tree.js';

export const sourceDir = process.env.QEL_SOURCE_DIR || path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const binaryDir = process.env.QEL_BINARY_DIR || path.join(sourceDir, 'build/debug');
export const qelhost = path.join(binaryDir, 'bin/qelhost');
export const example = path.join(sourceDir, 'examples/shaft-in-housing.json');
export const goldenDir = path.join(sourceDir, 'tests/app/golden');
export const artifactsDir = process.env.QEL_WEB_ARTIFACTS || path.join(binaryDir, 'web-artifacts');

const require = createRequire(path.join(sourceDir, 'app/web/package.json'));
const { chromium } = require('playwright-core');

const hostEnvironment = {
  ...process.env,
  QEL_MODULE_PATH: process.env.QEL_MODULE_PATH || path.join(binaryDir, 'lib'),
  QEL_RESOURCE_PATH: process.env.QEL_RESOURCE_PATH || path.join(binaryDir, 'resources'),
  LC_ALL: 'C.UTF-8',
};
delete hostEnvironment.TPSMCXEditionPanelGenerate;

// A scratch folder, removed by the returned function.
export function scratch() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qelhost-web-'));
  return { dir, remove: () => fs.rmSync(dir, { recursive: true, force: true }) };
}

export function copyInto(dir, file, name = path.basename(file)) {
  const target = path.join(dir, name);
  fs.copyFileSync(file, target);
  return target;
}

export function run(args, { input } = {}) {
  const result = spawnSync(qelhost, args, { env: hostEnvironment, encoding: 'utf8', input, maxBuffer: 1 << 28 });
  if (result.error) throw result.error;
  return { code: result.status, out: result.stdout, err: result.stderr };
}

// `qelhost replay DOC JOURNAL --whole-page ARGS...` of a journal given as text: the transcript, with the
// whole page after each gesture, and what it saved.
export function replay(document, journalText, args = []) {
  const { dir, remove } = scratch();
  try {
    const journal = path.join(dir, 'session.journal');
    fs.writeFileSync(journal, journalText);
    const out = path.join(dir, 'saved.json');
    const result = run(['replay', document, journal, '--out', out, '--whole-page', ...args]);
    if (result.code !== 0) throw new Error(`qelhost replay failed (${result.code}): ${result.err}${result.out}`);
    return { transcript: result.out, saved: fs.existsSync(out) ? fs.readFileSync(out) : null };
  } finally {
    remove();
  }
}

// The list's lines in a transcript's page (the first page shown when there are several), as cells.
export function transcriptLines(transcript) {
  const page = transcript.split(/\n(?=> )/)[0];
  const lines = [];
  for (const match of page.matchAll(/^ {8}[* ][ >] line (\d+): (.*)$/gm)) {
    const cells = [];
    for (const cell of match[2].matchAll(/"((?:[^"\\]|\\.)*)"(?: \[([^\]]+)\])?/g)) {
      cells.push({ text: cell[1].replace(/\\(.)/g, '$1'), icon: cell[2] || '' });
    }
    lines.push({ line: Number(match[1]), cells });
  }
  return lines;
}

export function transcriptColumns(transcript) {
  return [...transcript.matchAll(/^ {8}column (\d+) "((?:[^"\\]|\\.)*)" width=(\S+) visibility=(\d+)$/gm)].map((m) => ({
    column: Number(m[1]),
    title: m[2],
    width: m[3] === '-' ? null : Number(m[3]),
    visibility: Number(m[4]),
  }));
}

// The highlighted paths of the last page of a transcript, as ids from the root.
export function transcriptHighlight(transcript) {
  const pages = transcript.split(/^highlighted in 3D/m);
  const last = pages[pages.length - 1];
  const paths = [];
  for (const line of last.split('\n').slice(1)) {
    const match = line.match(/^ {2}(\S.*)$/);
    if (!match) break;
    paths.push(match[1].split('/'));
  }
  return paths;
}

// `qelhost serve` on a document; resolves once it said where it serves.
export async function serve(document, args = []) {
  const child = spawn(qelhost, ['serve', document, '--port', '0', ...args], {
    env: hostEnvironment,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const lines = readline.createInterface({ input: child.stdout });
  const output = [];
  const url = await new Promise((resolve, reject) => {
    // Only a guard against a server that never starts: a large document under the sanitizers on a
    // loaded machine takes tens of seconds. A server that missed it is ended, so that nothing outlives
    // the test.
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`qelhost serve said nothing in time: ${stderr}`));
    }, 300000);
    lines.on('line', (line) => {
      output.push(line);
      const match = line.match(/^serving .* at (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+)$/);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
    exited.then(({ code }) => {
      clearTimeout(timer);
      reject(new Error(`qelhost serve exited (${code}) before serving: ${stderr}`));
    });
  });
  const parsed = new URL(url);
  return {
    url,
    origin: parsed.origin,
    port: Number(parsed.port),
    token: parsed.searchParams.get('token'),
    child,
    exited,
    output,
    stderr: () => stderr,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      return exited;
    },
  };
}

// Debian's chromium (or QEL_CHROMIUM), on PATH.
export function chromiumPath() {
  if (process.env.QEL_CHROMIUM) return process.env.QEL_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error('no chromium on PATH (set QEL_CHROMIUM)');
}

// Headless Chromium for a closed network; WebGL runs in software.
export async function launchBrowser() {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: [
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--enable-unsafe-swiftshader',
    ],
  });
}

// A page on the server's URL, once its first state and its scene are drawn.
export async function openPage(browser, server, { width = 1280, height = 760 } = {}) {
  const page = await browser.newPage({ viewport: { width, height } });
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.problems = problems;
  await page.goto(server.url);
  await page.waitForFunction(() => window.qelTest && window.qelTest.renderedRevision !== null, null, { timeout: 120000 });
  await idle(page);
  return page;
}

export const idle = (page) => page.evaluate(() => window.qelTest.idle());
export const pageState = (page) => page.evaluate(() => window.qelTest.state());

// A screenshot among the test's artifacts; with QEL_UPDATE_SCREENSHOTS=1 those that docs/ shows are
// written there too (`docsName`).
export async function shot(page, name, docsName) {
  fs.mkdirSync(artifactsDir, { recursive: true });
  await page.screenshot({ path: path.join(artifactsDir, `${name}.png`) });
  if (docsName && process.env.QEL_UPDATE_SCREENSHOTS === '1') {
    await page.screenshot({ path: path.join(sourceDir, 'docs', docsName) });
  }
}

const cellSelector = (line, column) => `.list-row[data-line="${line}"] .cell[data-column="${column}"]`;

export async function clickLine(page, line, { column = 2, modifiers = [], button = 'left' } = {}) {
  await page.evaluate((l) => window.qelTest.scrollToLine(l), line);
  await page.click(cellSelector(line, column), { modifiers, button });
  await idle(page);
}

export async function doubleClickLine(page, line, column = 2) {
  await page.evaluate((l) => window.qelTest.scrollToLine(l), line);
  await page.dblclick(cellSelector(line, column));
  await idle(page);
}

export async function clickMenuItem(page, name) {
  await page.click(`.contextual-menu .menu-item[data-name="${name}"]`);
  await idle(page);
}

// Types into the open name editor and ends with the key (Enter or Escape).
export async function typeInEditor(page, text, key) {
  const editor = page.locator('.cell-editor');
  await editor.waitFor();
  await editor.fill(text);
  await editor.press(key);
  await idle(page);
}

export const listNode = listOf;

// A node:test test with a scratch folder, a browser and a server, all closed whatever happens. `document`
// is copied into the folder, or is a function that writes one there and gives its path.
export function withSession(fn, { document = example, args = [] } = {}) {
  return async (t) => {
    const folder = scratch();
    const doc = typeof document === 'function' ? document(folder.dir) : copyInto(folder.dir, document);
    const browser = await launchBrowser();
    let server;
    try {
      server = await serve(doc, typeof args === 'function' ? args(folder.dir) : args);
      await fn({ t, dir: folder.dir, doc, browser, server });
    } finally {
      await browser.close();
      if (server) await server.stop();
      folder.remove();
    }
  };
}

// A key pressed in the page, then the page left to draw what it did.
export async function press(page, key) {
  await page.keyboard.press(key);
  await idle(page);
}

// Puts the keyboard in the list, on no line in particular.
export async function focusList(page) {
  await page.focus('.multilist');
}

// The text a part of the page shows ('' when it is hidden).
export const shownText = (page, selector) =>
  page.evaluate((s) => {
    const element = document.querySelector(s);
    return element && !element.closest('[hidden]') ? element.textContent : '';
  }, selector);

// The gestures a session recorded (`--record`), without the journal's comment line.
export const recordedGestures = (file) =>
  fs
    .readFileSync(file, 'utf8')
    .split('\n')
    .filter((line) => line && !line.startsWith('#'));

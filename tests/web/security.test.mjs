// What the server refuses, asked as a browser or another program would: no token, a wrong token, another
// origin or host, a body too large, a gesture that is none. Each refusal is a 4xx with a JSON error and
// leaves the session as it was.

import assert from 'node:assert/strict';
import http from 'node:http';
import { test } from 'node:test';

import { listNode, openPage, pageState, withSession } from './support.mjs';

const TIMEOUT = 120000;

// One request with exactly the headers given (Host included), the body as given.
// A body goes with its Content-Length, or in chunks when `chunked`.
function request(server, { method = 'GET', path = '/api/state', headers = {}, body, chunked = false } = {}) {
  const length = body !== undefined && !chunked ? { 'Content-Length': Buffer.byteLength(body) } : {};
  return new Promise((resolve, reject) => {
    let answer = null;
    const outgoing = http.request(
      { host: '127.0.0.1', port: server.port, method, path, headers: { Host: `127.0.0.1:${server.port}`, ...length, ...headers } },
      (response) => {
        answer = { status: response.statusCode, headers: response.headers, text: '', json: null };
        const chunks = [];
        response.on('data', (chunk) => chunks.push(chunk));
        response.on('end', () => {
          answer.text = Buffer.concat(chunks).toString('utf8');
          try {
            answer.json = JSON.parse(answer.text);
          } catch {
            // not JSON
          }
          resolve(answer);
        });
      },
    );
    outgoing.on('error', (error) => {
      // A server that refuses a body before reading it may close the connection while it is still being
      // sent (or answer what follows as another request): the refusal is what came first.
      if (answer) resolve({ ...answer, cut: true });
      else if (error.code === 'ECONNRESET' || error.code === 'EPIPE') resolve({ status: 'reset', text: '', json: null });
      else reject(error);
    });
    if (body !== undefined) outgoing.write(body);
    outgoing.end();
  });
}

function assertRefused(answer, what) {
  if (answer.status === 'reset') return;
  assert.ok(answer.status >= 400 && answer.status < 500, `${what}: status ${answer.status}`);
  if (answer.cut) return;
  assert.ok(answer.json && typeof answer.json.error === 'string' && answer.json.error.length > 0, `${what}: ${answer.text}`);
}

const gestureBody = (gesture) => JSON.stringify({ gesture });

test('refusals leave the session unchanged', { timeout: TIMEOUT }, withSession(async ({ server }) => {
  const token = { 'X-QEL-Token': server.token };
  const json = { 'Content-Type': 'application/json' };
  const first = await request(server, { headers: token });
  assert.equal(first.status, 200);
  const revision = first.json.revision;

  const refusals = [
    ['no token', { path: '/api/state' }],
    ['no token on the page', { path: '/' }],
    ['no token on an asset', { path: '/assets/app.js' }],
    ['a wrong token', { path: '/api/state', headers: { 'X-QEL-Token': server.token.replace(/.$/, (c) => (c === '0' ? '1' : '0')) } }],
    [
      'a gesture without the token',
      { method: 'POST', path: '/api/gesture', headers: json, body: gestureBody('select 7') },
    ],
    [
      'a gesture from another origin',
      { method: 'POST', path: '/api/gesture', headers: { ...token, ...json, Origin: 'http://evil.example' }, body: gestureBody('select 7') },
    ],
    [
      'a gesture from another port of this machine',
      { method: 'POST', path: '/api/gesture', headers: { ...token, ...json, Origin: `http://127.0.0.1:${server.port + 1}` }, body: gestureBody('select 7') },
    ],
    ['another host name (DNS rebinding)', { path: '/api/state', headers: { ...token, Host: `evil.example:${server.port}` } }],
    [
      'an oversized gesture',
      { method: 'POST', path: '/api/gesture', headers: { ...token, ...json }, body: gestureBody(`select ${'7 '.repeat(60000)}`) },
    ],
    [
      'an oversized gesture sent in chunks',
      { method: 'POST', path: '/api/gesture', headers: { ...token, ...json }, body: gestureBody(`select ${'7 '.repeat(60000)}`), chunked: true },
    ],
    [
      'a small gesture sent in chunks',
      { method: 'POST', path: '/api/gesture', headers: { ...token, ...json }, body: gestureBody('select 7'), chunked: true },
    ],
    ['a body that is not JSON', { method: 'POST', path: '/api/gesture', headers: { ...token, ...json }, body: 'select 7' }],
    ['a gesture that is none', { method: 'POST', path: '/api/gesture', headers: { ...token, ...json }, body: gestureBody('frobnicate 7') }],
    ['a line that is not there', { method: 'POST', path: '/api/gesture', headers: { ...token, ...json }, body: gestureBody('select 4000') }],
    ['the lines of a geometry without the token', { path: '/api/geometry-lines?id=g-face' }],
    ['the lines of a geometry from another origin', { path: '/api/geometry-lines?id=g-face', headers: { ...token, Origin: 'http://evil.example' } }],
    ['the lines of no geometry', { path: '/api/geometry-lines', headers: token }],
    ['the lines of a geometry the document has not', { path: '/api/geometry-lines?id=..%2Fdoc.json', headers: token }],
  ];
  for (const [what, options] of refusals) assertRefused(await request(server, options).catch((error) => { throw new Error(`${what}: ${error.message}`); }), what);

  const after = await request(server, { headers: token });
  assert.equal(after.status, 200);
  assert.equal(after.json.revision, revision);
  assert.deepEqual(listNode(after.json).selection, []);
  // The right Origin is taken.
  const taken = await request(server, {
    method: 'POST',
    path: '/api/gesture',
    headers: { ...token, ...json, Origin: server.origin },
    body: gestureBody('select 7'),
  });
  assert.equal(taken.status, 200);
  assert.deepEqual(listNode(taken.json).selection, [[7, 7]]);
}));

test('a page of another site cannot drive the session', { timeout: TIMEOUT }, withSession(async ({ browser, server }) => {
  // Another site, served from this machine: its script tries the gesture with and without the token.
  const before = (await request(server, { headers: { 'X-QEL-Token': server.token } })).json.revision;
  const attacker = http.createServer((request_, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html' });
    response.end('<!doctype html><title>elsewhere</title>');
  });
  await new Promise((resolve) => attacker.listen(0, '127.0.0.1', resolve));
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${attacker.address().port}/`);
    const outcomes = await page.evaluate(
      async ({ target, token }) => {
        const tries = [
          () => fetch(`${target}/api/gesture`, { method: 'POST', mode: 'no-cors', body: JSON.stringify({ gesture: 'select 7' }) }),
          () =>
            fetch(`${target}/api/gesture`, {
              method: 'POST',
              headers: { 'X-QEL-Token': token, 'Content-Type': 'application/json' },
              body: JSON.stringify({ gesture: 'select 9' }),
            }),
          () => fetch(`${target}/api/state`, { headers: { 'X-QEL-Token': token } }),
        ];
        const results = [];
        for (const attempt of tries) {
          try {
            const response = await attempt();
            results.push(response.type === 'opaque' ? 'opaque' : response.status);
          } catch {
            results.push('blocked');
          }
        }
        return results;
      },
      { target: server.origin, token: server.token },
    );
    // Nothing readable came back, and nothing changed.
    for (const outcome of outcomes) assert.ok(outcome === 'opaque' || outcome === 'blocked' || outcome >= 400, String(outcome));
    const state = await pageState(await openPage(browser, server));
    assert.equal(state.revision, before);
    assert.deepEqual(listNode(state).selection, []);
  } finally {
    attacker.close();
  }
}));

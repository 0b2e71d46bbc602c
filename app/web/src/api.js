// The server's API: the page state, the gestures, the list's lines by range and the model for 3D. Every
// request carries the session's token, which the page was loaded with.
//
// The session's state has one owner here: the last state the server gave, whatever brought it (a
// gesture's answer, a poll, the state fetched after a refusal). Every gesture of the page, from the list,
// the keys or the 3D view, goes through `postGesture`: one at a time, in order, each with the revision of
// the state it was made from, so that a page that did not see a change elsewhere acts on nothing.

const token = new URLSearchParams(window.location.search).get('token') || '';

export class ApiError extends Error {
  // status: the HTTP status, or 0 when the server could not be reached.
  constructor(message, status) {
    super(message);
    this.status = status;
  }

  get unreachable() {
    return this.status === 0 || this.status === 503;
  }
}

async function request(path, options = {}) {
  let response;
  try {
    response = await fetch(path, {
      ...options,
      headers: { 'X-QEL-Token': token, ...(options.headers || {}) },
      cache: 'no-store',
    });
  } catch (error) {
    throw new ApiError(`the server is not reachable (${error.message})`, 0);
  }
  if (!response.ok && response.status !== 304) {
    let message = `${response.status} ${response.statusText}`;
    try {
      const body = await response.json();
      if (body && typeof body.error === 'string') message = body.error;
    } catch {
      // not JSON: keep the status line
    }
    throw new ApiError(message, response.status);
  }
  return response;
}

const session = {
  state: null, // the last state the server gave
  tag: null, // its ETag
  queue: Promise.resolve(),
  pending: 0, // requests queued or in flight
  listeners: [], // (state, {source, error}) => Promise|undefined
};

// `listener(state, how)` is called with every state the server gives, in order; `how.source` says what
// brought it: 'open', 'gesture' (the answer to this page's gesture), 'elsewhere' (a poll found a change
// made by another tab or program), 'refusal' (the state after a refused gesture, `how.error` saying why,
// unchanged or not) or 'poll' (a poll found nothing new: the state is the same). A request that failed
// without a state calls it with the state kept and `how.error`.
export function onState(listener) {
  session.listeners.push(listener);
}

export const currentState = () => session.state;
export const requestsPending = () => session.pending;
// Resolves once every request queued so far is answered and its state given to the listeners.
export const settled = () => session.queue;

async function tell(state, how) {
  for (const listener of session.listeners) await listener(state, how);
}

function enqueue(work) {
  session.pending += 1;
  const run = session.queue.then(work).finally(() => {
    session.pending -= 1;
  });
  // The queue goes on whatever one request did.
  session.queue = run.catch(() => {});
  return run;
}

async function fetchState({ conditional }) {
  const headers = conditional && session.tag ? { 'If-None-Match': session.tag } : {};
  const response = await request('/api/state', { headers });
  if (response.status === 304) return null;
  const state = await response.json();
  session.state = state;
  session.tag = response.headers.get('ETag');
  return state;
}

// The first state; resolves to it (rejects with an ApiError).
export function openState() {
  return enqueue(async () => {
    const state = await fetchState({ conditional: false });
    await tell(state, { source: 'open' });
    return state;
  });
}

// Asks whether the state changed elsewhere (cheap while it did not); never rejects.
export function pollState() {
  return enqueue(async () => {
    try {
      const state = await fetchState({ conditional: true });
      await tell(state || session.state, { source: state ? 'elsewhere' : 'poll' });
    } catch (error) {
      await tell(session.state, { source: 'poll', error });
    }
  });
}

// Sends one gesture in the journal syntax, after those sent before it. `gesture` is the line, or a
// function of the state current when its turn comes that gives the line, or a promise of it (null:
// nothing to send). Resolves
// to the new state, or null when nothing was sent or the gesture was refused (the listeners are told why);
// never rejects.
export function postGesture(gesture) {
  return enqueue(async () => {
    const state = session.state;
    if (!state || state.ended && !(state.ended.by === 'OK' && !state.ended.saved)) return null;
    let line;
    try {
      line = typeof gesture === 'function' ? await gesture(state) : gesture;
    } catch (error) {
      // What the gesture needed to ask first (the lines that hold a geometry) could not be had.
      await tell(session.state, { source: 'refusal', error });
      return null;
    }
    if (!line) return null;
    try {
      const response = await request('/api/gesture', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ gesture: line, revision: state.revision }),
      });
      const next = await response.json();
      session.state = next;
      session.tag = response.headers.get('ETag');
      await tell(next, { source: 'gesture', gesture: line });
      return next;
    } catch (error) {
      // Nothing was done; the page draws the state as it is now (the server's, when it changed meanwhile).
      let now = session.state;
      if (!error.unreachable) {
        try {
          now = (await fetchState({ conditional: true })) || session.state;
        } catch {
          // keep the state drawn
        }
      }
      await tell(now, { source: 'refusal', error, gesture: line });
      return null;
    }
  });
}

export async function getLines(from, count) {
  return (await request(`/api/lines?from=${from}&count=${count}`)).json();
}

// The lines that hold a geometry object (what a click on it in 3D selects), as ranges.
export async function getGeometryLines(id) {
  return (await request(`/api/geometry-lines?id=${encodeURIComponent(id)}`)).json();
}

export async function getScene() {
  return (await request('/api/scene')).json();
}

export async function getBinary(path) {
  return (await request(path)).arrayBuffer();
}

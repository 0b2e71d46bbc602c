// The server's API: the page state, the gestures, the list's lines by range and the model for 3D. Every
// request carries the session's token, which the page was loaded with.

const token = new URLSearchParams(window.location.search).get('token') || '';

export class ApiError extends Error {
  constructor(message, status) {
    super(message);
    this.status = status;
  }
}

async function request(path, options = {}) {
  const response = await fetch(path, {
    ...options,
    headers: { 'X-QEL-Token': token, ...(options.headers || {}) },
    cache: 'no-store',
  });
  if (!response.ok) {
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

export async function getState() {
  return (await request('/api/state')).json();
}

// Sends one gesture in the journal syntax; resolves to the new page state, rejects with the server's
// message (the session is then unchanged).
export async function postGesture(gesture) {
  const response = await request('/api/gesture', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ gesture }),
  });
  return response.json();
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
